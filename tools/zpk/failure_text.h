#pragma once
// Every failure zpk tells, as its console reads it: English, GBK where it
// quotes an entry name or a path. Paths in a failure are local paths as the
// tool was given them or made them; the text shows them as shownPath()
// spells them (console.h), and so a detail in the local spelling (a
// journal's reason, an old file set aside, a name with no GBK spelling:
// failure.h says which). Other details are GBK names, quoted as they are.
//
// A failure that concerns a path is told under it ("<path>: ..."); one with
// no path is told as a bare sentence, for the caller to put under the name
// it knows (the package, the destination). A failed write of the safe
// writer's kinds names its file in the sentence: as `file` ("the list",
// "the package file") behind its path when `file` is given, else by its
// shown path alone ("cannot replace <path>").
#include <string>

#include "core/failure.h"

namespace zpk {

std::string failureText(const xFailure& failure, const std::string& file = std::string());

// A failure of writing a package, `shownPackage` as the console shows it
// (or empty): told under that name when the failure names no file of its
// own (the package file's own write, an entry's check).
std::string packageFailureText(const xFailure& failure, const std::string& shownPackage);

}  // namespace zpk
