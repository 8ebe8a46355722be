#include "path_join.h"

namespace zpk {

bool joinPath(xPlatform& platform, xPathEncoding encoding, const std::string& base,
              const std::vector<std::string>& parts, std::string& path, const PathStep& step) {
    path = base;
    for (const std::string& part : parts) {
        std::string next;
        if (!platform.combinePath(next, path, part, encoding)) return false;
        path = next;
        if (step && !step(path)) return false;
    }
    return true;
}

}  // namespace zpk
