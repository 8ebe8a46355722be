#pragma once
// Applying the pre-update list "bin\preUpd.xml" in re-run mode: every listed
// destination is replaced from the package beside it (its path with the
// extension replaced by ".zpk"), and a package is deleted once every
// destination it serves has been replaced. Every file is reached through
// `platform`.
//
// The apply goes in two steps, so that a run cut short (killed, the power
// gone) leaves a mix of old and new files only when cut in the second:
//   1. every destination's new content is inflated into a temporary file
//      beside it, flushed and closed; nothing is replaced yet;
//   2. the temporary files are moved over their destinations, one quick
//      rename each; a destination in use (a program runs it or has it
//      loaded, the launcher's own executable) is moved aside first and the
//      new file moved in (safe_file_writer.h), and a run cut off between
//      those two moves is put right by the next one before anything else
//      (leftover_files.h).
// When the disk runs out of room in the first step, the apply starts over
// in smaller groups, each still written whole before it is moved: a
// package's destinations together, or where those do not fit either, one
// destination at a time, so that an update that fits file by file is
// applied in one run. Then each package whose destinations were all
// replaced is deleted. A destination whose new content cannot be prepared,
// or whose move fails, keeps its old content, and its package stays for the
// next run, which finishes what a cut run left.
//
// This is the launcher's way into the update; its pieces are in src/update:
// the list's reading (listed_destinations.h), the packages read beforehand
// (package_cache.h), the two steps (write_and_move.h), each package's fate
// (package_fate.h), all of them run by applyDestinations (apply.h).
#include <cstdint>
#include <string>

#include "core/shared_ptr.h"
#include "os/platform.h"
#include "stream/in_stream.h"
#include "update/apply.h"
#include "update/pre_update_report.h"

// Throws xException (code 1) when the list cannot be loaded. Anything that
// goes wrong with one destination leaves it and its package as they were.
void applyPreUpdate(xPlatform& platform = defaultPlatform(), const PreUpdateOptions& options = PreUpdateOptions());

// The file beside the executable, opened through the GBK file-stream family.
xSharedPtr<xInStream> openExeRelativeInput(const std::string& relative, xPlatform& platform = defaultPlatform());

enum class PreUpdateResult {
    NoPackage,  // no package beside the destination: nothing to do
    Applied,    // the destination now holds the entry, written whole
    Failed,     // the destination kept its old content; the package must stay
};

struct PreUpdateOutcome {
    PreUpdateResult result;
    std::string packagePath;
};

// One destination, given as the list's dstPath bytes, written and replaced
// at once.
PreUpdateOutcome applyPreUpdateFile(const std::string& dstPath, xPlatform& platform = defaultPlatform());
