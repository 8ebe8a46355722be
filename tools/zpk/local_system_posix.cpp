/*
 * Implements the tool's system questions with POSIX calls and iconv. The name and console
 * conversions first ask the environment whether the locale is UTF-8 and otherwise pass bytes
 * through unchanged. The folder walk goes depth first, with one shared prefix holding the elements
 * of the current path, and the first fault ends it at every level.
 */
#include "local_system.h"

#include <dirent.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "listing_walk.h"

namespace zpk {

namespace {

// The first variable that is set and not empty decides alone, even when it names no UTF-8:
// LC_ALL=C with LANG=en_US.UTF-8 gives false.
bool localeIsUtf8() {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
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
    char* source = const_cast<char*>(in.data());
    std::size_t left = in.size();
    char buffer[256];
    bool ok = true;
    while (left > 0) {
        char* target = buffer;
        std::size_t room = sizeof buffer;
        const std::size_t result = iconv(cd, &source, &left, &target, &room);
        out.append(buffer, std::size_t(target - buffer));
        // E2BIG only means that the buffer is full; source and left have moved on, so the next
        // round continues from there. The append above comes before this test so that text
        // converted ahead of a bad byte is kept.
        if (result == std::size_t(-1) && errno != E2BIG) {
            if (!lenient) {
                ok = false;
                break;
            }
            // Skipping a single byte guarantees progress, since iconv leaves source at the
            // sequence it refused.
            out += '?';
            ++source;
            --left;
        }
    }
    iconv_close(cd);
    return ok;
}

// The walk below `directory`; false with the fault's path and reason.
struct Walk : ListingWalk {
    bool folder(const std::string& directory) {
        DIR* listing = opendir(directory.c_str());
        if (!listing) return fail(directory, "cannot read this folder");
        std::vector<std::string> names;
        while (const dirent* entry = readdir(listing)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        // Closed before the recursion, so a deep tree does not hold one open descriptor per level.
        closedir(listing);
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            const std::string path = directory + "/" + name;
            struct stat info;
            // lstat looks at the link itself; stat would report a linked folder as a folder, and
            // the walk could then circle without end.
            if (lstat(path.c_str(), &info) != 0) return fail(path, "cannot be read");
            prefix.push_back(name);
            if (S_ISDIR(info.st_mode)) {
                if (!folder(path)) return false;
            } else if (S_ISLNK(info.st_mode)) {
                const LocalKind target = localKind(path);
                if (target != LocalKind::File) return fail(path, linkFaultText(target));
                files.push_back(prefix);
            } else if (S_ISREG(info.st_mode)) {
                files.push_back(prefix);
            } else {
                return fail(path, "is not a regular file (a FIFO, socket or device)");
            }
            prefix.pop_back();
        }
        return true;
    }
};

}  // namespace

LocalKind localKind(const std::string& localPath) {
    struct stat info;
    // stat follows links, so a link whose target is gone counts as Missing.
    if (localPath.empty() || stat(localPath.c_str(), &info) != 0) return LocalKind::Missing;
    if (S_ISREG(info.st_mode)) return LocalKind::File;
    return S_ISDIR(info.st_mode) ? LocalKind::Folder : LocalKind::Other;
}

bool isTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

std::string consoleText(const std::string& gbk, std::FILE* stream) {
    if (!isTerminal(stream) || !localeIsUtf8()) return gbk;
    std::string text;
    // Lenient, so one broken byte costs a '?' and not the whole message; the original bytes are
    // returned only when iconv offers no such conversion.
    return convert("UTF-8", "GBK", gbk, text, true) ? text : gbk;
}

bool gbkFromLocalName(const std::string& local, std::string& gbk) {
    if (!localeIsUtf8()) {
        gbk = local;
        return true;
    }
    return convert("GBK", "UTF-8", local, gbk, false);
}

bool localNameFromGbk(const std::string& gbk, std::string& local) {
    if (!localeIsUtf8()) {
        local = gbk;
        return true;
    }
    return convert("UTF-8", "GBK", gbk, local, false);
}

bool listFilesRecursive(const std::string& directory, std::vector<std::vector<std::string>>& files,
                        std::string& fault, std::string& reason) {
    files.clear();
    // The walk holds references to the caller's objects, so after a failure files still contains
    // what was found before the fault.
    return Walk{{{}, files, fault, reason}}.folder(directory);
}

}  // namespace zpk
