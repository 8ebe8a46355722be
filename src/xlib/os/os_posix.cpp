/*
 * Serves the os functions with POSIX calls, passing path bytes on without conversion. Text is
 * converted between GBK and UTF-8 through iconv when the locale variables name UTF-8; console text
 * also needs a terminal. Names convert strictly, so a character without a counterpart is a
 * failure, while console text gets '?' in its place. The recursive listing goes through walk,
 * which shares one prefix and one result list across its levels.
 */
#include "os/os.h"

#include <fcntl.h>
#include <dirent.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <system_error>

namespace os {

bool moduleFileName(std::string& out) {
    char buffer[PATH_MAX + 1] = {};
    const ssize_t length = readlink("/proc/self/exe", buffer, PATH_MAX);
    // readlink writes no terminator and cuts silently, so the count gives the length, and a count
    // that fills the buffer is taken as a cut path.
    if (length <= 0 || length >= PATH_MAX) return false;
    out.assign(buffer, std::size_t(length));
    return true;
}

// "/usr/bin" becomes "/usr", "/usr" becomes "/", and a bare "name" becomes empty, each with true.
// "/" and an empty path stay as they are and give false, so a loop climbing upwards ends.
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
    // An absolute second path replaces the directory altogether, and no second slash is added
    // after "dir/".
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
    // stat follows links, so a link whose target is gone counts as not existing.
    return !path.empty() && stat(path.c_str(), &info) == 0;
}

std::string stripPath(const std::string& path) {
    const std::string::size_type slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int makeDirectory(const std::string& path) {
    // The process's umask still takes bits away from 0777. A folder that is already there comes
    // back as EEXIST, not as 0.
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

bool fileIsReadOnly(const std::string& gbkPath) {
    struct stat info;
    // This looks at the owner's write bit, not at whether this process may write. A missing file
    // gives false.
    return stat(gbkPath.c_str(), &info) == 0 && (info.st_mode & S_IWUSR) == 0;
}

bool flushFileToDisk(const std::string& gbkPath) {
    // fsync works on the file rather than on what one descriptor wrote, so a fresh descriptor will
    // do. Bytes still held in a stdio buffer are not reached: flush or close the stream first.
    const int file = open(gbkPath.c_str(), O_WRONLY);
    if (file < 0) return false;
    const bool flushed = fsync(file) == 0;
    ::close(file);
    return flushed;
}

bool replaceFile(const std::string& gbkFrom, const std::string& gbkTo) {
    // rename is a single step within one file system; between two it fails instead of copying.
    return std::rename(gbkFrom.c_str(), gbkTo.c_str()) == 0;
}

bool removeFile(const std::string& gbkPath) {
    struct stat info;
    // lstat looks at a link itself, so a link to a folder is removed as a link and its target
    // stays.
    if (lstat(gbkPath.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
    return unlink(gbkPath.c_str()) == 0;
}

const char* commandLine() { return ""; }

uint32_t startProcess(const std::string&, const std::string&) { return 0; }

void waitForProcessExit(uint32_t, uint32_t) {}

uint32_t currentProcessId() { return static_cast<uint32_t>(getpid()); }

void showErrorBox(const std::string&, const std::string&) {}

namespace {

bool localeIsUtf8() {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        // The first variable that is set and not empty decides, in the POSIX order of precedence:
        // LC_ALL=C with LANG=en_US.UTF-8 gives false.
        if (!value || !*value) continue;
        std::string name(value);
        for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
        return name.find("utf-8") != std::string::npos || name.find("utf8") != std::string::npos;
    }
    return false;
}

// Converts with iconv. With `lenient`, a byte that does not convert becomes
// '?' and the rest goes on; otherwise the conversion fails.
bool convert(const char* to, const char* from, const std::string& in, std::string& out, bool lenient) {
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1)) return false;
    out.clear();
    // iconv asks for a non-const pointer but does not write to the input.
    char* source = const_cast<char*>(in.data());
    std::size_t left = in.size();
    char buffer[256];
    bool ok = true;
    while (left > 0) {
        char* target = buffer;
        std::size_t room = sizeof buffer;
        // Each round fills at most 256 bytes. With 100 characters of three UTF-8 bytes each, the
        // first round writes 85 of them (255 bytes) and stops with E2BIG, and the next writes the
        // other 15; so E2BIG means go on, not failure.
        const std::size_t result = iconv(cd, &source, &left, &target, &room);
        out.append(buffer, std::size_t(target - buffer));
        if (result == std::size_t(-1) && errno != E2BIG) {
            if (!lenient) {
                ok = false;
                break;
            }
            out += '?';
            // Skipping a single byte guarantees progress, and iconv tries again from the byte
            // after it.
            ++source;
            --left;
        }
    }
    iconv_close(cd);
    return ok;
}

bool walk(const std::string& directory, std::vector<std::string>& prefix,
          std::vector<std::vector<std::string>>& files) {
    DIR* listing = opendir(directory.c_str());
    if (!listing) return false;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    // The names are collected and the directory closed before descending, so a deep tree does not
    // hold one open descriptor per level.
    closedir(listing);
    std::sort(names.begin(), names.end());
    bool ok = true;
    for (const std::string& name : names) {
        const std::string path = directory + "/" + name;
        struct stat info;
        // An entry that vanished since the listing is passed over without making the walk fail.
        if (lstat(path.c_str(), &info) != 0) continue;
        prefix.push_back(name);
        // The recursive call stands left of &&, so an earlier failure does not keep later folders
        // from being walked. Links match neither branch, which also rules out cycles through them.
        if (S_ISDIR(info.st_mode))
            ok = walk(path, prefix, files) && ok;
        else if (S_ISREG(info.st_mode))
            files.push_back(prefix);
        prefix.pop_back();
    }
    return ok;
}

}  // namespace

bool isTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

std::string consoleText(const std::string& gbk, std::FILE* stream) {
    if (!isTerminal(stream) || !localeIsUtf8()) return gbk;
    std::string text;
    // A lenient conversion fails just when iconv_open does, and then the GBK bytes are returned
    // unchanged.
    return convert("UTF-8", "GBK", gbk, text, true) ? text : gbk;
}

bool gbkFromLocalName(const std::string& local, std::string& gbk) {
    if (!localeIsUtf8()) {
        gbk = local;
        return true;
    }
    // On failure `gbk` may hold the part converted so far, so use it only after true.
    return convert("GBK", "UTF-8", local, gbk, false);
}

bool localNameFromGbk(const std::string& gbk, std::string& local) {
    if (!localeIsUtf8()) {
        local = gbk;
        return true;
    }
    return convert("UTF-8", "GBK", gbk, local, false);
}

bool isDirectory(const std::string& path) {
    struct stat info;
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool makeDirectories(const std::string& path) {
    if (path.empty()) return false;
    std::error_code error;
    std::filesystem::create_directories(path, error);
    // The error code is ignored on purpose: what counts is whether the folder is there now, even
    // if another process made it.
    return isDirectory(path);
}

bool listFilesRecursive(const std::string& directory, std::vector<std::vector<std::string>>& files) {
    files.clear();
    std::vector<std::string> prefix;
    return walk(directory, prefix, files);
}

}  // namespace os
