#pragma once
// The options that pack and stage share: level, dirMode, threads.
#include <cstdint>
#include <string>

#include "archive/zip_format.h"
#include "arguments.h"

namespace zpk {

struct CompressionOptions {
    int level = -1;  // zlib's default (6)
    uint16_t dirMode = kZipDirModeBesidePackage;
    unsigned threads = 0;  // one per hardware thread

    // Takes the current argument when it is one of these options. Returns
    // false when it is not; sets `error` when it is but its value is bad.
    bool take(Arguments& args, std::string& error);
};

}  // namespace zpk
