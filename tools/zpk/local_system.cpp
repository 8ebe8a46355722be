#include "local_system.h"

#include "core/paths.h"

namespace zpk {

bool isLocalFolder(const std::string& localPath) {
    return defaultPlatform().isDirectory(localPath, xPathEncoding::Ansi);
}

bool makeLocalFolder(const std::string& localPath) {
    return createDirectories(localPath) && isLocalFolder(localPath);
}

}  // namespace zpk
