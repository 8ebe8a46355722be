#pragma once
// The files that one run of zpk makes beside a target, named as
// core/file_names.h makes them ("<target>.<process id>-<n><suffix>") and
// taken only as it writes them (BesideName::asWritten). A stage's journals
// are such files beside the list (".plan", ".move"); its temporary files
// lie beside its packages and the list (".part" from the safe writer,
// ".data" from the package writer). A name of any other shape, such as
// "preUpd.xml.2024-06.plan", is none of them.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/file_names.h"
#include "os/platform.h"

namespace zpk {

// A file in a folder named as a run of zpk names one beside its owner.
struct RunFileName {
    std::string name;       // as the folder lists it
    BesideName parsed;      // asWritten
    std::string ownerFold;  // foldGbkName of the owner's name
};

// The files in `folder` that end in `suffix` and are named exactly as a run
// writes them.
std::vector<RunFileName> runFileNamesIn(xPlatform& platform, xPathEncoding encoding, const std::string& folder,
                                        const char* suffix);

// The files one process's run made beside a set of targets, with one of
// `suffixes`, found by listing each folder once for each suffix however
// many targets lie in it: the work grows with the targets and their
// folders' files, never with their product. A name matches its target as
// the system compares names of letters in either case (A-Z).
class RunFiles {
public:
    // `targets`: full paths.
    RunFiles(xPlatform& platform, xPathEncoding encoding, const std::vector<std::string>& targets,
             uint32_t processId, const std::vector<std::string>& suffixes);

    struct File {
        std::string path;
        std::size_t suffix;  // its index in `suffixes`
    };
    // The files beside targets[target].
    const std::vector<File>& beside(std::size_t target) const { return found_[target]; }
    // Whether one of them has suffixes[suffix].
    bool has(std::size_t target, std::size_t suffix) const;

private:
    std::vector<std::vector<File>> found_;
};

}  // namespace zpk
