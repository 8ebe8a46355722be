#include "app/pre_update.h"

#include <tinyxml.h>

#include <map>
#include <memory>
#include <set>

#include "app/messages.h"
#include "app/xml_document.h"
#include "archive/entry_to_file.h"
#include "archive/zip_archive.h"
#include "core/exception.h"
#include "core/paths.h"
#include "core/safe_file_writer.h"
#include "core/string_utils.h"
#include "stream/file_stream_factories.h"

namespace {
const char* const kListPath = "bin\\preUpd.xml";
const char* const kPackageExtension = ".zpk";

std::string folded(const std::string& path) {
    std::string key = path;
    toLowerString(key);
    return key;
}

// Where one listed destination's new content lies.
struct Destination {
    std::string path;       // the file to replace
    std::string entryName;  // its entry in the package
    std::string package;    // the package beside it
};

// False for a dstPath that names no file the launcher may replace: one whose
// path is too long to take apart, or one that is its own package (replaced
// by its entry, then deleted as a used package, it would be gone).
bool locate(const std::string& dstPath, xPlatform& platform, Destination& destination) {
    destination.path = exeRelativePath(dstPath, platform);
    if (!fileNameOf(destination.entryName, destination.path, platform)) return false;
    destination.package = destination.path;
    stripExtension(destination.package) += kPackageExtension;
    return folded(destination.package) != folded(destination.path);
}

// The destination's entry, inflated a piece at a time into the file that
// replaces it once the entry has inflated whole: the memory an apply takes
// does not grow with the destination.
bool writeEntry(xZipArchive& archive, const Destination& destination, xPlatform& platform,
                xApplyProgress* progress = nullptr) {
    xSafeFileWriter writer(destination.path, xPathEncoding::Gbk, platform);
    return inflateEntryToFile(archive, destination.entryName, writer, progress);
}

// The bytes the apply below will write when all goes well: the sizes, from
// the package tables, of the entries of the destinations it will try, each
// destination once. It walks the list as the apply does; only the tables are
// read.
uint64_t listedBytes(const TiXmlElement* list, xPlatform& platform) {
    std::set<std::string> destinationsSeen;
    std::map<std::string, std::unique_ptr<xZipArchive>> archives;
    uint64_t total = 0;
    for (const TiXmlElement* file = list->FirstChildElement("file"); file;
         file = file->NextSiblingElement("file")) {
        std::string dstPath;
        readXmlAttribute(file, "dstPath", dstPath);
        if (dstPath.empty()) continue;
        Destination destination;
        if (!locate(dstPath, platform, destination)) continue;
        if (!destinationsSeen.insert(folded(destination.path)).second) continue;
        std::unique_ptr<xZipArchive>& archive = archives[folded(destination.package)];
        if (!archive) {
            if (!fileExists(destination.package, platform)) continue;
            archive = std::make_unique<xZipArchive>(platform);
            archive->open(destination.package);
            archive->getChildren();
        }
        if (const xZipEntryInfo* entry = archive->findEntryInfo(destination.entryName)) total += entry->size;
    }
    return total;
}

// A package named by the list: read once, and deleted at the end when every
// destination it serves was written whole.
struct PackageUse {
    std::string path;
    std::unique_ptr<xZipArchive> archive;
    bool allWritten = true;
};
}  // namespace

xSharedPtr<xInStream> openExeRelativeInput(const std::string& relative, xPlatform& platform) {
    return openFileStreamInStream(exeRelativePath(relative, platform), platform);
}

PreUpdateOutcome applyPreUpdateFile(const std::string& dstPath, xPlatform& platform) {
    Destination destination;
    if (!locate(dstPath, platform, destination)) return {PreUpdateResult::NoPackage, std::string()};
    if (!fileExists(destination.package, platform)) return {PreUpdateResult::NoPackage, destination.package};
    xZipArchive archive(platform);
    archive.open(destination.package);
    const bool written = writeEntry(archive, destination, platform);
    return {written ? PreUpdateResult::Applied : PreUpdateResult::Failed, destination.package};
}

void applyPreUpdate(xPlatform& platform, xApplyProgress* progress) {
    xXmlDocument document;
    bool loaded = false;
    {
        xSharedPtr<xInStream> input = openExeRelativeInput(kListPath, platform);
        loaded = document.loadFromStream(input.get());
    }
    if (!loaded)
        throw xException(1, messages::listLoadFailed(exeRelativePath(kListPath, platform)), "[unknown]", __FILE__,
                         __LINE__);

    const TiXmlElement* root = document.rootElement();
    if (!root) return;
    const TiXmlElement* list = root->FirstChildElement("flist");
    if (!list) return;
    if (progress) progress->begin(listedBytes(list, platform));

    // Both by the case-folded path: Windows paths ignore case. A destination
    // listed again is not applied again, and each package is read once.
    std::set<std::string> destinationsSeen;
    std::map<std::string, PackageUse> packages;
    for (const TiXmlElement* file = list->FirstChildElement("file"); file;
         file = file->NextSiblingElement("file")) {
        std::string dstPath;
        readXmlAttribute(file, "dstPath", dstPath);
        if (dstPath.empty()) continue;
        Destination destination;
        if (!locate(dstPath, platform, destination)) continue;
        if (!destinationsSeen.insert(folded(destination.path)).second) continue;
        const auto known = packages.find(folded(destination.package));
        if (known == packages.end() && !fileExists(destination.package, platform)) continue;
        PackageUse& package = known != packages.end() ? known->second : packages[folded(destination.package)];
        if (!package.archive) {
            package.path = destination.package;
            package.archive = std::make_unique<xZipArchive>(platform);
            package.archive->open(destination.package);
        }
        if (progress) progress->file(dstPath);
        if (!writeEntry(*package.archive, destination, platform, progress)) package.allWritten = false;
    }
    for (const auto& [key, package] : packages)
        if (package.allWritten) deleteFile(package.path, platform);
    if (progress) progress->end();
}
