#include "package_reading.h"

#include "arguments.h"
#include "console.h"
#include "core/data_buffer.h"
#include "stream/file_stream_factories.h"

namespace zpk {

int takeOnePackage(int argc, char** argv, int first, const std::string& command, std::string& package) {
    Arguments args(argc, argv, first);
    package.clear();
    while (!args.done()) {
        if (args.endOfOptions()) continue;
        if (args.atOption()) return usageError(command + ": unknown option '" + args.take() + "'");
        if (!package.empty()) return usageError(command + " takes one package");
        package = args.take();
    }
    if (package.empty()) return usageError(command + " wants a package");
    return 0;
}

bool loadPackage(xZipArchive& archive, const std::string& localPath) {
    archive.open(localPath);
    archive.getChildren();
    // A new archive has no text; every failed load leaves one.
    if (archive.getLastError().empty()) return true;
    printError(readerText(archive));
    return false;
}

std::string readerText(const xZipArchive& archive) {
    std::string text = archive.getLastError();
    const std::string& path = archive.packagePath();
    const std::string::size_type at = path.empty() ? std::string::npos : text.find(path);
    if (at != std::string::npos) text.replace(at, path.size(), shownPath(path));
    return text;
}

std::string silentEntryFault(const xZipArchive& archive, const xZipEntryInfo& entry) {
    xSharedPtr<xInStream> file = openFileHandleInStream(archive.packagePath());
    if (!file || !file->isOpen() || file->size() < 0) return "the package can no longer be opened";
    if (uint64_t(entry.offset) + entry.storedSize > uint64_t(file->size()))
        return "its stored data (" + std::to_string(entry.storedSize) + " bytes at " + std::to_string(entry.offset) +
               ") runs past the end of the package (" + std::to_string(file->size()) + " bytes)";
    if (entry.storedSize == 0) return "its stored size is 0";
    return std::string();
}

bool readEntry(xZipArchive& archive, const std::string& name, std::string& bytes, std::string& fault) {
    bytes.clear();
    fault.clear();
    const xZipEntryInfo* info = archive.findEntryInfo(name);
    if (!info) {
        fault = "no such entry";
        return false;
    }
    xSharedPtr<xInStream> stream = archive.openFile(name);
    if (!stream || !stream->isOpen()) {
        fault = silentEntryFault(archive, *info);
        if (fault.empty()) fault = readerText(archive);
        if (fault.empty()) fault = "it cannot be read";
        return false;
    }
    xDataBuffer buffer;
    const uint32_t count = stream->readAll(buffer);
    if (count != info->size || stream->size() < 0 || uint32_t(stream->size()) != info->size) {
        fault = "it delivers " + std::to_string(count) + " bytes instead of " + std::to_string(info->size);
        return false;
    }
    if (count) bytes.assign(reinterpret_cast<const char*>(buffer.data()), count);
    return true;
}

}  // namespace zpk
