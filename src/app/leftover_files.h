#pragma once
// The temporary files that the safe writer leaves behind when its process
// ends before it could clean up (killed, or the power gone):
// "<target>.<process id>-<number>.part" beside each target. Only the
// holder of the install lock may delete them: then no other launcher can be
// writing them.
#include <string>
#include <vector>

#include "os/platform.h"

// A file whose leftover temporary files are looked for: its path, and how a
// report names it.
struct LeftoverOwner {
    std::string path;
    std::string shown;
};

// Deletes, beside each owner, the plain files named
// "<owner's file name>.<digits>-<digits>.part" (compared as the system
// compares names: xPlatform::nameKey), and nothing else: no folder, no link,
// no other name. Each folder is listed once, however many owners lie in it.
// Returns the deleted files, each as its owner's `shown` with the ending the
// file had.
std::vector<std::string> removeLeftoverFiles(const std::vector<LeftoverOwner>& owners,
                                             xPlatform& platform = defaultPlatform());
