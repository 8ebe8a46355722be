#pragma once
// Where a stage lays a package: the names that planPackages and
// planStaleRemovals (stage_plan.h) can give a package's path below the
// install, and so the only files other than the list that a stage's
// journal may name (journaled_replace.h).
#include <string>
#include <vector>

namespace zpk {

// Whether the GBK path elements below the install can be those of a
// stage's package: every element a plain file name (isFlatEntryName: no
// drive, no separator, no "." or "..", no device), the last one with the
// package extension.
bool isStagePackagePath(const std::vector<std::string>& gbkElements);

}  // namespace zpk
