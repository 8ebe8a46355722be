#pragma once
// Applying the pre-update list "bin\preUpd.xml" in re-run mode: every listed
// destination is replaced from the package beside it (its path with the
// extension replaced by ".zpk"), and a package is deleted once every
// destination it serves has been written whole. Every file is reached through
// `platform`.
#include <string>

#include "core/shared_ptr.h"
#include "os/platform.h"
#include "stream/in_stream.h"

// Throws xException (code 1) when the list cannot be loaded. Anything that
// goes wrong with one destination leaves it and its package as they were.
// `progress`, when given, is told what the apply writes (apply_progress.h):
// begin with the sizes of the listed entries, each destination by its
// dstPath as it is about to be written, its pieces as the writer takes them,
// and end once the used packages are deleted.
void applyPreUpdate(xPlatform& platform = defaultPlatform(), xApplyProgress* progress = nullptr);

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

// One destination, given as the list's dstPath bytes.
PreUpdateOutcome applyPreUpdateFile(const std::string& dstPath, xPlatform& platform = defaultPlatform());
