#include "app/pre_update.h"

#include <tinyxml.h>

#include <map>
#include <utility>

#include "archive/zip_archive.h"
#include "core/data_buffer.h"
#include "core/exception.h"
#include "core/paths.h"
#include "core/string_utils.h"
#include "app/file_replacement.h"
#include "app/messages.h"
#include "stream/file_stream_factories.h"
#include "app/xml_document.h"

namespace {
const char* const kListPath = "bin\\preUpd.xml";
const char* const kPackageExtension = ".zpk";
}  // namespace

xSharedPtr<xInStream> openExeRelativeInput(const std::string& relative) {
    return openFileStreamInStream(exeRelativePath(relative));
}

PreUpdateOutcome applyPreUpdateFile(const std::string& dstPath) {
    const std::string destination = exeRelativePath(dstPath);
    std::string entryName;
    if (!fileNameOf(entryName, destination)) return {PreUpdateResult::NoPackage, std::string()};
    std::string package = destination;
    stripExtension(package) += kPackageExtension;
    if (!fileExists(package)) return {PreUpdateResult::NoPackage, package};

    xZipArchive archive;
    archive.open(package);
    xSharedPtr<xInStream> entry = archive.openFile(entryName);
    if (!entry || !entry->isOpen()) return {PreUpdateResult::Failed, package};

    xDataBuffer bytes;
    const bool readWhole = entry->readAll(bytes) == uint32_t(entry->size());
    entry->close();
    if (!readWhole || !replaceFileContents(destination, bytes.data(), bytes.size()))
        return {PreUpdateResult::Failed, package};
    return {PreUpdateResult::Applied, package};
}

void applyPreUpdate() {
    xXmlDocument document;
    bool loaded = false;
    {
        xSharedPtr<xInStream> input = openExeRelativeInput(kListPath);
        loaded = document.loadFromStream(input.get());
    }
    if (!loaded)
        throw xException(1, messages::listLoadFailed(exeRelativePath(kListPath)), "[unknown]", __FILE__,
                         __LINE__);

    const TiXmlElement* root = document.rootElement();
    if (!root) return;
    const TiXmlElement* list = root->FirstChildElement("flist");
    if (!list) return;

    // Packages by their case-folded path (Windows paths ignore case): the
    // path, and whether every destination they serve was written whole.
    std::map<std::string, std::pair<std::string, bool>> packages;
    for (const TiXmlElement* file = list->FirstChildElement("file"); file;
         file = file->NextSiblingElement("file")) {
        std::string dstPath;
        readXmlAttribute(file, "dstPath", dstPath);
        if (dstPath.empty()) continue;
        const PreUpdateOutcome outcome = applyPreUpdateFile(dstPath);
        if (outcome.result == PreUpdateResult::NoPackage) continue;
        std::string key = outcome.packagePath;
        toLowerString(key);
        auto& package = packages.emplace(key, std::make_pair(outcome.packagePath, true)).first->second;
        if (outcome.result == PreUpdateResult::Failed) package.second = false;
    }
    for (const auto& [key, package] : packages)
        if (package.second) deleteFile(package.first);
}
