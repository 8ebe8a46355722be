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

int runVerify(xPlatform& platform, int argc, char** argv, int first) {
    std::string package;
    if (const int usage = takeOnePackage(argc, argv, first, "verify", package)) return usage;

    xZipArchive archive(platform);
    if (!loadPackage(archive, package)) return kFailed;
    const auto& records = archive.records();
    // The launcher finds an entry by its folded name, and of records that
    // share a fold it reads the last: that one is verified, under its own
    // name, and the others are told.
    std::map<std::string, std::size_t> last;
    for (std::size_t i = 0; i < records.size(); ++i) last[archive.getChildren()[i].name()] = i;
    std::size_t faults = 0;
    uint64_t bytes = 0;
    ProgressLine line;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::string& name = records[i].name;
        line.update("verifying " + std::to_string(i + 1) + "/" + std::to_string(records.size()) + " " + name);
        const std::size_t read = last[archive.getChildren()[i].name()];
        if (read != i) {
            line.finish();
            printError("warning: " + shownPath(package) + ": entries " + name + " and " + records[read].name +
                       " are one name to the reader (it ignores the case of A-Z); the last record's data is the "
                       "one read");
            continue;
        }
        CountingSink sink;
        if (!archive.inflateRecord(i, sink)) {
            line.finish();
            printError(shownPath(package) + ": entry " + name + ": " + entryFault(archive, i));
            ++faults;
            continue;
        }
        bytes += sink.bytes;
    }
    line.finish();
    if (faults) {
        printError(shownPath(package) + ": " + std::to_string(faults) + " of " + std::to_string(last.size()) +
                   " entries cannot be read");
        return kFailed;
    }
    printLine(shownPath(package) + ": OK, " + std::to_string(last.size()) + " entries, " + std::to_string(bytes) +
              " bytes");
    return kOk;
}

}  // namespace zpk
