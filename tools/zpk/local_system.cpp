/*
 * Classifies local paths, words the reasons for refusing them, and makes or removes folders. The
 * texts follow from the LocalKind that localKind finds with links followed, and an empty text
 * means there is nothing to object to. Paths reach the system through the xPlatform that the
 * caller passes, in its Ansi encoding.
 */
#include "local_system.h"

#include <filesystem>
#include <system_error>

#include "core/paths.h"

namespace zpk {

bool isLocalFolder(const std::string& localPath, xPlatform& platform) {
    return platform.isDirectory(localPath, xPathEncoding::Ansi);
}

std::string notAFileText(const std::string& localPath) {
    switch (localKind(localPath)) {
        case LocalKind::Folder:
            return "is a folder, not a file";
        case LocalKind::Other:
            return "is not a regular file (a FIFO, socket or device)";
        case LocalKind::Missing:
        case LocalKind::File:
            break;
    }
    // A missing path gets no text here either, so an empty result does not prove that the file
    // exists.
    return std::string();
}

const char* linkFaultText(LocalKind target) {
    switch (target) {
        case LocalKind::Missing:
            return "is a link whose target cannot be found";
        case LocalKind::Folder:
            return "is a link to a folder; links are followed to files only";
        case LocalKind::Other:
            return "is a link to something that is not a regular file";
        case LocalKind::File:
            break;
    }
    return "";
}

bool makeLocalFolder(const std::string& localPath, xPlatform& platform) {
    return createDirectories(localPath, platform) && isLocalFolder(localPath, platform);
}

void removeEmptyLocalFolder(const std::string& localPath, xPlatform& platform) {
    bool ok = false;
    // When the path has no native form, ok stays false and nothing is looked at or removed.
    const std::filesystem::path native = platform.nativePath(localPath, xPathEncoding::Ansi, ok);
    std::error_code ignored;
    // A link in the folder's place is not the folder that was made.
    if (ok && std::filesystem::is_directory(std::filesystem::symlink_status(native, ignored)) &&
        !platform.reachedThroughLink(localPath, xPathEncoding::Ansi) &&
        std::filesystem::is_empty(native, ignored))
        std::filesystem::remove(native, ignored);
}

}  // namespace zpk
