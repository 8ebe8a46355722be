#pragma once
// Writing the packages of a stage plan: each whole, under a temporary name
// beside its place in the install, none moved into place yet; and the
// folders made for them, removed again when the stage is given up.
#include <mutex>
#include <string>
#include <vector>

#include "core/failure.h"
#include "stage_plan.h"

namespace zpk {

// Folders this run made, removed again (when empty) unless kept.
class MadeFolders {
public:
    explicit MadeFolders(xPlatform& platform) : platform_(platform) {}
    ~MadeFolders();
    void keep() { made_.clear(); }

    // Makes the folders below `base`, one element at a time; false with the
    // path that failed.
    bool make(const std::string& base, const std::vector<std::string>& parts, std::string& path);

private:
    xPlatform& platform_;
    std::mutex mutex_;
    std::vector<std::string> made_;
};

// Writes every package of `work` (package.file set, prepared), its folders
// made below `install`; the first failure (None when there is none), with
// `failed` the package it concerns. One package
// compresses the pieces of its entries on `threads` threads of its writer;
// several are each a task of one pool and compress on that task's thread, a
// piece at a time, so that no more than `threads` pieces are compressed, or
// held, at once. After a failure the packages not begun are left alone.
xFailure writePackages(xPlatform& platform, const std::vector<Package*>& work, unsigned threads,
                       const std::string& install, MadeFolders& folders, const Package*& failed);

}  // namespace zpk
