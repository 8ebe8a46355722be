/*
 * Keeps a tree of nodes held by value, whose children are loaded through the owner archive on
 * first request. Lookup and opening go through that same loading, and copying a node copies its
 * subtree and repairs the parent pointers.
 */
#include "archive/file_dir.h"

#include "archive/archive.h"
#include "core/string_utils.h"

xFileDir::xFileDir(const std::string& name, xFileDir* parent) : name_(name), parent_(parent) {}

xFileDir::xFileDir(const xFileDir& other)
    : name_(other.name_),
      packedName_(other.packedName_),
      parent_(other.parent_),
      owner_(other.owner_),
      children_(other.children_),
      loaded_(other.loaded_) {
    adoptChildren();
}

xFileDir& xFileDir::operator=(const xFileDir& other) {
    if (this != &other) {
        name_ = other.name_;
        packedName_ = other.packedName_;
        parent_ = other.parent_;
        owner_ = other.owner_;
        children_ = other.children_;
        loaded_ = other.loaded_;
        adoptChildren();
    }
    return *this;
}

xFileDir::~xFileDir() = default;

// Copied children would otherwise still name the node they were copied from,
// which the children sequence destroys as it grows.
void xFileDir::adoptChildren() {
    // One level is enough: each child's own copy has already adopted the children below it.
    for (xFileDir& child : children_) child.parent_ = this;
}

const std::vector<xFileDir>& xFileDir::getChildren() {
    if (!loaded_) {
        if (owner_) owner_->_loadInfo(this);
        // Set even when the load added nothing or there is no owner, so a node is not loaded again
        // on later calls.
        loaded_ = true;
    }
    return children_;
}

xFileDir* xFileDir::findChild(const std::string& name) {
    std::string folded = name;
    // Only the query is folded; a child whose stored name has upper-case letters would not match.
    toLowerString(folded);
    getChildren();
    for (xFileDir& child : children_)
        if (child.name_ == folded) return &child;
    return nullptr;
}

xSharedPtr<xInStream> xFileDir::openFile(const std::string& name) {
    xFileDir* entry = findChild(name);
    if (!entry || !entry->owner_) return xSharedPtr<xInStream>();
    return entry->owner_->_openEntry(entry);
}
