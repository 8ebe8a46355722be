#pragma once
// Whether two local files hold the same bytes.
#include <string>

#include "os/platform.h"

namespace zpk {

// True when both paths name regular files of the same length and the same
// bytes, both read through `platform`. Anything that cannot be read, or is no
// regular file, is not the same.
bool sameContent(xPlatform& platform, const std::string& localA, const std::string& localB);

}  // namespace zpk
