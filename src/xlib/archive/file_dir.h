#pragma once
// A node of a directory tree whose contents live inside one archive file.
// A node holds its children by value and has them loaded by its owning
// archive the first time anybody asks for them; a node is loaded at most once
// in its life, whether the load found anything or not.
//
// Names are byte strings (GBK). Every name that enters a tree is case-folded
// with toLowerString, and every name asked for is folded the same way before
// it is compared as a whole; separators inside a name mean nothing. The fold
// is a lookup key only: it may turn one character into another (the second
// byte of a GBK character can be a letter), so a node also keeps the name as
// its archive holds it, for whatever shows the name or makes a file of it.
#include <string>
#include <vector>

#include "core/shared_ptr.h"
#include "stream/in_stream.h"

class xArchive;

class xFileDir {
public:
    xFileDir(const std::string& name, xFileDir* parent);
    // Copies all six fields, the children deeply; the copied children name
    // the copy as their parent. The children sequence copies when it grows,
    // so a pointer to a child lives until its parent's children change.
    xFileDir(const xFileDir& other);
    xFileDir& operator=(const xFileDir& other);
    virtual ~xFileDir();

    // The children in the order the owner added them; loads on first use.
    const std::vector<xFileDir>& getChildren();
    // The first child whose name equals the folded `name`, or null; loads on
    // first use. The pointer lives until this node's children change.
    xFileDir* findChild(const std::string& name);
    // A new stream over the child's contents, opened by the child's owner;
    // the caller owns it. Empty when there is no such child, it has no
    // owner, or the owner cannot open it.
    xSharedPtr<xInStream> openFile(const std::string& name);

    // The folded name: the key that findChild compares.
    const std::string& name() const { return name_; }
    void setName(const std::string& name) { name_ = name; }
    // The name exactly as the archive holds it, unfolded; name() when the
    // archive gave none.
    const std::string& packedName() const { return packedName_.empty() ? name_ : packedName_; }
    void setPackedName(const std::string& name) { packedName_ = name; }
    xFileDir* parent() const { return parent_; }
    xArchive* owner() const { return owner_; }
    bool loaded() const { return loaded_; }

protected:
    friend class xArchive;

    std::string name_;
    std::string packedName_;
    xFileDir* parent_ = nullptr;
    xArchive* owner_ = nullptr;
    std::vector<xFileDir> children_;
    bool loaded_ = false;

private:
    void adoptChildren();
};
