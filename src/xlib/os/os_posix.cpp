#include "os/os.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace os {

bool moduleFileName(std::string& out) {
    char buffer[PATH_MAX + 1] = {};
    const ssize_t length = readlink("/proc/self/exe", buffer, PATH_MAX);
    if (length <= 0 || length >= PATH_MAX) return false;
    out.assign(buffer, std::size_t(length));
    return true;
}

bool removeFileSpec(std::string& path) {
    const std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        if (path.empty()) return false;
        path.clear();
        return true;
    }
    if (slash == 0) {
        if (path.size() == 1) return false;
        path = "/";
        return true;
    }
    path.erase(slash);
    return true;
}

bool combinePath(std::string& out, const std::string& directory, const std::string& relative) {
    if (!relative.empty() && relative[0] == '/')
        out = relative;
    else if (directory.empty() || directory.back() == '/')
        out = directory + relative;
    else
        out = directory + "/" + relative;
    return true;
}

bool pathExists(const std::string& path) {
    struct stat info;
    return !path.empty() && stat(path.c_str(), &info) == 0;
}

std::string stripPath(const std::string& path) {
    const std::string::size_type slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int makeDirectory(const std::string& path) {
    if (mkdir(path.c_str(), 0777) == 0) return 0;
    return errno;
}

bool deleteFile(const std::string& path) { return unlink(path.c_str()) == 0; }

std::FILE* openFileAnsi(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

std::filesystem::path pathFromCodePage936(const std::string& path, bool& ok) {
    ok = true;
    return std::filesystem::path(path);
}

const char* commandLine() { return ""; }

uint32_t startProcess(const std::string&, const std::string&) { return 0; }

void waitForProcessExit(uint32_t, uint32_t) {}

uint32_t currentProcessId() { return static_cast<uint32_t>(getpid()); }

void showErrorBox(const std::string&, const std::string&) {}

}  // namespace os
