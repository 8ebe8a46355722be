#include "stage_plan.h"

#include <set>

#include "update/pre_update_layout.h"
#include "console.h"
#include "entry_names.h"
#include "failure_text.h"
#include "local_system.h"
#include "os/gbk_names.h"
#include "path_join.h"
#include "same_content.h"

namespace zpk {

namespace {

// Far beyond a list of 65535 destinations of 260 bytes each.
constexpr std::size_t kMaxOwnList = 64u << 20;

std::string joinBackslash(const std::vector<std::string>& parts) {
    std::string joined;
    for (const std::string& part : parts) joined += (joined.empty() ? "" : "\\") + part;
    return joined;
}

// GBK elements in the local spelling; false when one has none.
bool localElementsOf(const std::vector<std::string>& parts, JournaledReplace::Relative& local) {
    local.clear();
    for (const std::string& part : parts) {
        std::string localPart;
        if (!localNameFromGbk(part, localPart)) return false;
        local.push_back(localPart);
    }
    return true;
}

// The GBK elements of a new file's path below NEW_FILES_DIR and the
// destination they make; false (told) when they cannot make one.
bool destinationOf(const std::vector<std::string>& localParts, const std::string& localSource,
                   std::vector<std::string>& parts, std::string& destination) {
    parts.clear();
    for (const std::string& localPart : localParts) {
        std::string part;
        const EntryNameFault fault = entryNameOf(localPart, part);
        if (fault == EntryNameFault::NotGbk) {
            printError(failureText(failureOf(xFailureKind::NameNotGbk, localSource)));
            return false;
        }
        if (fault == EntryNameFault::NotFlat) {
            printError(failureText(failureOf(xFailureKind::NotAWindowsFileName, localSource, part)));
            return false;
        }
        parts.push_back(part);
    }
    destination = joinBackslash(parts);
    if (isTakenForFolder(destination)) {
        printError(failureText(failureOf(xFailureKind::NoExtension, std::string(), destination)));
        return false;
    }
    if (hasPackageExtension(parts.back())) {
        printError(failureText(failureOf(xFailureKind::PackageExtension, std::string(), destination)));
        return false;
    }
    return true;
}

// The new file at `localSource` as the entry of its destination's package,
// the package made on first use; false (told) when it cannot be added.
bool addEntry(xPlatform& platform, const StageArguments& stage, const std::vector<std::string>& localParts,
              const std::string& name, const std::string& localSource, const std::string& destination,
              StagePlan& plan) {
    const std::string shown = packagePathOf(destination);
    // Destinations whose packages are one file share the package.
    Package& package = plan.packages[platform.nameKey(shown, xPathEncoding::Gbk)];
    if (!package.writer) {
        package.localFolder.assign(localParts.begin(), localParts.end() - 1);
        // The local spelling of a name that came from it: always there.
        if (!localNameFromGbk(packagePathOf(name), package.localFile)) {
            printError(failureText(failureOf(xFailureKind::NameNotGbk, localSource)));
            return false;
        }
        package.shown = shown;
        package.writer = std::make_unique<xZipWriter>(platform);
        package.writer->setLevel(stage.compression.level);
        package.writer->setDirMode(stage.compression.dirMode);
    }
    if (!package.writer->addFile(name, localSource)) {
        printError(destination + ": " + failureText(package.writer->failure()));
        return false;
    }
    plan.destinations.push_back(destination);
    return true;
}

// The destinations of a list that this command wrote, exactly as it writes
// them; false for a list of any other making, and for no list at all.
bool readOwnList(xPlatform& platform, const std::string& path, std::vector<std::string>& destinations) {
    destinations.clear();
    std::string text;
    return readFileUpTo(platform, path, xPathEncoding::Ansi, kMaxOwnList, text) &&
           parsePreUpdateListText(text, destinations);
}

// A GBK relative path split at its separators, read by character; false
// unless every element is a plain file name and the last names a file.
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
    return !isTakenForFolder(gbk);
}

}  // namespace

bool planPackages(xPlatform& platform, const StageArguments& stage, const std::vector<std::vector<std::string>>& files,
                  StagePlan& plan) {
    OneFileNames taken(platform);  // the destinations
    for (const std::vector<std::string>& localParts : files) {
        std::string localSource;
        if (!joinPath(platform, xPathEncoding::Ansi, stage.newFiles, localParts, localSource)) {
            printError(failureText(failureOf(xFailureKind::NewFilePathTooLong, stage.newFiles)));
            return false;
        }
        std::vector<std::string> parts;
        std::string destination;
        if (!destinationOf(localParts, localSource, parts, destination)) return false;
        // Two new files for one destination: one of them would be lost, or
        // one package written over the other.
        if (const std::string* first = taken.take(destination)) {
            printError(
                failureText(failureOf(xFailureKind::SameDestination, std::string(), bothNames(*first, destination))));
            return false;
        }

        std::string installed;
        if (!joinPath(platform, xPathEncoding::Ansi, stage.install, localParts, installed)) {
            printError(failureText(failureOf(xFailureKind::DestinationPathTooLong, stage.install, destination)));
            return false;
        }
        // The launcher replaces files, never a folder.
        if (localKind(installed) == LocalKind::Folder) {
            printError(failureText(failureOf(xFailureKind::DestinationIsFolder, std::string(), destination)));
            return false;
        }
        if (stage.changedOnly && sameContent(platform, installed, localSource)) {
            ++plan.unchanged;
            continue;
        }
        if (!addEntry(platform, stage, localParts, parts.back(), localSource, destination, plan)) return false;
    }
    return true;
}

void planStaleRemovals(xPlatform& platform, const std::string& list, const JournaledReplace& journal,
                       StagePlan& plan) {
    std::vector<std::string> earlier;
    if (!readOwnList(platform, list, earlier)) return;
    std::set<std::string> seen;
    for (const std::string& destination : earlier) {
        std::vector<std::string> parts;
        if (!splitDestination(destination, parts)) continue;
        const std::string shown = packagePathOf(destination);
        const std::string key = platform.nameKey(shown, xPathEncoding::Gbk);
        if (plan.packages.count(key) || !seen.insert(key).second) continue;
        parts.back() = packagePathOf(parts.back());
        JournaledReplace::Relative local;
        std::string path;
        if (!localElementsOf(parts, local) || !journal.pathOf(local, path)) continue;
        if (platform.reachedThroughLink(path, xPathEncoding::Ansi)) {
            plan.staleThroughLink.push_back(shown);
            continue;
        }
        if (localKind(path) != LocalKind::File) continue;
        plan.stale.push_back(local);
        plan.staleShown.push_back(shown);
    }
}

}  // namespace zpk
