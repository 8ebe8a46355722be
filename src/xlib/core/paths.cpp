#include "core/paths.h"

#include <cerrno>

#include "core/string_utils.h"
#include "os/os.h"

bool exeDirectory(std::string& out) {
    std::string path;
    if (!os::moduleFileName(path)) return false;
    if (!os::removeFileSpec(path)) return false;
    out = path;
    return true;
}

bool combineWithExeDirectory(std::string& out, const std::string& relative) {
    if (!exeDirectory(out)) return false;
    std::string combined;
    if (!os::combinePath(combined, out, relative)) return false;
    out = combined;
    return true;
}

std::string exeRelativePath(const std::string& relative) {
    std::string path;
    combineWithExeDirectory(path, relative);
    normalizePathInPlace(path);
    return path;
}

std::string normalizePath(const std::string& path) {
    if (path.empty()) return std::string();
    const char last = path.back();
    const bool endsInSeparator = last == '/' || last == '\\';
    const std::vector<std::string> parts = splitString(path, "\\/", 0);
    if (parts.empty()) return std::string();

    std::string result;
    // A network path (\\server\share) keeps its leading pair.
    const auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
    if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) result = "\\\\";
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        result += parts[i];
        result += '\\';
    }
    result += parts.back();
    if (parts.back().find('.') == std::string::npos || endsInSeparator) result += '\\';
    return result;
}

void normalizePathInPlace(std::string& path) { path = normalizePath(path); }

std::string parentDirectory(const std::string& path) {
    std::string p = normalizePath(path);
    std::string::size_type slash = p.find_last_of('\\');
    if (slash == std::string::npos) return "..\\";
    if (slash + 1 == p.size()) {
        p.erase(slash);
        slash = p.find_last_of('\\');
        if (slash == std::string::npos) return "..\\";
    }
    return p.substr(0, slash + 1);
}

bool createDirectories(const std::string& path) {
    if (fileExists(path)) return true;
    const std::string parent = parentDirectory(path);
    if (parent != "..\\") createDirectories(parent);
    const int error = os::makeDirectory(path);
    return error != ENOENT;
}

bool fileExists(const std::string& path) {
    if (path.size() > os::kMaxPathBytes) return false;
    return os::pathExists(path);
}

bool deleteFile(const std::string& path) { return os::deleteFile(path); }

bool fileNameOf(std::string& out, const std::string& path) {
    if (path.size() > os::kMaxPathBytes) {
        out.clear();
        return false;
    }
    out = os::stripPath(path);
    return true;
}

std::string& stripExtension(std::string& path) {
    if (path.empty()) return path;
    const std::string::size_type dot = path.find_last_of('.');
    if (dot == std::string::npos) return path;
    const std::string::size_type separator = path.find_last_of("\\/");
    if (separator == std::string::npos || separator < dot) path.erase(dot);
    return path;
}
