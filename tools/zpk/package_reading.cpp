#include "package_reading.h"

#include "arguments.h"
#include "console.h"
#include "local_system.h"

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
    archive.load();
    // Every failed load has a text, quoting the package path: shown here as
    // GBK, like the rest of the text.
    xFailure failure = archive.lastFailure();
    if (!failure) return true;
    failure.path = shownPath(failure.path);
    printError(zipFailureText(failure));
    // The reader opens only a regular file, and says no more than that it
    // cannot open the package.
    if (failure.what == xFailureKind::CannotOpen) {
        const std::string notAFile = notAFileText(localPath);
        if (!notAFile.empty()) printError(shownPath(localPath) + ": " + notAFile);
    }
    return false;
}

std::string entryFaultText(const xFailure& failure, const xZipEntryInfo& entry, uint32_t packageSize) {
    const std::string stored =
        "its stored data (" + std::to_string(entry.storedSize) + " bytes at " + std::to_string(entry.filePosition) + ")";
    switch (failure.what) {
        case xFailureKind::NoSuchEntry:
            return "no such entry";
        case xFailureKind::CannotReopen:
            return "the package can no longer be opened";
        case xFailureKind::RangeOutsideFile:
            return stored + " runs past the end of the package (" + std::to_string(packageSize) + " bytes)";
        case xFailureKind::EmptyStored:
            return "its stored size is 0";
        case xFailureKind::ShortRead:
            return stored + " cannot be read whole";
        case xFailureKind::OutOfMemory:
        case xFailureKind::DestinationOutOfMemory:
            // The reader has a text for only one of the allocations it makes,
            // and that one speaks of a bad buffer size: the tool's words.
            return "there is not enough memory to inflate its " + std::to_string(entry.storedSize) +
                   " stored bytes into " + std::to_string(entry.size) + " bytes";
        default:
            break;
    }
    const std::string text = zipFailureText(failure);
    return text.empty() ? "it cannot be read" : text;
}

std::string entryFault(const xZipArchive& archive, std::size_t index) {
    const auto& records = archive.records();
    return entryFaultText(archive.lastFailure(), index < records.size() ? records[index] : xZipEntryInfo(),
                          archive.header().packageSize);
}

}  // namespace zpk
