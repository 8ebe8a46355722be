// zpk verify PKG
#include <map>
#include <string>

#include "commands.h"
#include "console.h"
#include "package_reading.h"

namespace zpk {
namespace {
// Counts an entry's bytes as they inflate, and keeps none of them.
class CountingSink : public xZipEntrySink {
public:
    uint64_t bytes = 0;
    bool begin(uint32_t) override { return true; }
    bool write(const uint8_t*, uint32_t size) override {
        bytes += size;
        return true;
    }
};
}  // namespace

int runVerify(int argc, char** argv, int first) {
    std::string package;
    if (const int usage = takeOnePackage(argc, argv, first, "verify", package)) return usage;

    xZipArchive archive;
    if (!loadPackage(archive, package)) return kFailed;
    const auto& children = archive.getChildren();
    std::map<std::string, std::size_t> seen;
    std::size_t faults = 0;
    uint64_t bytes = 0;
    ProgressLine line;
    for (std::size_t i = 0; i < children.size(); ++i) {
        const std::string& name = children[i].name();
        line.update("verifying " + std::to_string(i + 1) + "/" + std::to_string(children.size()) + " " + name);
        if (seen[name]++) {
            // The launcher finds the name; it reads the later record's data.
            line.finish();
            printError("warning: " + shownPath(package) + ": entry " + name +
                       " is listed more than once; the last record's data is the one read");
            continue;
        }
        CountingSink sink;
        if (!archive.inflateEntry(name, sink)) {
            line.finish();
            printError(shownPath(package) + ": entry " + name + ": " + entryFault(archive, name));
            ++faults;
            continue;
        }
        bytes += sink.bytes;
    }
    line.finish();
    if (faults) {
        printError(shownPath(package) + ": " + std::to_string(faults) + " of " + std::to_string(seen.size()) +
                   " entries cannot be read");
        return kFailed;
    }
    printLine(shownPath(package) + ": OK, " + std::to_string(seen.size()) + " entries, " + std::to_string(bytes) +
              " bytes");
    return kOk;
}

}  // namespace zpk
