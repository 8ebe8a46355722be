#include "app/pre_update.h"

#include <tinyxml.h>

#include <algorithm>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <vector>

#include "update/leftover_files.h"
#include "app/messages.h"
#include "update/unread_destinations.h"
#include "update/xml_document.h"
#include "archive/entry_to_file.h"
#include "update/pre_update_layout.h"
#include "archive/zip_archive.h"
#include "core/exception.h"
#include "core/paths.h"
#include "os/gbk_names.h"
#include "stream/file_stream_factories.h"

namespace {
// Packages this short are read whole, with one read, when their tables are
// read, and their entries are read from those bytes (readPackage), up to the
// budget in all, and so opened once: the tables of all packages are read
// before any entry is written, and a second opening is most of what a small
// file costs beyond its writing.
constexpr std::size_t kKeptPackageLimit = 1u << 20;
constexpr std::size_t kKeptPackagesBudget = 32u << 20;
// The records of package tables kept from their reading to their writing,
// in all: one full table (each record takes a few hundred bytes in memory).
constexpr std::size_t kKeptRecordsBudget = 65536;
// What all destinations of a run may wait, together, for files that other
// programs hold: a few seconds, then what is still held is kept.
constexpr uint32_t kRetryBudgetMilliseconds = 3000;

// Under one key, the paths of one file, as the system finds it.
std::string fileKey(const std::string& path, xPlatform& platform) {
    return platform.nameKey(path, xPathEncoding::Gbk);
}

// Where one listed destination's new content lies.
struct Destination {
    std::string listed;     // the list's dstPath, as given
    std::string path;       // the file to replace
    std::string entryName;  // its entry in the package, and its file name
    std::string package;    // the package beside it
    std::string key;         // fileKey of `path`
    std::string packageKey;  // fileKey of `package`
};

// Why a dstPath names no file the launcher may replace, None when it names
// one: a path too long to join or take apart, one that is its own package
// (replaced by its entry, then deleted as a used package, it would be
// gone), or a device (CON, NUL.dll, ...) rather than a file.
std::optional<PreUpdateSkip> locate(const std::string& dstPath, xPlatform& platform, Destination& destination) {
    destination.listed = dstPath;
    destination.path = exeRelativePath(dstPath, platform);
    if (destination.path.empty() || !fileNameOf(destination.entryName, destination.path, platform))
        return PreUpdateSkip::UnusablePath;
    if (isWindowsDeviceName(destination.entryName)) return PreUpdateSkip::DeviceName;
    destination.package = packagePathOf(destination.path);
    destination.key = fileKey(destination.path, platform);
    destination.packageKey = fileKey(destination.package, platform);
    if (destination.packageKey == destination.key) return PreUpdateSkip::UnusablePath;
    return std::nullopt;
}

// A package named by the list: read once, and deleted at the end when every
// destination it serves was replaced.
struct PackageUse {
    std::string path;
    std::string listed;  // as the list spells its first destination
    std::unique_ptr<xZipArchive> archive;
    bool allReplaced = true;
};

// A destination whose new content waits, flushed and closed, under its
// temporary name. The writer holds two names and no open file, so that a
// list of many thousands of destinations takes no more handles than one.
struct Prepared {
    const Destination* destination;
    PackageUse* package;
    std::unique_ptr<xSafeFileWriter> writer;
};

// Where the apply reports when its caller wants no report.
class NoReport : public PreUpdateReport {
public:
    void listLoaded(bool) override {}
    void listDamaged(std::size_t) override {}
    void notRead(const std::string&) override {}
    void leftoverRemoved(const std::string&) override {}
    void interruptedReplaceRestored(const std::string&, bool) override {}
    void setAsideRemoved(const std::string&) override {}
    void passedOver(const std::string&, PreUpdateSkip) override {}
    void kept(const std::string&, const PreUpdateFailure&) override {}
    void applied(const std::string&, uint64_t) override {}
    void appliedInUse(const std::string&, uint64_t, const PreUpdateInUse&) override {}
    void appliedInSmallerGroups() override {}
    void packageDone(const std::string&, PackageFate, const xSystemError&) override {}
};

// A destination to write, and its package (null: none was found).
struct Item {
    const Destination* destination;
    PackageUse* package;
};

// What the passes of one apply share.
struct ApplyRun {
    xPlatform& platform;
    PreUpdateReport& report;
    xApplyProgress* progress;
    xRetryBudget retryBudget;
    uint64_t progressTotal;  // what the progress was told it would take
    PackageUse* reloaded = nullptr;  // the package whose table was read again last
};

// The reader of `package`. A table let go for the budget is read again; the
// one read again last stays until another is needed.
xZipArchive& archiveOf(PackageUse& package, ApplyRun& run) {
    if (!package.archive) {
        if (run.reloaded) run.reloaded->archive.reset();
        package.archive = std::make_unique<xZipArchive>(run.platform, xPathEncoding::Gbk);
        package.archive->open(package.path);
        package.archive->getChildren();
        run.reloaded = &package;
    }
    return *package.archive;
}

// A file beside the destination, as the report names it: the list's
// dstPath with the file's own ending.
std::string shownBeside(const Destination& destination, const std::string& path) {
    return path.empty() ? std::string() : destination.listed + path.substr(destination.path.size());
}

PreUpdateFailure writeFailureOf(const Destination& destination, const xSafeFileWriter& writer) {
    PreUpdateFailure failure;
    failure.write = writer.failure();
    failure.inUse = writer.inUse();
    failure.system = writer.systemError();
    failure.ownProgram = writer.targetIsOwnProgram();
    failure.setAsideLeft = shownBeside(destination, writer.setAsideLeft());
    return failure;
}

PreUpdateFailure failureOf(const Destination& destination, const xZipArchive& archive,
                           const xSafeFileWriter& writer) {
    PreUpdateFailure failure = writeFailureOf(destination, writer);
    failure.reader = archive.lastFailure();
    return failure;
}

// One pass of the two steps over `items`: every new content written under
// its temporary name, then all moved, then what became of each told. A pass
// that may still be cut smaller (`lastResort` false) and runs out of room
// on the disk while writing stops there: its temporary files are removed,
// nothing of it is moved or told, and it returns false.
bool writeAndMove(const std::vector<Item>& items, bool lastResort, ApplyRun& run) {
    std::vector<Prepared> prepared;
    // Told once the pass goes on to its moves.
    std::vector<std::pair<const Item*, PreUpdateFailure>> notWritten;
    uint64_t written = 0;
    for (const Item& item : items) {
        if (!item.package) {
            notWritten.emplace_back(&item, PreUpdateFailure());
            continue;
        }
        const Destination* destination = item.destination;
        if (run.progress) run.progress->file(destination->listed);
        auto writer = std::make_unique<xSafeFileWriter>(destination->path, xPathEncoding::Gbk, run.platform);
        writer->shareRetryBudget(&run.retryBudget);
        xZipArchive& archive = archiveOf(*item.package, run);
        const bool ok = inflateEntryToPreparedFile(archive, destination->entryName, *writer, run.progress);
        written += writer->bytesWritten();
        if (ok) {
            prepared.push_back({destination, item.package, std::move(writer)});
            continue;
        }
        const PreUpdateFailure failure = failureOf(*destination, archive, *writer);
        if (!lastResort && failure.system.diskFull) {
            // The bar goes on: what this pass wrote is written again.
            run.progressTotal += written;
            if (run.progress) run.progress->begin(run.progressTotal);
            return false;
        }
        notWritten.emplace_back(&item, failure);
    }
    for (const auto& [item, failure] : notWritten) {
        if (!item->package) {
            run.report.passedOver(item->destination->listed, PreUpdateSkip::NoPackage);
            continue;
        }
        item->package->allReplaced = false;
        run.report.kept(item->destination->listed, failure);
    }

    // Step 2: the moves, one after another with nothing in between; what
    // each did is told afterwards.
    std::vector<bool> replaced(prepared.size());
    for (std::size_t i = 0; i < prepared.size(); ++i) replaced[i] = prepared[i].writer->replace();
    for (std::size_t i = 0; i < prepared.size(); ++i) {
        const Prepared& done = prepared[i];
        const xSafeFileWriter& writer = *done.writer;
        if (replaced[i] && writer.replacedInUse()) {
            const PreUpdateInUse how{writer.targetIsOwnProgram(), shownBeside(*done.destination, writer.setAsideLeft())};
            run.report.appliedInUse(done.destination->listed, writer.bytesWritten(), how);
        } else if (replaced[i]) {
            run.report.applied(done.destination->listed, writer.bytesWritten());
        } else {
            done.package->allReplaced = false;
            run.report.kept(done.destination->listed, writeFailureOf(*done.destination, writer));
        }
    }
    return true;
}

// The destinations of the list's "file" elements, each once, by the file it
// names (fileKey): a destination listed again, under any spelling of its
// name, is not applied again. What names no file the launcher may replace
// is reported and left out; so is a destination that is the package of
// another ("bin\\a.zpk." is the file bin\\a.zpk, the package of
// bin\\a.dll), which would be written, then deleted as a used package.
std::vector<Destination> listedDestinations(const TiXmlElement* list, xPlatform& platform, PreUpdateReport& report) {
    std::vector<Destination> listed;
    std::set<std::string> destinationsSeen, packageKeys;
    for (const TiXmlElement* file = list->FirstChildElement(kPreUpdateFileElement); file;
         file = file->NextSiblingElement(kPreUpdateFileElement)) {
        std::string dstPath;
        readXmlAttribute(file, kPreUpdatePathAttribute, dstPath);
        if (dstPath.empty()) continue;
        Destination destination;
        if (const std::optional<PreUpdateSkip> why = locate(dstPath, platform, destination)) {
            report.passedOver(dstPath, *why);
            continue;
        }
        if (!destinationsSeen.insert(destination.key).second) continue;
        packageKeys.insert(destination.packageKey);
        listed.push_back(std::move(destination));
    }
    std::vector<Destination> destinations;
    destinations.reserve(listed.size());
    for (Destination& destination : listed) {
        if (packageKeys.count(destination.key))
            report.passedOver(destination.listed, PreUpdateSkip::UnusablePath);
        else
            destinations.push_back(std::move(destination));
    }
    return destinations;
}

// The dstPath of every "file" element of the list, as read.
std::set<std::string> dstPathsRead(const TiXmlElement* list) {
    std::set<std::string> read;
    for (const TiXmlElement* file = list ? list->FirstChildElement(kPreUpdateFileElement) : nullptr; file;
         file = file->NextSiblingElement(kPreUpdateFileElement)) {
        std::string dstPath;
        if (readXmlAttribute(file, kPreUpdatePathAttribute, dstPath)) read.insert(dstPath);
    }
    return read;
}

// That the list loaded, or where it is damaged and what its damaged part
// names that the apply did not read.
void reportLoaded(const xXmlDocument& document, const TiXmlElement* list, PreUpdateReport& report) {
    const std::optional<xXmlDamage>& damage = document.damage();
    if (!damage) {
        report.listLoaded(true);
        return;
    }
    report.listDamaged(damage->line);
    for (const std::string& dstPath : unreadDestinations(document.text(), damage->offset, dstPathsRead(list)))
        report.notRead(dstPath);
}

// Puts right the destinations inside the install that a cut-off replace
// left missing, and deletes their leftover files: a file outside the
// install lies among files of others.
void removeLeftoversInside(const std::vector<Destination>& destinations, xPlatform& platform,
                           PreUpdateReport& report) {
    std::string install;
    if (!exeDirectory(install, platform) || install.empty()) return;
    if (!gbkEndsWithSeparator(install)) install += '\\';
    const std::string installKey = fileKey(install, platform);
    std::vector<LeftoverOwner> owners;
    for (const Destination& destination : destinations)
        if (destination.key.compare(0, installKey.size(), installKey) == 0)
            owners.push_back({destination.path, destination.listed});
    reportLeftoverCleanUp(removeLeftoverFiles(owners, platform), report);
}

// The packages of an apply and the destinations they serve.
struct ApplyPlan {
    std::vector<std::unique_ptr<PackageUse>> packages;  // found, in the order of their first destination
    // A package's destinations together, in that order; those of a package
    // that is missing, with no package.
    std::vector<std::vector<Item>> groups;
    uint64_t bytesToWrite = 0;  // the sizes of the entries the apply will try
};

// The whole of `file` in `bytes`, read at once, when it is at most `limit`
// bytes long; false when it is longer, or its bytes cannot be had or read.
bool readWhole(xInStream& file, std::size_t limit, std::vector<uint8_t>& bytes) {
    if (!file.isOpen() || file.size() < 0 || std::size_t(file.size()) > limit) return false;
    try {
        bytes.resize(std::size_t(file.size()));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (file.read(bytes.data(), uint32_t(bytes.size())) == bytes.size()) return true;
    std::vector<uint8_t>().swap(bytes);
    return false;
}

// The reader of the package at `path` with its table read, the file opened
// once for it. A package of at most `wholeUpTo` bytes is read whole and its
// bytes handed to the reader, which then reads its entries from them without
// opening the file again; `held` is their count. A longer one (or one that
// cannot be read whole) has its table read from the open file, and each
// entry from the file when it is written.
std::unique_ptr<xZipArchive> readPackage(const std::string& path, std::size_t wholeUpTo, xPlatform& platform,
                                         std::size_t& held) {
    auto archive = std::make_unique<xZipArchive>(platform, xPathEncoding::Gbk);
    xSharedPtr<xInStream> file = openFileHandleInStream(path, platform, xPathEncoding::Gbk);
    std::vector<uint8_t> bytes;
    held = 0;
    if (file && readWhole(*file, wholeUpTo, bytes)) {
        held = bytes.size();
        archive->openFromBytes(path, std::move(bytes));
    } else {
        archive->openFromStream(path, file);
    }
    archive->getChildren();
    return archive;
}

// Every package's table, read before the first entry inflates so that the
// progress knows the bytes to come: each package once, by the file it is
// (fileKey). Tables are kept up to a budget of records; a package beyond it
// lets its table go and reads it again when its destinations are written
// (archiveOf), so that many large tables never take more memory than the
// budget and one table.
ApplyPlan readPackages(const std::vector<Destination>& destinations, xPlatform& platform) {
    std::vector<std::vector<const Destination*>> byPackage;
    std::map<std::string, std::size_t> groupOf;
    for (const Destination& destination : destinations) {
        const auto known = groupOf.emplace(destination.packageKey, byPackage.size());
        if (known.second) byPackage.emplace_back();
        byPackage[known.first->second].push_back(&destination);
    }

    ApplyPlan plan;
    std::size_t keepBudget = kKeptPackagesBudget;
    std::size_t recordsKept = 0;
    for (const std::vector<const Destination*>& served : byPackage) {
        const Destination& first = *served.front();
        plan.groups.emplace_back();
        // Looked for only when it cannot be opened: most packages are there.
        std::size_t held = 0;
        std::unique_ptr<xZipArchive> archive =
            readPackage(first.package, std::min(keepBudget, kKeptPackageLimit), platform, held);
        if (archive->loadFailure() == xZipFailure::CannotOpen && !fileExists(first.package, platform)) {
            for (const Destination* destination : served) plan.groups.back().push_back({destination, nullptr});
            continue;
        }
        plan.packages.push_back(std::make_unique<PackageUse>());
        PackageUse& package = *plan.packages.back();
        package.path = first.package;
        package.listed = packagePathOf(first.listed);
        for (const Destination* destination : served) {
            if (const xZipEntryInfo* entry = archive->findEntryInfo(destination->entryName))
                plan.bytesToWrite += entry->size;
            plan.groups.back().push_back({destination, &package});
        }
        const std::size_t records = archive->records().size();
        if (recordsKept + records > kKeptRecordsBudget) continue;  // read again when written
        recordsKept += records;
        keepBudget -= held;
        package.archive = std::move(archive);
    }
    return plan;
}
// What becomes of a package after the apply: deleted when every destination
// it serves was replaced. A package reached through a link is never deleted
// (the platform's deleteFile refuses it, and the file the link names
// stays): a link at the package itself, or at a folder on its way.
// `system` says why a delete failed.
PreUpdateReport::PackageFate packageFate(const PackageUse& package, xPlatform& platform, xSystemError& system) {
    using Fate = PreUpdateReport::PackageFate;
    if (package.allReplaced) {
        if (deleteFile(package.path, platform)) return Fate::Deleted;
        system = platform.lastSystemError();
        if (!system.link) return Fate::NotDeleted;
    }
    // Looked at only for a package that stays: the delete checks for itself.
    std::string folder = package.path;
    if (platform.removeFileSpec(folder, xPathEncoding::Gbk) && platform.reachedThroughLink(folder, xPathEncoding::Gbk))
        return Fate::ThroughLink;
    if (platform.reachedThroughLink(package.path, xPathEncoding::Gbk)) return Fate::Link;
    return package.allReplaced ? Fate::Link : Fate::Kept;
}
}  // namespace

void reportLeftoverCleanUp(const LeftoverCleanUp& done, PreUpdateReport& report) {
    for (const LeftoverCleanUp::Restored& restored : done.restored)
        report.interruptedReplaceRestored(restored.shown, restored.newFile);
    for (const std::string& removed : done.temporaryRemoved) report.leftoverRemoved(removed);
    for (const std::string& removed : done.setAsideRemoved) report.setAsideRemoved(removed);
}

xSharedPtr<xInStream> openExeRelativeInput(const std::string& relative, xPlatform& platform) {
    return openFileStreamInStream(exeRelativePath(relative, platform), platform);
}

PreUpdateOutcome applyPreUpdateFile(const std::string& dstPath, xPlatform& platform) {
    confineToExeDirectory(platform);
    Destination destination;
    if (locate(dstPath, platform, destination)) return {PreUpdateResult::NoPackage, std::string()};
    if (!fileExists(destination.package, platform)) return {PreUpdateResult::NoPackage, destination.package};
    xZipArchive archive(platform, xPathEncoding::Gbk);
    archive.open(destination.package);
    xSafeFileWriter writer(destination.path, xPathEncoding::Gbk, platform);
    const bool written = inflateEntryToFile(archive, destination.entryName, writer);
    return {written ? PreUpdateResult::Applied : PreUpdateResult::Failed, destination.package};
}

void applyPreUpdate(xPlatform& platform, const PreUpdateOptions& options) {
    NoReport none;
    PreUpdateReport& report = options.report ? *options.report : none;
    confineToExeDirectory(platform);
    xXmlDocument document;
    bool loaded = false;
    {
        xSharedPtr<xInStream> input = openExeRelativeInput(kPreUpdateListPath, platform);
        loaded = document.loadFromStream(input.get());
    }
    if (!loaded) {
        report.listLoaded(false);
        throw xException(1, messages::listLoadFailed(exeRelativePathShown(kPreUpdateListPath, platform)),
                         "[unknown]", __FILE__, __LINE__);
    }

    const TiXmlElement* root = document.rootElement();
    const TiXmlElement* list = root ? root->FirstChildElement(kPreUpdateListElement) : nullptr;
    reportLoaded(document, list, report);
    if (!list) return;

    const std::vector<Destination> destinations = listedDestinations(list, platform, report);
    if (options.removeLeftovers) removeLeftoversInside(destinations, platform, report);

    ApplyPlan plan = readPackages(destinations, platform);
    if (options.progress) options.progress->begin(plan.bytesToWrite);
    ApplyRun run{platform, report, options.progress, xRetryBudget(kRetryBudgetMilliseconds), plan.bytesToWrite};
    std::vector<Item> all;
    for (const std::vector<Item>& group : plan.groups) all.insert(all.end(), group.begin(), group.end());
    // A disk with too little room for every new file beside its old one
    // may still take a package's files together, or one file at a time.
    if (!writeAndMove(all, false, run)) {
        report.appliedInSmallerGroups();
        for (const std::vector<Item>& group : plan.groups)
            if (!writeAndMove(group, false, run))
                for (const Item& item : group) writeAndMove({item}, true, run);
    }

    for (const auto& package : plan.packages) {
        package->archive.reset();
        xSystemError system;
        const PreUpdateReport::PackageFate fate = packageFate(*package, platform, system);
        report.packageDone(package->listed, fate, system.link ? xSystemError() : system);
    }
    if (options.progress) options.progress->end();
}
