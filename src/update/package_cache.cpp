#include "update/package_cache.h"

#include <algorithm>
#include <map>
#include <new>

#include "core/paths.h"
#include "stream/file_stream_factories.h"
#include "update/pre_update_layout.h"

namespace update {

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
    archive->load();
    return archive;
}

}  // namespace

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
        if (archive->lastFailure().what == xFailureKind::CannotOpen && !fileExists(first.package, platform)) {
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

xZipArchive& archiveOf(PackageUse& package, PackageUse*& reloaded, xPlatform& platform) {
    if (!package.archive) {
        if (reloaded) reloaded->archive.reset();
        package.archive = std::make_unique<xZipArchive>(platform, xPathEncoding::Gbk);
        package.archive->open(package.path);
        package.archive->load();
        reloaded = &package;
    }
    return *package.archive;
}

}  // namespace update
