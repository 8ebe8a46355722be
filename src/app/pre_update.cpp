#include "app/pre_update.h"

#include <tinyxml.h>

#include "app/launch_failure.h"
#include "archive/entry_to_file.h"
#include "archive/zip_archive.h"
#include "core/exception.h"
#include "core/file_names.h"
#include "core/paths.h"
#include "stream/file_stream_factories.h"
#include "update/listed_destinations.h"
#include "update/pre_update_layout.h"
#include "update/xml_document.h"

xSharedPtr<xInStream> openExeRelativeInput(const std::string& relative, xPlatform& platform) {
    return openFileStreamInStream(exeRelativePath(relative, platform), platform);
}

PreUpdateOutcome applyPreUpdateFile(const std::string& dstPath, xPlatform& platform) {
    confineToExeDirectory(platform);
    update::Destination destination;
    if (update::locate(dstPath, platform, destination)) return {PreUpdateResult::NoPackage, std::string()};
    if (!fileExists(destination.package, platform)) return {PreUpdateResult::NoPackage, destination.package};
    xZipArchive archive(platform, xPathEncoding::Gbk);
    archive.open(destination.package);
    xSafeFileWriter writer(destination.path, xPathEncoding::Gbk, platform);
    const bool written = inflateEntryToFile(archive, destination.entryName, writer);
    return {written ? PreUpdateResult::Applied : PreUpdateResult::Failed, destination.package};
}

void applyPreUpdate(xPlatform& platform, const PreUpdateOptions& options) {
    NoPreUpdateReport none;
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
        const std::string shown = exeRelativePathShown(kPreUpdateListPath, platform);
        throw launchException(failureOf(xFailureKind::ListNotLoaded, shown), __FILE__, __LINE__);
    }

    const TiXmlElement* root = document.rootElement();
    const TiXmlElement* list = root ? root->FirstChildElement(kPreUpdateListElement) : nullptr;
    update::reportLoaded(document, list, report);
    if (!list) return;

    update::applyDestinations(update::listedDestinations(list, platform, report), platform, options, report);
}
