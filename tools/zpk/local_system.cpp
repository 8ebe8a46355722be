#include "local_system.h"

#include "core/paths.h"

namespace zpk {

bool isLocalFolder(const std::string& localPath) {
    return defaultPlatform().isDirectory(localPath, xPathEncoding::Ansi);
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
    return std::string();
}

bool makeLocalFolder(const std::string& localPath) {
    return createDirectories(localPath) && isLocalFolder(localPath);
}

}  // namespace zpk
