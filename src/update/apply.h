#pragma once
// Applying the destinations a pre-update list names: the leftovers of
// earlier runs put right, every package read (package_cache.h), the new
// files written and moved in (write_and_move.h), in smaller groups when the
// disk has no room for all of them at once, and then each package's fate
// (package_fate.h).
#include <vector>

#include "os/apply_progress.h"
#include "os/platform.h"
#include "update/listed_destinations.h"
#include "update/pre_update_report.h"

struct PreUpdateOptions {
    // Where to report; none when null.
    PreUpdateReport* report = nullptr;
    // Whether the caller holds the install lock, so that the files beside
    // the listed destinations named "<name>.<digits>-<digits>.part" or
    // ".inuse" can only be leftovers of runs that ended or let go of them:
    // first a destination left missing between two moves is put right, then
    // they are deleted (leftover_files.h).
    bool removeLeftovers = false;
    // Told what the apply writes (apply_progress.h): begin with the sizes of
    // the entries it will write, each destination by its dstPath as its new
    // content is written, its pieces as the writer takes them, and end once
    // the used packages are deleted. None when null.
    xApplyProgress* progress = nullptr;
};


namespace update {

// Every one of `destinations` replaced from its package, or kept, each told
// to `report`; the used packages deleted.
void applyDestinations(const std::vector<Destination>& destinations, xPlatform& platform,
                       const PreUpdateOptions& options, PreUpdateReport& report);

}  // namespace update
