#pragma once
// Moving several prepared files over their targets so that, when one of them
// cannot be moved, every target holds its old file again: each old file is
// first set aside under a name of its own beside it, then the new file moved
// in. After a failure the targets moved before it get their old files back
// (a target that had none is removed); after success the old files go.
#include <string>
#include <vector>

#include "core/safe_file_writer.h"

class xReplaceAllOrNone {
public:
    explicit xReplaceAllOrNone(xPlatform& platform = defaultPlatform());
    // Puts the old files back when finish() was not reached.
    ~xReplaceAllOrNone();
    xReplaceAllOrNone(const xReplaceAllOrNone&) = delete;
    xReplaceAllOrNone& operator=(const xReplaceAllOrNone&) = delete;

    // Moves the writer's prepared file (xSafeFileWriter::prepare) over its
    // target. False when the old file cannot be set aside or the new one
    // cannot be moved in: the targets placed so far are then rolled back at
    // once, and the writer's temporary file is gone.
    bool place(xSafeFileWriter& prepared);
    // Keeps every new file and removes the old ones set aside.
    void finish();
    // Targets whose old file could not be put back, each with where it is
    // now; empty after a clean roll-back.
    const std::vector<std::string>& stranded() const { return stranded_; }

private:
    struct Placed {
        std::string target;
        std::string setAside;  // empty when the target had no old file
        xPathEncoding encoding;
    };
    void rollBack();

    xPlatform& platform_;
    std::vector<Placed> placed_;
    std::vector<std::string> stranded_;
};
