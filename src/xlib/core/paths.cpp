#include "core/paths.h"

#include <vector>

#include "os/gbk_names.h"

bool exeDirectory(std::string& out, xPlatform& platform) {
    std::string path;
    if (!platform.moduleFileName(path)) return false;
    if (!platform.removeFileSpec(path, xPathEncoding::Gbk)) return false;
    out = path;
    return true;
}

bool combineWithExeDirectory(std::string& out, const std::string& relative, xPlatform& platform) {
    if (!exeDirectory(out, platform)) return false;
    std::string combined;
    // When the join fails, out already holds the executable's directory, so callers must go by the
    // result and not by the text.
    if (!platform.combinePath(combined, out, relative, xPathEncoding::Gbk)) return false;
    out = combined;
    return true;
}

std::string exeRelativePath(const std::string& relative, xPlatform& platform) {
    std::string path;
    // A join that fails names no file: not the directory, which is another one.
    if (!combineWithExeDirectory(path, relative, platform)) return std::string();
    normalizePathInPlace(path);
    return path;
}

// Gives a text to show even when no usable path can be built: the full path, else the directory
// and the relative part simply joined, else the relative part alone. It is therefore no proof that
// the path can be opened.
std::string exeRelativePathShown(const std::string& relative, xPlatform& platform) {
    const std::string path = exeRelativePath(relative, platform);
    if (!path.empty()) return path;
    std::string directory;
    if (!exeDirectory(directory, platform)) return relative;
    if (!directory.empty() && !gbkEndsWithSeparator(directory)) directory += '\\';
    return directory + relative;
}

namespace {
bool isSeparator(char c) { return c == '\\' || c == '/'; }
}  // namespace

std::string normalizePath(const std::string& path) {
    if (path.empty()) return std::string();
    // Split by character: the second byte of a GBK character is never a
    // separator, though it may be the byte of one.
    std::vector<std::string> parts(1);
    bool endsInSeparator = false;
    for (std::size_t i = 0; i < path.size();) {
        const std::size_t length = gbkCharLength(path, i);
        endsInSeparator = length == 1 && isSeparator(path[i]);
        if (endsInSeparator) {
            // A new part begins only after a non-empty one, so a run of separators counts as one:
            // "a//b.txt" becomes "a\b.txt".
            if (!parts.back().empty()) parts.emplace_back();
        } else {
            parts.back().append(path, i, length);
        }
        i += length;
    }
    if (parts.back().empty()) parts.pop_back();
    if (parts.empty()) return std::string();

    std::string result;
    // A network path (\\server\share) keeps its leading pair.
    if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) result = "\\\\";
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        result += parts[i];
        result += '\\';
    }
    result += parts.back();
    // A last part without a dot is taken for a directory, and so is one the caller ended with a
    // separator: "a/b" becomes "a\b\", "a/b.txt" gets no ending, and "a/b.d/" becomes "a\b.d\".
    // The disk is not asked.
    if (gbkFindLastOf(parts.back(), ".") == std::string::npos || endsInSeparator) result += '\\';
    return result;
}

void normalizePathInPlace(std::string& path) { path = normalizePath(path); }

std::string parentDirectory(const std::string& path) {
    std::string p = normalizePath(path);
    std::string::size_type slash = gbkFindLastOf(p, "\\");
    if (slash == std::string::npos) return "..\\";
    // A directory ends in a separator, which must go first or the search would find it again:
    // "a\b\" becomes "a\b", then "a\". A file skips this: "a\b.txt" gives "a\" at once. A single
    // part such as "a\" has no separator left and gives "..\".
    if (slash + 1 == p.size()) {
        p.erase(slash);
        slash = gbkFindLastOf(p, "\\");
        if (slash == std::string::npos) return "..\\";
    }
    return p.substr(0, slash + 1);
}

bool createDirectories(const std::string& path, xPlatform& platform) {
    // An existing path counts as success before anything is made.
    if (fileExists(path, platform)) return true;
    bool ok = false;
    const std::filesystem::path native = platform.nativePath(path, xPathEncoding::Gbk, ok);
    return ok && platform.makeDirectories(native);
}

bool fileExists(const std::string& path, xPlatform& platform) {
    return platform.pathExists(path, xPathEncoding::Gbk);
}

bool confineToExeDirectory(xPlatform& platform) {
    std::string folder;
    if (!exeDirectory(folder, platform) || folder.empty()) return false;
    if (platform.linkFreeRoot() != folder) platform.setLinkFreeRoot(folder, xPathEncoding::Gbk);
    return true;
}

bool deleteFile(const std::string& path, xPlatform& platform) {
    return platform.deleteFile(path, xPathEncoding::Gbk);
}

bool fileNameOf(std::string& out, const std::string& path, xPlatform& platform) {
    out = platform.stripPath(path, xPathEncoding::Gbk);
    return true;
}

std::string& stripExtension(std::string& path) {
    if (path.empty()) return path;
    const std::string::size_type dot = gbkFindLastOf(path, ".");
    if (dot == std::string::npos) return path;
    const std::string::size_type separator = gbkFindLastOf(path, "\\/");
    // The dot must lie behind the last separator to begin an extension: "a.b\c" stays whole, while
    // "a\c.tar.gz" loses only ".gz".
    if (separator == std::string::npos || separator < dot) path.erase(dot);
    return path;
}
