#include "core/paths.h"

#include "core/string_utils.h"

bool exeDirectory(std::string& out, xPlatform& platform) {
    std::string path;
    if (!platform.moduleFileName(path)) return false;
    if (!platform.removeFileSpec(path)) return false;
    out = path;
    return true;
}

bool combineWithExeDirectory(std::string& out, const std::string& relative, xPlatform& platform) {
    if (!exeDirectory(out, platform)) return false;
    std::string combined;
    if (!platform.combinePath(combined, out, relative)) return false;
    out = combined;
    return true;
}

std::string exeRelativePath(const std::string& relative, xPlatform& platform) {
    std::string path;
    combineWithExeDirectory(path, relative, platform);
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

bool createDirectories(const std::string& path, xPlatform& platform) {
    if (fileExists(path, platform)) return true;
    bool ok = false;
    const std::filesystem::path native = platform.nativePath(path, xPathEncoding::Ansi, ok);
    return ok && platform.makeDirectories(native);
}

bool fileExists(const std::string& path, xPlatform& platform) {
    if (path.size() > xPlatform::kMaxPathBytes) return false;
    return platform.pathExists(path, xPathEncoding::Ansi);
}

bool deleteFile(const std::string& path, xPlatform& platform) {
    return platform.deleteFile(path, xPathEncoding::Ansi);
}

bool fileNameOf(std::string& out, const std::string& path, xPlatform& platform) {
    if (path.size() > xPlatform::kMaxPathBytes) {
        out.clear();
        return false;
    }
    out = platform.stripPath(path);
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
