#pragma once
// The abstract archive: the root node of its own tree, bound to a file path
// by open(). Each archive kind supplies the loading of a node's children
// (_loadInfo) and the opening of one entry as a stream (_openEntry); the tree
// calls both through a node's owner. Archives are made on the stack or held
// by their user; they are not copied.
#include <string>

#include "archive/file_dir.h"

class xArchive : public xFileDir {
public:
    xArchive();
    xArchive(const xArchive&) = delete;
    xArchive& operator=(const xArchive&) = delete;
    ~xArchive() override;

    // Binds the archive: name = normalizePath(path), owner = itself. False,
    // changing nothing, when the archive already has children (it does not
    // load to find out). Does not reset `loaded`: an archive is loaded once.
    virtual bool open(const std::string& path);
    // The directory path that the archive stands for: `name`.
    virtual const std::string& getPath() const;
    // The text of the last failure; always empty for the base archive.
    virtual const std::string& getLastError() const;
    // Loads the children of `dir`, a node of this archive's tree.
    virtual void _loadInfo(xFileDir* dir) = 0;
    // A new stream over `entry`'s contents that the caller owns, or empty.
    virtual xSharedPtr<xInStream> _openEntry(xFileDir* entry) = 0;

    // Appends a new child to `parent`, owned by this archive, with an empty
    // name; the caller sets the name. For archive kinds' _loadInfo.
    xFileDir* _addEntry(xFileDir* parent);
};
