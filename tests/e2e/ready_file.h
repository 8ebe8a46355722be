#pragma once
// The empty file by which a rig program tells the rig that it is at work. The
// rig waits for it, and starts the program again when it ended without it.
#include <cstdio>
#include <string>

// Makes the empty file `path`; false when it cannot.
inline bool makeReadyFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    std::fclose(file);
    return true;
}
