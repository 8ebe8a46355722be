#pragma once
// The files that the launcher's writes leave beside a file (file_names.h):
// the safe writer's temporary files "<file>.<process id>-<number>.part",
// left when a process ended before it could clean up (killed, or the power
// gone), and the old files set aside for a file in use,
// "<file>.<process id>-<number>.inuse", left while their holder ran on.
// Only the holder of the install lock may touch them: then no other
// launcher can be writing them, or be between the two moves of a replace.
#include <string>
#include <vector>

#include "os/platform.h"
#include "os/retry_policy.h"

// A file whose leftovers are looked for: its path, and how a report names it.
struct LeftoverOwner {
    std::string path;
    std::string shown;
};

// What the clean-up did. Files are named as their owner's `shown` with the
// ending the file had.
struct LeftoverCleanUp {
    // An owner found missing beside an old file set aside for it: a replace
    // cut off between its two moves, put right. `newFile`: the finished new
    // file of that replace (its temporary file of the same id) was moved
    // in; otherwise the old file was moved back.
    struct Restored {
        std::string shown;
        bool newFile;
    };
    std::vector<Restored> restored;
    std::vector<std::string> temporaryRemoved;  // ".part" files deleted
    std::vector<std::string> setAsideRemoved;   // ".inuse" files deleted
};

// Beside each owner, among the plain files named
// "<owner's file name>.<digits>-<digits>" and ".part" or ".inuse" (compared
// as the system compares names: xPlatform::nameKey), and nothing else (no
// folder, no link, no other name): first a missing owner is put right, then
// its temporary files are deleted, and its set-aside files once the owner
// is there (one still held stays for a later start). An owner that is
// missing and cannot be put right keeps all of its files. Each folder is
// listed once for each ending, however many owners lie in it. Each delete
// is tried again, within `retryPolicy` (on `platform`), while a passing
// hold refuses it; without one, each with all of its pauses.
LeftoverCleanUp removeLeftoverFiles(const std::vector<LeftoverOwner>& owners, xPlatform& platform,
                                    xRetryPolicy& retryPolicy);
LeftoverCleanUp removeLeftoverFiles(const std::vector<LeftoverOwner>& owners,
                                    xPlatform& platform = defaultPlatform());
