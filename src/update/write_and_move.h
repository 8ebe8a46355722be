#pragma once
// The apply's two steps over a group of destinations: every new content
// inflated into a temporary file beside its destination, flushed and
// closed, and only then all of them moved over their destinations, one
// quick rename each (safe_file_writer.h: a destination in use is moved
// aside first).
#include <cstdint>
#include <vector>

#include "core/safe_file_writer.h"
#include "os/apply_progress.h"
#include "os/platform.h"
#include "os/retry_policy.h"
#include "update/package_cache.h"
#include "update/pre_update_report.h"

namespace update {

// What the passes of one apply share.
struct ApplyRun {
    xPlatform& platform;
    PreUpdateReport& report;
    xApplyProgress* progress;
    // Every replace and delete of the run, and the budget they share.
    xRetryPolicy& retryPolicy;
    uint64_t progressTotal;  // what the progress was told it would take
    PackageUse* reloaded = nullptr;  // the package whose table was read again last
};

// One pass of the two steps over `items`: every new content written under
// its temporary name, then all moved, then what became of each told. A pass
// that may still be cut smaller (`lastResort` false) and runs out of room
// on the disk while writing stops there: its temporary files are removed,
// nothing of it is moved or told, and it returns false.
bool writeAndMove(const std::vector<Item>& items, bool lastResort, ApplyRun& run);

}  // namespace update
