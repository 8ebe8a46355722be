#include "app/pre_update.h"

#include <tinyxml.h>

#include <map>

#include "app/messages.h"
#include "app/xml_document.h"
#include "archive/zip_archive.h"
#include "core/data_buffer.h"
#include "core/exception.h"
#include "core/paths.h"
#include "core/safe_file_writer.h"
#include "core/string_utils.h"
#include "stream/file_stream_factories.h"

namespace {
const char* const kListPath = "bin\\preUpd.xml";
const char* const kPackageExtension = ".zpk";

// A package named by the list, and whether every destination it serves was
// written whole: only then may it go.
struct PackageUse {
    std::string path;
    bool allWritten = true;
};
}  // namespace

xSharedPtr<xInStream> openExeRelativeInput(const std::string& relative, xPlatform& platform) {
    return openFileStreamInStream(exeRelativePath(relative, platform), platform);
}

PreUpdateOutcome applyPreUpdateFile(const std::string& dstPath, xPlatform& platform) {
    const std::string destination = exeRelativePath(dstPath, platform);
    std::string entryName;
    if (!fileNameOf(entryName, destination, platform)) return {PreUpdateResult::NoPackage, std::string()};
    std::string package = destination;
    stripExtension(package) += kPackageExtension;
    if (!fileExists(package, platform)) return {PreUpdateResult::NoPackage, package};

    xZipArchive archive(platform);
    archive.open(package);
    xSharedPtr<xInStream> entry = archive.openFile(entryName);
    if (!entry || !entry->isOpen()) return {PreUpdateResult::Failed, package};

    xDataBuffer bytes;
    const bool readWhole = entry->readAll(bytes) == uint32_t(entry->size());
    entry->close();
    if (!readWhole || !replaceFileSafely(destination, bytes.data(), bytes.size(), xPathEncoding::Gbk, platform))
        return {PreUpdateResult::Failed, package};
    return {PreUpdateResult::Applied, package};
}

void applyPreUpdate(xPlatform& platform) {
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

    // By the case-folded package path: Windows paths ignore case.
    std::map<std::string, PackageUse> packages;
    for (const TiXmlElement* file = list->FirstChildElement("file"); file;
         file = file->NextSiblingElement("file")) {
        std::string dstPath;
        readXmlAttribute(file, "dstPath", dstPath);
        if (dstPath.empty()) continue;
        const PreUpdateOutcome outcome = applyPreUpdateFile(dstPath, platform);
        if (outcome.result == PreUpdateResult::NoPackage) continue;
        std::string key = outcome.packagePath;
        toLowerString(key);
        PackageUse& package = packages.emplace(key, PackageUse{outcome.packagePath}).first->second;
        if (outcome.result == PreUpdateResult::Failed) package.allWritten = false;
    }
    for (const auto& [key, package] : packages)
        if (package.allWritten) deleteFile(package.path, platform);
}
