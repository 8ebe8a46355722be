// zpk list PKG
#include <cstdio>
#include <string>

#include "commands.h"
#include "console.h"
#include "package_reading.h"

namespace zpk {

namespace {

// Text already as wide as the column comes back whole, so a long size shifts its line instead of
// losing digits. The test also keeps the unsigned subtraction from wrapping. "1234" at width 10
// gets six blanks in front.
std::string padLeft(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

}  // namespace

int runList(xPlatform& platform, int argc, char** argv, int first) {
    std::string package;
    // Nonzero is the exit code of a usage error already reported; 0 means that package holds a
    // path.
    if (const int usage = takeOnePackage(argc, argv, first, "list", package)) return usage;

    xZipArchive archive(platform);
    if (!loadPackage(archive, package)) return kFailed;
    const xZipHeader& header = archive.header();
    const std::string folder = archive.getPath().empty() ? "(none)" : archive.getPath();
    printLine(shownPath(package) + ": " + std::to_string(archive.getChildren().size()) + " entries, dir mode " +
              std::to_string(header.dirMode) + ", entries belong to " + shownPath(folder));
    printLine("      size    stored  ratio  name");
    uint64_t totalSize = 0, totalStored = 0;
    // Every record with its own sizes and its name as packed, also where
    // several share the reader's fold.
    for (const xZipEntryInfo& info : archive.records()) {
        totalSize += info.size;
        totalStored += info.storedSize;
        char ratio[16] = "     -";
        // An entry of size 0 keeps the dash, which avoids dividing by zero. 300 bytes stored for
        // 1200 gives " 25.0%", six characters like the dash's text.
        if (info.size) std::snprintf(ratio, sizeof ratio, "%5.1f%%", 100.0 * info.storedSize / info.size);
        printLine(padLeft(std::to_string(info.size), 10) + padLeft(std::to_string(info.storedSize), 10) + " " +
                  ratio + "  " + info.name);
    }
    char ratio[16] = "     -";
    // Taken from the sums, so large entries weigh more: 100 of 1000 and 90 of 100 give 17.3%, not
    // the rows' mean of 50%.
    if (totalSize) std::snprintf(ratio, sizeof ratio, "%5.1f%%", 100.0 * double(totalStored) / double(totalSize));
    printLine(padLeft(std::to_string(totalSize), 10) + padLeft(std::to_string(totalStored), 10) + " " + ratio +
              "  (total)");
    return kOk;
}

}  // namespace zpk
