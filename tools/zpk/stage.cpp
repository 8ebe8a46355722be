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
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "archive/zip_writer.h"
#include "commands.h"
#include "compression_options.h"
#include "console.h"
#include "journaled_replace.h"
#include "core/safe_file_writer.h"
#include "core/string_utils.h"
#include "core/task_pool.h"
#include "entry_names.h"
#include "os/gbk_names.h"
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

// The list as runStage writes it, line for line.
const char kListHead[] = "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<preUpd>\n    <flist>\n";
const char kListFileStart[] = "        <file dstPath=\"";
const char kListFileEnd[] = "\"/>\n";
const char kListTail[] = "    </flist>\n</preUpd>\n";
// Far beyond a list of 65535 destinations of 260 bytes each.
constexpr std::size_t kMaxOwnList = 64u << 20;

std::string listText(const std::vector<std::string>& destinations) {
    std::string xml = kListHead;
    for (const std::string& destination : destinations)
        xml += kListFileStart + xmlAttribute(destination) + kListFileEnd;
    return xml + kListTail;
}

// xmlAttribute undone; false for text it does not make.
bool fromXmlAttribute(const std::string& text, std::string& gbk) {
    static const std::pair<const char*, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    gbk.clear();
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = gbkCharLength(text, at);
        if (length == 1 && (text[at] == '<' || text[at] == '>' || text[at] == '"' || text[at] == '\'')) return false;
        if (length == 1 && text[at] == '&') {
            bool known = false;
            for (const auto& entity : kEntities) {
                const std::size_t size = std::char_traits<char>::length(entity.first);
                if (text.compare(at, size, entity.first) != 0) continue;
                gbk += entity.second;
                at += size;
                known = true;
                break;
            }
            if (!known) return false;
            continue;
        }
        gbk.append(text, at, length);
        at += length;
    }
    return true;
}

// The destinations of a list that this command wrote, exactly as it writes
// them; false for a list of any other making (then none of its packages is
// taken for one of ours), and for no list at all.
bool readOwnList(const std::string& path, std::vector<std::string>& destinations) {
    destinations.clear();
    std::FILE* in = defaultPlatform().openFile(path, "rb", xPathEncoding::Ansi);
    if (!in) return false;
    std::string text;
    char buffer[65536];
    std::size_t got;
    while (text.size() <= kMaxOwnList && (got = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, got);
    const bool read = !std::ferror(in) && text.size() <= kMaxOwnList;
    std::fclose(in);
    const std::string head = kListHead, tail = kListTail, start = kListFileStart, end = kListFileEnd;
    if (!read || text.size() < head.size() + tail.size() || text.compare(0, head.size(), head) != 0 ||
        text.compare(text.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const std::size_t stop = text.size() - tail.size();
    for (std::size_t at = head.size(); at < stop;) {
        const std::size_t close = text.find(end, at);
        if (text.compare(at, start.size(), start) != 0 || close == std::string::npos || close + end.size() > stop)
            return false;
        std::string destination;
        if (!fromXmlAttribute(text.substr(at + start.size(), close - at - start.size()), destination)) return false;
        destinations.push_back(destination);
        at = close + end.size();
    }
    return true;
}

// A GBK relative path split at its separators, read by character; false
// unless every element is a plain file name.
bool splitDestination(const std::string& gbk, std::vector<std::string>& parts) {
    parts.assign(1, std::string());
    for (std::size_t at = 0; at < gbk.size();) {
        const std::size_t length = gbkCharLength(gbk, at);
        if (length == 1 && gbk[at] == '\\')
            parts.emplace_back();
        else
            parts.back().append(gbk, at, length);
        at += length;
    }
    for (const std::string& part : parts)
        if (!isFlatEntryName(part)) return false;
    return parts.back().find_last_of('.') != std::string::npos;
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


// The package of a file named `name` (with a dot): its name with the
// extension replaced by ".zpk".
std::string packageName(const std::string& name) { return name.substr(0, name.find_last_of('.')) + ".zpk"; }

struct StageArguments {
    CompressionOptions compression;
    std::string install, newFiles;
    bool changedOnly = false;
};

// The command line; kOk when it holds a stage to make, else the exit code,
// the fault reported.
int parseStageArguments(int argc, char** argv, int first, StageArguments& stage) {
    Arguments args(argc, argv, first);
    std::vector<std::string> operands;
    while (!args.done()) {
        if (args.endOfOptions()) continue;
        if (args.flag("", "--changed")) {
            stage.changedOnly = true;
            continue;
        }
        std::string error;
        if (stage.compression.take(args, error)) {
            if (!error.empty()) return usageError(error);
            continue;
        }
        if (args.atOption()) return usageError("stage: unknown option '" + args.take() + "'");
        operands.push_back(args.take());
    }
    if (operands.size() != 2) return usageError("stage wants INSTALL_DIR and NEW_FILES_DIR");
    for (const std::string& folder : operands) {
        if (!isLocalFolder(folder)) {
            printError(shownPath(folder) + ": not a folder");
            return kFailed;
        }
    }
    stage.install = operands[0];
    stage.newFiles = operands[1];
    return kOk;
}

// Finishes or undoes a stage of the install that was cut off; false (told)
// when that cannot be done.
bool settleCutOffStage(JournaledReplace& journal) {
    std::vector<JournaledReplace::Recovered> recovered;
    std::string problem;
    const bool settled = journal.recover(recovered, problem);
    for (const auto& run : recovered)
        printLine(std::string(run.finished ? "finished" : "undid") + " a stage that was cut off (" +
                  shownPath(run.journal) + ")");
    if (!settled) printError(shownPath(problem) + "; a stage that was cut off cannot be settled");
    return settled;
}

// What a stage writes: its packages, each with its entries added, and the
// destinations of the list.
struct StagePlan {
    std::map<std::string, Package> packages;  // by fileKey of the GBK path
    std::vector<std::string> destinations;    // GBK, backslash-separated
    std::size_t unchanged = 0;                // left out by --changed
};

// Plans every package before anything is written, so that a bad name leaves
// the install untouched; false (told) at the first file that cannot be
// staged.
bool planPackages(const StageArguments& stage, const std::vector<std::vector<std::string>>& files, StagePlan& plan) {
    std::map<std::string, std::string> taken;  // fileKey -> the destination that took it
    for (const std::vector<std::string>& localParts : files) {
        std::string localSource;
        if (!joinLocalPath(stage.newFiles, localParts, localSource)) {
            printError(shownPath(stage.newFiles) + ": a path inside is too long");
            return false;
        }
        std::vector<std::string> parts;
        for (const std::string& localPart : localParts) {
            std::string part;
            if (!gbkFromLocalName(localPart, part)) {
                printError(shownPath(localSource) + ": the name has characters that GBK (code page 936) cannot hold");
                return false;
            }
            if (!isFlatEntryName(part)) {
                printError(shownPath(localSource) + ": \"" + part + "\" cannot be a file name on Windows");
                return false;
            }
            parts.push_back(part);
        }
        const std::string destination = joinBackslash(parts);
        const std::string& name = parts.back();
        const std::string::size_type dot = name.find_last_of('.');
        if (dot == std::string::npos) {
            // The launcher takes a last element without a dot for a folder.
            printError(destination + ": a file without an extension cannot be updated by the launcher");
            return false;
        }
        std::string extension = name.substr(dot);
        toLowerString(extension);
        if (extension == ".zpk") {
            printError(destination + ": a .zpk file would be taken for a package");
            return false;
        }
        // Two new files for one destination: one of them would be lost, or
        // one package written over the other.
        const auto first = taken.emplace(fileKey(destination), destination);
        if (!first.second) {
            printError(first.first->second + " and " + destination + " are one file in the install: " + oneFileRule());
            return false;
        }

        std::string installed;
        if (!joinLocalPath(stage.install, localParts, installed)) {
            printError(shownPath(stage.install) + ": the path of " + destination + " in it is too long");
            return false;
        }
        // The launcher replaces files, never a folder.
        if (localKind(installed) == LocalKind::Folder) {
            printError(destination + ": is a folder in the install; a file cannot replace it");
            return false;
        }
        if (stage.changedOnly && sameContent(installed, localSource)) {
            ++plan.unchanged;
            continue;
        }

        std::vector<std::string> packageParts(parts.begin(), parts.end() - 1);
        packageParts.push_back(packageName(name));
        // Destinations whose packages are one file share the package.
        Package& package = plan.packages[fileKey(joinBackslash(packageParts))];
        if (!package.writer) {
            package.localFolder.assign(localParts.begin(), localParts.end() - 1);
            package.localFile = packageName(localParts.back());
            package.shown = joinBackslash(packageParts);
            package.writer = std::make_unique<xZipWriter>();
            package.writer->setLevel(stage.compression.level);
            package.writer->setDirMode(stage.compression.dirMode);
        }
        if (!package.writer->addFile(name, localSource)) {
            printError(destination + ": " + package.writer->getLastError());
            return false;
        }
        plan.destinations.push_back(destination);
    }
    return true;
}

// The packages that the earlier list at `list` (when this command wrote
// it) named and the new plan does not, as they lie in the install, and as
// they are shown.
void findStalePackages(const std::string& list, const StagePlan& plan, const JournaledReplace& journal,
                       std::vector<JournaledReplace::Relative>& stale, std::vector<std::string>& shown) {
    std::vector<std::string> earlier;
    if (!readOwnList(list, earlier)) return;
    std::set<std::string> seen;
    for (const std::string& destination : earlier) {
        std::vector<std::string> parts;
        if (!splitDestination(destination, parts)) continue;
        parts.back() = packageName(parts.back());
        const std::string packageShown = joinBackslash(parts);
        const std::string key = fileKey(packageShown);
        if (plan.packages.count(key) || !seen.insert(key).second) continue;
        JournaledReplace::Relative local;
        for (const std::string& part : parts) {
            std::string localPart;
            if (!localNameFromGbk(part, localPart)) break;
            local.push_back(localPart);
        }
        std::string path;
        if (local.size() != parts.size() || !journal.pathOf(local, path) || localKind(path) != LocalKind::File)
            continue;
        stale.push_back(local);
        shown.push_back(packageShown);
    }
}

// Writes every package whole under a temporary name beside its place, none
// moved yet; the first failure's text, or empty. One package compresses its
// entries in parallel on its writer's pool; several are each a task of one
// pool and compress on their own thread, so that no more than `threads`
// entries are compressed, or held, at once. After a failure the packages
// not begun are left alone.
std::string writePackages(const std::vector<Package*>& work, unsigned threads, const std::string& install,
                          MadeFolders& folders) {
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
    if (work.size() == 1) {
        Package& package = *work.front();
        package.writer->setThreads(threads);
        package.writer->setProgress([&](const xZipWriterProgress& p) { showProgress(line, "compressing", p); });
        failure = writePackage(package);
    } else if (work.size() > 1) {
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
    return failure;
}

}  // namespace

int runStage(int argc, char** argv, int first) {
    StageArguments stage;
    if (const int code = parseStageArguments(argc, argv, first, stage); code != kOk) return code;

    // A stage of this install that was cut off is finished or undone first.
    MadeFolders folders;  // outlives the journal and the packages' temporary files
    JournaledReplace journal(defaultPlatform(), xPathEncoding::Ansi, stage.install, {"bin", "preUpd.xml"});
    if (!settleCutOffStage(journal)) return kFailed;

    std::vector<std::vector<std::string>> files;
    std::string fault, reason;
    if (!listFilesRecursive(stage.newFiles, files, fault, reason)) {
        printError(shownPath(fault) + ": " + reason);
        return kFailed;
    }
    if (files.empty()) {
        printError(shownPath(stage.newFiles) + ": holds no files to stage");
        return kFailed;
    }
    StagePlan plan;
    if (!planPackages(stage, files, plan)) return kFailed;
    std::vector<Package*> work;
    for (auto& entry : plan.packages) work.push_back(&entry.second);

    std::string bin, list;
    if (!folders.make(stage.install, {"bin"}, bin) || !defaultPlatform().combinePath(list, bin, "preUpd.xml")) {
        printError(shownPath(stage.install) + ": cannot write bin\\preUpd.xml");
        return kFailed;
    }
    std::vector<JournaledReplace::Relative> stale;
    std::vector<std::string> staleShown;
    findStalePackages(list, plan, journal, stale, staleShown);
    {
        std::vector<JournaledReplace::Relative> placed;
        for (const Package* package : work) {
            placed.push_back(package->localFolder);
            placed.back().push_back(package->localFile);
        }
        std::string problem;
        if (!journal.plan(placed, stale, problem)) {
            printError(shownPath(problem));
            return kFailed;
        }
    }

    // Every package and the list are written whole under temporary names
    // first; only then are they moved into place, the list last. A failure
    // before that leaves the previous stage as it was; a move that fails puts
    // back the files moved before it.
    const unsigned threads = stage.compression.threads ? stage.compression.threads
                                                       : std::max(1u, std::thread::hardware_concurrency());
    const std::string failure = writePackages(work, threads, stage.install, folders);
    if (!failure.empty()) {
        printError(failure);
        return kFailed;
    }
    const std::string xml = listText(plan.destinations);
    xSafeFileWriter listFile(list, xPathEncoding::Ansi);
    if (!listFile.begin() || !listFile.write(xml.data(), xml.size()) || !listFile.prepare()) {
        printError(shownPath(list) + ": " + safeWriteFailureText(listFile.failure(), "the list"));
        return kFailed;
    }
    std::vector<xSafeFileWriter*> prepared;
    for (Package* package : work) prepared.push_back(package->file.get());
    std::string problem;
    if (!journal.move(prepared, listFile, problem)) {
        printError(shownPath(problem) + "; the previous stage is kept");
        return kFailed;
    }
    folders.keep();

    for (const std::string& shown : staleShown) printLine("removed " + shown + ": the list no longer names it");
    const std::size_t staged = plan.destinations.size();
    const std::string skipped = stage.changedOnly ? "; skipped " + std::to_string(plan.unchanged) + " unchanged" : "";
    printLine("staged " + std::to_string(staged) + " file" + (staged == 1 ? "" : "s") + " in " +
              std::to_string(work.size()) + " package" + (work.size() == 1 ? "" : "s") + skipped + "; wrote " +
              shownPath(list));
    return kOk;
}

}  // namespace zpk
