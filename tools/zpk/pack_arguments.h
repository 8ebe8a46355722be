#pragma once
// What `zpk pack [OPTIONS] OUT.zpk [-n NAME] FILE...` asks.
#include <string>
#include <vector>

#include "compression_options.h"

namespace zpk {

// One FILE to pack.
struct PackInput {
    std::string path;    // local, as given
    std::string name;    // the local name after -n; empty: from the path
    bool named = false;  // -n came before it
};

struct PackArguments {
    CompressionOptions compression;
    std::string output;  // OUT.zpk, local
    std::vector<PackInput> inputs;
};

// The command line after `pack`, from argv[first]; kOk when it holds a
// package to make, else the exit code (kUsage), the fault reported.
int parsePackArguments(int argc, char** argv, int first, PackArguments& pack);

}  // namespace zpk
