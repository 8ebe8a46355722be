#pragma once
// What `zpk extract PKG [-C DIR] [-j N] [NAME...]` asks.
#include <string>
#include <vector>

namespace zpk {

struct ExtractArguments {
    std::string package;            // PKG, local
    std::string directory = ".";    // -C, --directory
    std::vector<std::string> wanted;  // the NAMEs, local; none: every entry
    unsigned threads = 0;           // -j, --jobs; 0: the default
};

// The command line after `extract`, from argv[first]; kOk when it holds an
// extraction to make, else the exit code (kUsage), the fault reported.
int parseExtractArguments(int argc, char** argv, int first, ExtractArguments& extract);

}  // namespace zpk
