// zpk extract PKG [-C DIR] [NAME...]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "console.h"
#include "entry_names.h"
#include "local_system.h"
#include "package_reading.h"
#include "archive/entry_to_file.h"
#include "core/safe_file_writer.h"
#include "core/task_pool.h"

namespace zpk {

namespace {

// Writers at work at once: more than the processors, since each spends most
// of its time waiting for its file to reach the disk.
unsigned extractionThreads() {
    return std::min(8u, std::max(2u, 2 * std::thread::hardware_concurrency()));
}

// Writes the entry `name` of `archive` into `directory`; the fault, or empty.
std::string extractEntry(xZipArchive& archive, const std::string& name, const std::string& directory) {
    std::string local, path;
    if (!isFlatEntryName(name)) return std::string("refused: ") + flatNameRule();
    if (!localNameFromGbk(name, local)) return "this system cannot spell the name as a file name";
    if (!defaultPlatform().combinePath(path, directory, local))
        return "the path in " + shownPath(directory) + " would be too long";
    // Inflated a piece at a time into the file: an entry of any size takes
    // the same memory.
    xSafeFileWriter writer(path, xPathEncoding::Ansi);
    if (inflateEntryToFile(archive, name, writer)) return std::string();
    const xZipFailure reason = archive.entryFailure();
    return reason == xZipFailure::None || reason == xZipFailure::SinkRefused
               ? safeWriteFailureText(writer.failure(), shownPath(path))
               : entryFault(archive, name);
}

}  // namespace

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

    // Several entries are written at once, each writer thread with its own
    // reading of the package (the first with the one loaded above): most of
    // an extraction is spent waiting for each file to reach the disk, and the
    // system overlaps those waits. The faults are told afterwards, in the
    // entries' order.
    std::vector<std::string> faults(names.size());
    std::atomic<std::size_t> next{0}, done{0};
    {
        xTaskPool pool(unsigned(std::min<std::size_t>(extractionThreads(), names.size())));
        for (unsigned t = 0; t < std::max(1u, pool.threadCount()); ++t) {
            pool.submit([&, t] {
                xZipArchive own;
                if (t > 0) own.open(package);
                xZipArchive& reading = t > 0 ? own : archive;
                for (std::size_t i = next++; i < names.size(); i = next++) {
                    faults[i] = extractEntry(reading, names[i], directory);
                    ++done;
                }
            });
        }
        ProgressLine line;
        // An exception in a task comes back here, and on to main's report.
        while (!pool.waitFor(std::chrono::milliseconds(100)))
            line.update("extracting " + std::to_string(done) + "/" + std::to_string(names.size()));
        line.finish();
    }
    std::size_t failed = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (faults[i].empty()) continue;
        printError(shownPath(package) + ": entry " + names[i] + ": " + faults[i]);
        ++failed;
    }
    if (failed) return kFailed;
    printLine("extracted " + std::to_string(names.size()) + " entr" + (names.size() == 1 ? "y" : "ies") + " into " +
              shownPath(directory));
    return kOk;
}

}  // namespace zpk
