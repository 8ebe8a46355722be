// zpk stage [OPTIONS] INSTALL_DIR NEW_FILES_DIR
//
// Every file under NEW_FILES_DIR is a new version of the file at the same
// relative path in the install. The launcher, in its re-run, finds the new
// content of a destination in the package beside it (the destination's path
// with its extension replaced by ".zpk"), in the entry named like the
// destination, and the destinations in bin\preUpd.xml. With --changed, a
// file whose bytes are those of the file now at its destination is left out.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "archive/zip_writer.h"
#include "commands.h"
#include "compression_options.h"
#include "console.h"
#include "core/replace_all_or_none.h"
#include "core/safe_file_writer.h"
#include "core/string_utils.h"
#include "core/task_pool.h"
#include "entry_names.h"
#include "local_system.h"
#include "same_content.h"
#include "writer_progress.h"

namespace zpk {

namespace {

struct Package {
    std::vector<std::string> localFolder;  // elements below the install
    std::string localFile;                 // the package's own file name
    std::string shown;                     // GBK relative path, for messages
    std::unique_ptr<xZipWriter> writer;
    std::unique_ptr<xSafeFileWriter> file;  // written whole, not yet in place
};

std::string joinBackslash(const std::vector<std::string>& parts) {
    std::string joined;
    for (const std::string& part : parts) joined += (joined.empty() ? "" : "\\") + part;
    return joined;
}

std::string xmlAttribute(const std::string& gbk) {
    // A GBK second byte is never below 0x40, so none of these is one.
    std::string out;
    for (char c : gbk) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

// `base` with each of `parts` below it; false when the path grows too long.
bool joinLocalPath(const std::string& base, const std::vector<std::string>& parts, std::string& path) {
    path = base;
    for (const std::string& part : parts) {
        std::string next;
        if (!defaultPlatform().combinePath(next, path, part)) return false;
        path = next;
    }
    return true;
}

// Folders this run made, removed again (when empty) unless kept.
class MadeFolders {
public:
    ~MadeFolders() {
        for (auto folder = made_.rbegin(); folder != made_.rend(); ++folder) removeEmptyLocalFolder(*folder);
    }
    void keep() { made_.clear(); }

    // Makes the folders below `base`, one element at a time; false with the
    // path that failed.
    bool make(const std::string& base, const std::vector<std::string>& parts, std::string& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        path = base;
        for (const std::string& part : parts) {
            std::string next;
            if (!defaultPlatform().combinePath(next, path, part)) return false;
            path = next;
            const bool existed = isLocalFolder(path);
            if (!makeLocalFolder(path)) return false;
            if (!existed) made_.push_back(path);
        }
        return true;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> made_;
};

}  // namespace

int runStage(int argc, char** argv, int first) {
    Arguments args(argc, argv, first);
    CompressionOptions compression;
    std::vector<std::string> operands;
    bool changedOnly = false;
    while (!args.done()) {
        if (args.endOfOptions()) continue;
        if (args.flag("", "--changed")) {
            changedOnly = true;
            continue;
        }
        std::string error;
        if (compression.take(args, error)) {
            if (!error.empty()) return usageError(error);
            continue;
        }
        if (args.atOption()) return usageError("stage: unknown option '" + args.take() + "'");
        operands.push_back(args.take());
    }
    if (operands.size() != 2) return usageError("stage wants INSTALL_DIR and NEW_FILES_DIR");
    const std::string& install = operands[0];
    const std::string& newFiles = operands[1];
    for (const std::string& folder : operands) {
        if (!isLocalFolder(folder)) {
            printError(shownPath(folder) + ": not a folder");
            return kFailed;
        }
    }

    std::vector<std::vector<std::string>> files;
    std::string fault, reason;
    if (!listFilesRecursive(newFiles, files, fault, reason)) {
        printError(shownPath(fault) + ": " + reason);
        return kFailed;
    }
    if (files.empty()) {
        printError(shownPath(newFiles) + ": holds no files to stage");
        return kFailed;
    }

    // Plan every package before anything is written, so that a bad name
    // leaves the install untouched.
    MadeFolders folders;                      // outlives the packages' temporary files
    std::map<std::string, Package> packages;  // by fileKey of the GBK path
    std::vector<std::string> destinations;    // GBK, backslash-separated
    std::map<std::string, std::string> taken;  // fileKey -> the destination that took it
    std::size_t unchanged = 0;
    for (const std::vector<std::string>& localParts : files) {
        std::string localSource;
        if (!joinLocalPath(newFiles, localParts, localSource)) {
            printError(shownPath(newFiles) + ": a path inside is too long");
            return kFailed;
        }
        std::vector<std::string> parts;
        for (const std::string& localPart : localParts) {
            std::string part;
            if (!gbkFromLocalName(localPart, part)) {
                printError(shownPath(localSource) + ": the name has characters that GBK (code page 936) cannot hold");
                return kFailed;
            }
            if (!isFlatEntryName(part)) {
                printError(shownPath(localSource) + ": \"" + part + "\" cannot be a file name on Windows");
                return kFailed;
            }
            parts.push_back(part);
        }
        const std::string destination = joinBackslash(parts);
        const std::string& name = parts.back();
        const std::string::size_type dot = name.find_last_of('.');
        if (dot == std::string::npos) {
            // The launcher takes a last element without a dot for a folder.
            printError(destination + ": a file without an extension cannot be updated by the launcher");
            return kFailed;
        }
        std::string extension = name.substr(dot);
        toLowerString(extension);
        if (extension == ".zpk") {
            printError(destination + ": a .zpk file would be taken for a package");
            return kFailed;
        }
        // Two new files for one destination: one of them would be lost, or
        // one package written over the other.
        const auto first = taken.emplace(fileKey(destination), destination);
        if (!first.second) {
            printError(first.first->second + " and " + destination + " are one file in the install: " + oneFileRule());
            return kFailed;
        }

        std::string installed;
        if (changedOnly && joinLocalPath(install, localParts, installed) && sameContent(installed, localSource)) {
            ++unchanged;
            continue;
        }

        std::vector<std::string> packageParts(parts.begin(), parts.end() - 1);
        packageParts.push_back(name.substr(0, dot) + ".zpk");
        // Destinations whose packages are one file share the package.
        Package& package = packages[fileKey(joinBackslash(packageParts))];
        if (!package.writer) {
            package.localFolder.assign(localParts.begin(), localParts.end() - 1);
            const std::string& localName = localParts.back();
            package.localFile = localName.substr(0, localName.find_last_of('.')) + ".zpk";
            package.shown = joinBackslash(packageParts);
            package.writer = std::make_unique<xZipWriter>();
            package.writer->setLevel(compression.level);
            package.writer->setDirMode(compression.dirMode);
        }
        if (!package.writer->addFile(name, localSource)) {
            printError(destination + ": " + package.writer->getLastError());
            return kFailed;
        }
        destinations.push_back(destination);
    }

    std::vector<Package*> work;
    for (auto& entry : packages) work.push_back(&entry.second);
    const unsigned threads =
        compression.threads ? compression.threads : std::max(1u, std::thread::hardware_concurrency());

    // Every package and the list are written whole under temporary names
    // first; only then are they moved into place, the list last. A failure
    // before that leaves the previous stage as it was; a move that fails puts
    // back the files moved before it.
    // The failure's text, or empty.
    auto writePackage = [&](Package& package) -> std::string {
        std::string folder, path;
        if (!folders.make(install, package.localFolder, folder)) return shownPath(folder) + ": cannot make this folder";
        if (!defaultPlatform().combinePath(path, folder, package.localFile))
            return package.shown + ": the path in the install is too long";
        package.file = std::make_unique<xSafeFileWriter>(path, xPathEncoding::Ansi);
        if (!package.writer->prepareFile(*package.file)) {
            const std::string& input = package.writer->failedInput();
            return (input.empty() ? package.shown : shownPath(input)) + ": " + package.writer->getLastError();
        }
        return std::string();
    };

    ProgressLine line;
    std::string failure;
    if (work.empty()) {
        // Nothing changed: the list that names no destination is all there is.
    } else if (work.size() == 1) {
        // One package compresses its entries in parallel, on its writer's pool.
        Package& package = *work.front();
        package.writer->setThreads(threads);
        package.writer->setProgress([&](const xZipWriterProgress& p) { showProgress(line, "compressing", p); });
        failure = writePackage(package);
    } else {
        // Several packages: each one is a task of one pool and compresses its
        // entries on its own thread, so that no more than `threads` entries
        // are compressed, or held, at once. After a failure the packages not
        // begun are left alone.
        std::mutex mutex;
        std::atomic<bool> failed{false};
        std::atomic<std::size_t> done{0};
        xTaskPool pool(unsigned(std::min<std::size_t>(threads, work.size())));
        for (Package* package : work) {
            package->writer->setThreads(1);
            pool.submit([&, package] {
                if (failed) return;
                const std::string error = writePackage(*package);
                ++done;
                if (error.empty()) return;
                std::lock_guard<std::mutex> lock(mutex);
                if (!failed) failure = error;
                failed = true;
            });
        }
        // An exception in a task comes back here, and on to main's report.
        while (!pool.waitFor(std::chrono::milliseconds(100)))
            line.update("writing packages " + std::to_string(done) + "/" + std::to_string(work.size()));
    }
    line.finish();
    if (!failure.empty()) {
        printError(failure);
        return kFailed;
    }

    std::string xml = "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<preUpd>\n    <flist>\n";
    for (const std::string& destination : destinations)
        xml += "        <file dstPath=\"" + xmlAttribute(destination) + "\"/>\n";
    xml += "    </flist>\n</preUpd>\n";
    std::string bin, list;
    if (!folders.make(install, {"bin"}, bin) || !defaultPlatform().combinePath(list, bin, "preUpd.xml")) {
        printError(shownPath(install) + ": cannot write bin\\preUpd.xml");
        return kFailed;
    }
    xSafeFileWriter listFile(list, xPathEncoding::Ansi);
    if (!listFile.begin() || !listFile.write(xml.data(), xml.size()) || !listFile.prepare()) {
        printError(shownPath(list) + ": " + safeWriteFailureText(listFile.failure(), "the list"));
        return kFailed;
    }

    xReplaceAllOrNone placement;
    std::vector<xSafeFileWriter*> prepared;
    for (Package* package : work) prepared.push_back(package->file.get());
    prepared.push_back(&listFile);
    for (xSafeFileWriter* file : prepared) {
        if (placement.place(*file)) continue;
        const std::string why = file->failure() == xSafeWriteFailure::None
                                    ? "the old file cannot be set aside"
                                    : safeWriteFailureText(file->failure(), "the old file");
        std::string text = shownPath(file->target()) + ": " + why + "; the previous stage is kept";
        for (const std::string& stranded : placement.stranded()) text += "\n  not put back: " + shownPath(stranded);
        printError(text);
        return kFailed;
    }
    placement.finish();
    folders.keep();
    const std::string skipped = changedOnly ? "; skipped " + std::to_string(unchanged) + " unchanged" : "";
    printLine("staged " + std::to_string(destinations.size()) + " file" + (destinations.size() == 1 ? "" : "s") +
              " in " + std::to_string(work.size()) + " package" + (work.size() == 1 ? "" : "s") + skipped +
              "; wrote " + shownPath(list));
    return kOk;
}

}  // namespace zpk
