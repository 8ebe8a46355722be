// zpk extract PKG [-C DIR] [NAME...]
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "console.h"
#include "entry_names.h"
#include "local_system.h"
#include "package_reading.h"
#include "archive/entry_to_file.h"
#include "core/safe_file_writer.h"

namespace zpk {

int runExtract(int argc, char** argv, int first) {
    Arguments args(argc, argv, first);
    std::string package, directory = ".";
    std::vector<std::string> wanted;
    while (!args.done()) {
        if (args.endOfOptions()) continue;
        std::string value;
        if (args.option("-C", "--directory", value)) {
            if (!args.missingValue().empty()) return usageError(args.missingValue() + " wants a folder");
            directory = value;
            continue;
        }
        if (args.atOption()) return usageError("extract: unknown option '" + args.take() + "'");
        if (package.empty())
            package = args.take();
        else
            wanted.push_back(args.take());
    }
    if (package.empty()) return usageError("extract wants a package");
    if (directory.empty()) return usageError("-C wants a folder");

    xZipArchive archive;
    if (!loadPackage(archive, package)) return kFailed;

    // Every name asked for must be there before anything is written.
    std::vector<std::string> names;
    std::set<std::string> chosen;
    bool missing = false;
    if (wanted.empty()) {
        for (const xFileDir& child : archive.getChildren())
            if (chosen.insert(child.name()).second) names.push_back(child.name());
    }
    for (const std::string& asked : wanted) {
        std::string gbk;
        const xFileDir* child = gbkFromLocalName(asked, gbk) ? archive.findChild(gbk) : nullptr;
        if (!child) {
            printError(shownPath(package) + ": no entry named " + shownPath(asked));
            missing = true;
        } else if (chosen.insert(child->name()).second) {
            names.push_back(child->name());
        }
    }
    if (missing) return kFailed;

    if (!makeLocalFolder(directory)) {
        printError(shownPath(directory) + ": cannot make this folder");
        return kFailed;
    }

    std::size_t faults = 0;
    ProgressLine line;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        line.update("extracting " + std::to_string(i + 1) + "/" + std::to_string(names.size()) + " " + name);
        std::string fault, local, path;
        if (!isFlatEntryName(name)) {
            fault = std::string("refused: ") + flatNameRule();
        } else if (!localNameFromGbk(name, local)) {
            fault = "this system cannot spell the name as a file name";
        } else if (!defaultPlatform().combinePath(path, directory, local)) {
            fault = "the path in " + shownPath(directory) + " would be too long";
        } else {
            // Inflated a piece at a time into the file: an entry of any size
            // takes the same memory.
            xSafeFileWriter writer(path, xPathEncoding::Ansi);
            if (!inflateEntryToFile(archive, name, writer)) {
                const xZipFailure reason = archive.entryFailure();
                fault = reason == xZipFailure::None || reason == xZipFailure::SinkRefused
                            ? safeWriteFailureText(writer.failure(), shownPath(path))
                            : entryFault(archive, name);
            }
        }
        if (!fault.empty()) {
            line.finish();
            printError(shownPath(package) + ": entry " + name + ": " + fault);
            ++faults;
        }
    }
    line.finish();
    if (faults) return kFailed;
    printLine("extracted " + std::to_string(names.size()) + " entr" + (names.size() == 1 ? "y" : "ies") + " into " +
              shownPath(directory));
    return kOk;
}

}  // namespace zpk
