#include "local_system.h"

#include <filesystem>
#include <system_error>

#include "core/paths.h"

namespace zpk {

bool isLocalFolder(const std::string& localPath) {
    return defaultPlatform().isDirectory(localPath, xPathEncoding::Ansi);
}

bool makeLocalFolder(const std::string& localPath) {
    return createDirectories(localPath) && isLocalFolder(localPath);
}

void removeEmptyLocalFolder(const std::string& localPath) {
    bool ok = false;
    const std::filesystem::path native = defaultPlatform().nativePath(localPath, xPathEncoding::Ansi, ok);
    std::error_code ignored;
    if (ok && std::filesystem::is_directory(native, ignored) && std::filesystem::is_empty(native, ignored))
        std::filesystem::remove(native, ignored);
}

}  // namespace zpk
