// zpk verify PKG
#include <map>
#include <string>

#include "arguments.h"
#include "commands.h"
#include "console.h"
#include "package_reading.h"

namespace zpk {

int runVerify(int argc, char** argv, int first) {
    Arguments args(argc, argv, first);
    std::string package;
    while (!args.done()) {
        if (args.endOfOptions()) continue;
        if (args.atOption()) return usageError("verify: unknown option '" + args.take() + "'");
        if (!package.empty()) return usageError("verify takes one package");
        package = args.take();
    }
    if (package.empty()) return usageError("verify wants a package");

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
        std::string data, fault;
        if (!readEntry(archive, name, data, fault)) {
            line.finish();
            printError(shownPath(package) + ": entry " + name + ": " + fault);
            ++faults;
            continue;
        }
        bytes += data.size();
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
