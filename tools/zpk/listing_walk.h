#pragma once
// What a walk of a folder tree for listFilesRecursive carries: the path
// elements below the top, the files found, and why it stopped.
#include <string>
#include <vector>

namespace zpk {

struct ListingWalk {
    std::vector<std::string> prefix;
    std::vector<std::vector<std::string>>& files;
    std::string& fault;
    std::string& reason;

    // Stops the walk at `path`, for the reason `why`.
    bool fail(const std::string& path, const std::string& why) {
        fault = path;
        reason = why;
        return false;
    }
};

}  // namespace zpk
