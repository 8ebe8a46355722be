#pragma once
// A local path made of a folder and the elements below it.
#include <functional>
#include <string>
#include <vector>

#include "os/platform.h"

namespace zpk {

// Called with each path on the way down; false stops the join.
using PathStep = std::function<bool(const std::string& path)>;

// `base` with each of `parts` below it, one platform.combinePath at a time,
// in `encoding`. False when a join cannot be made (the path grows too long)
// or `step`, when given, refuses a path on the way (the last one included);
// `path` is then the last path reached: `base` or the one refused.
bool joinPath(xPlatform& platform, xPathEncoding encoding, const std::string& base,
              const std::vector<std::string>& parts, std::string& path, const PathStep& step = nullptr);

}  // namespace zpk
