#include "local_system.h"

namespace zpk {

bool isLocalFolder(const std::string& localPath) {
    return defaultPlatform().isDirectory(localPath, xPathEncoding::Ansi);
}

bool makeLocalFolder(const std::string& localPath) {
    xPlatform& platform = defaultPlatform();
    bool ok = false;
    const std::filesystem::path native = platform.nativePath(localPath, xPathEncoding::Ansi, ok);
    return ok && platform.makeDirectories(native);
}

}  // namespace zpk
