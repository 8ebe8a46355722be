#include "update/listed_destinations.h"

#include <tinyxml.h>

#include <set>

#include "core/paths.h"
#include "os/gbk_names.h"
#include "update/pre_update_layout.h"
#include "update/unread_destinations.h"

namespace update {

namespace {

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

}  // namespace

std::optional<PreUpdateSkip> locate(const std::string& dstPath, xPlatform& platform, Destination& destination) {
    destination.listed = dstPath;
    destination.path = exeRelativePath(dstPath, platform);
    if (destination.path.empty() || !fileNameOf(destination.entryName, destination.path, platform))
        return PreUpdateSkip::UnusablePath;
    if (isWindowsDeviceName(destination.entryName)) return PreUpdateSkip::DeviceName;
    destination.package = packagePathOf(destination.path);
    destination.key = platform.nameKey(destination.path, xPathEncoding::Gbk);
    destination.packageKey = platform.nameKey(destination.package, xPathEncoding::Gbk);
    if (destination.packageKey == destination.key) return PreUpdateSkip::UnusablePath;
    return std::nullopt;
}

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

}  // namespace update
