/*
 * Makes an archive the root of its own tree and the owner of each node it adds; through that owner
 * a node reaches the archive's loading.
 */
#include "archive/archive.h"

#include "core/paths.h"
#include "core/string_utils.h"

xArchive::xArchive() : xFileDir(std::string(), nullptr) {}

xArchive::~xArchive() = default;

bool xArchive::open(const std::string& path) {
    if (!children_.empty()) return false;
    name_ = normalizePath(path);
    owner_ = this;
    return true;
}

const std::string& xArchive::getPath() const { return name_; }

const std::string& xArchive::getLastError() const { return sharedEmptyString(); }

xFileDir* xArchive::_addEntry(xFileDir* parent) {
    // Growing the sequence may relocate the siblings, so a pointer from an earlier call for this
    // parent may dangle after this one.
    parent->children_.push_back(xFileDir(std::string(), nullptr));
    xFileDir& child = parent->children_.back();
    child.owner_ = this;
    child.parent_ = parent;
    return &child;
}
