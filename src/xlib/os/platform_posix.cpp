#include "os/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "os/retry_policy.h"

namespace {

// Owns its descriptor. A negative value marks the file as closed, so later calls fail instead of
// reaching a number the system may have given to another file.
class PosixWritableFile : public xWritableFile {
public:
    explicit PosixWritableFile(int file) : file_(file) {}
    ~PosixWritableFile() override { close(); }

    // The system may take fewer bytes than asked: if 4 of 10 are written, the next round starts 4
    // bytes on with 6 left. After a false result, part of the data may already be in the file. A
    // size of zero succeeds even on a closed file.
    bool write(const void* data, std::size_t size) override {
        const char* bytes = static_cast<const char*>(data);
        while (size > 0) {
            if (file_ < 0) return false;
            const ssize_t written = ::write(file_, bytes, size);
            // A signal that came before any byte was written is no failure; the same range is
            // tried again.
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            bytes += written;
            size -= std::size_t(written);
        }
        return true;
    }

    int64_t size() override {
        struct stat info;
        if (file_ < 0 || fstat(file_, &info) != 0) return -1;
        return int64_t(info.st_size);
    }

    bool sync() override { return file_ >= 0 && fsync(file_) == 0; }

    // A second call returns false, which lets the destructor call it after an explicit close. The
    // destructor drops the result, so a caller that must know of a close error calls this itself.
    bool close() override {
        if (file_ < 0) return false;
        const bool closed = ::close(file_) == 0;
        file_ = -1;
        return closed;
    }

private:
    int file_;
};

// As on Windows, the lock file goes with its holder's claim: it is removed
// before the claim is given up, so that a taker which opened it meanwhile
// finds its claim on a file no longer at the path, and opens the path again.
class PosixFileLock : public xFileLock {
public:
    PosixFileLock(int file, std::string path) : file_(file), path_(std::move(path)) {}
    ~PosixFileLock() override {
        ::unlink(path_.c_str());
        ::close(file_);
    }

private:
    int file_;
    std::string path_;
};

// Whether the open file is the one at `path` now.
bool isFileAt(int file, const std::string& path) {
    struct stat opened, named;
    return fstat(file, &opened) == 0 && stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}


// The elements of `path` after `root`; false when the path is not below
// the root (or is the root itself).
bool elementsBelow(std::string root, const std::string& path, std::vector<std::string>& elements) {
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (root.empty() || path.compare(0, root.size(), root) != 0) return false;
    if (path.size() > root.size() && path[root.size()] != '/' && root.back() != '/') return false;
    elements.clear();
    std::string element;
    for (std::size_t i = root.size(); i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') {
            element += path[i];
            continue;
        }
        if (!element.empty() && element != ".") elements.push_back(element);
        element.clear();
    }
    return !elements.empty();
}

// The folder of a path, opened element by element from the link-free root
// so that no link below it is followed, and the last element's name in it.
// Outside the root: the current folder and the whole path.
struct Reached {
    int folder = AT_FDCWD;
    std::string name;
    Reached() = default;
    Reached(const Reached&) = delete;
    Reached& operator=(const Reached&) = delete;
    ~Reached() {
        if (folder >= 0) ::close(folder);
    }
};

// False with errno ELOOP where a folder below the root is a link (or the
// path climbs out with ".."), with the system's errno where a folder is
// missing or cannot be opened.
bool reach(const std::string& root, const std::string& path, Reached& out) {
    std::vector<std::string> below;
    if (!elementsBelow(root, path, below)) {
        out.name = path;
        return !path.empty();
    }
    out.folder = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (out.folder < 0) return false;
    for (std::size_t i = 0; i + 1 < below.size(); ++i) {
        if (below[i] == "..") {
            errno = ELOOP;
            return false;
        }
        const int next = openat(out.folder, below[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            int error = errno;
            struct stat info;
            if (fstatat(out.folder, below[i].c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
                error = ELOOP;
            errno = error;
            return false;
        }
        ::close(out.folder);
        out.folder = next;
    }
    out.name = below.back();
    if (out.name == "..") {
        errno = ELOOP;
        return false;
    }
    return true;
}

// Whether the last element is a symbolic link (its own kind, never what it names).
bool isLinkIn(const Reached& at) {
    struct stat info;
    return fstatat(at.folder, at.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// A link is never moved, as on Windows (where Wine would move the file a
// link names instead): false, with errno ELOOP, for one.
bool isMovedLink(const Reached& from) {
    if (!isLinkIn(from)) return false;
    errno = ELOOP;
    return true;
}

// open(2) flags for an fopen mode that writes.
int writeFlagsOf(const char* mode) {
    const bool update = std::strchr(mode, '+') != nullptr;
    int flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
    if (mode[0] == 'w') flags |= O_TRUNC;
    if (mode[0] == 'a') flags |= O_APPEND;
    if (std::strchr(mode, 'x')) flags |= O_EXCL;
    return flags;
}

class PosixPlatform : public xPlatform {
public:
    bool moduleFileName(std::string& out) override {
        char buffer[PATH_MAX + 1] = {};
        const ssize_t length = readlink("/proc/self/exe", buffer, PATH_MAX);
        // readlink cuts a long path without an error, so a result that fills the allowed length is
        // refused.
        if (length <= 0 || length >= PATH_MAX) return false;
        out.assign(buffer, std::size_t(length));
        return true;
    }

    std::string commandLine() override { return std::string(); }

    uint32_t currentProcessId() override { return static_cast<uint32_t>(getpid()); }

    xLocalTime localTime() override {
        const std::time_t now = std::time(nullptr);
        struct tm parts = {};
        localtime_r(&now, &parts);
        xLocalTime time;
        // Years count from 1900 and months from 0: 124 and 0 become 2024 and 1.
        time.year = unsigned(parts.tm_year + 1900);
        time.month = unsigned(parts.tm_mon + 1);
        time.day = unsigned(parts.tm_mday);
        time.hour = unsigned(parts.tm_hour);
        time.minute = unsigned(parts.tm_min);
        time.second = unsigned(parts.tm_sec);
        return time;
    }

    xSystemError lastSystemError() override {
        const int code = errno;
        xSystemError error;
        if (code == 0) return error;
        error.code = uint32_t(code);
        error.diskFull = code == ENOSPC || code == EDQUOT;
        error.link = code == ELOOP;
        error.text = std::generic_category().message(code);
        errno = code;
        return error;
    }


    // Cuts the last component in place and returns false when there is nothing to cut. "/a/b"
    // becomes "/a", "/a" becomes "/", "a" becomes empty, and "/a/" loses only its final slash.
    bool removeFileSpec(std::string& path, xPathEncoding) override {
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

    bool combinePath(std::string& out, const std::string& directory, const std::string& relative,
                     xPathEncoding) override {
        // An absolute second path replaces the directory. Otherwise "a" and "b" give "a/b", as do
        // "a/" and "b"; "." and ".." are kept as written.
        if (!relative.empty() && relative[0] == '/')
            out = relative;
        else if (directory.empty() || directory.back() == '/')
            out = directory + relative;
        else
            out = directory + "/" + relative;
        return true;
    }

    std::string stripPath(const std::string& path, xPathEncoding) override {
        const std::string::size_type slash = path.find_last_of('/');
        return slash == std::string::npos ? path : path.substr(slash + 1);
    }

    bool pathExists(const std::string& path, xPathEncoding) override {
        struct stat info;
        return !path.empty() && stat(path.c_str(), &info) == 0;
    }

    bool isDirectory(const std::string& path, xPathEncoding encoding) override {
        return pathTraits(path, encoding).directory;
    }

    bool isReadOnly(const std::string& path, xPathEncoding encoding) override {
        return pathTraits(path, encoding).readOnly;
    }

    // A path that cannot be examined yields the default traits. Links are followed, and readOnly
    // reflects the owner's write bit alone.
    PathTraits pathTraits(const std::string& path, xPathEncoding) override {
        PathTraits traits;
        struct stat info;
        if (path.empty() || stat(path.c_str(), &info) != 0) return traits;
        traits.directory = S_ISDIR(info.st_mode);
        traits.readOnly = (info.st_mode & S_IWUSR) == 0;
        return traits;
    }


    bool isPlainFile(const std::string& path, xPathEncoding) override {
        struct stat info;
        return !path.empty() && lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    }

    bool reachedThroughLink(const std::string& path, xPathEncoding) override {
        std::string root = linkFreeRoot_;
        while (root.size() > 1 && root.back() == '/') root.pop_back();
        std::string own = path;
        while (own.size() > 1 && own.back() == '/') own.pop_back();
        if (!root.empty() && own == root) return false;
        Reached at;
        if (!reach(linkFreeRoot_, path, at)) return errno == ELOOP;
        return isLinkIn(at);
    }

    bool deleteFile(const std::string& path, xPathEncoding) override {
        Reached at;
        if (!reach(linkFreeRoot_, path, at)) return false;
        struct stat info;
        if (fstatat(at.folder, at.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
        if (S_ISLNK(info.st_mode)) {
            errno = ELOOP;
            return false;
        }
        if (S_ISDIR(info.st_mode)) {
            errno = EISDIR;
            return false;
        }
        return unlinkat(at.folder, at.name.c_str(), 0) == 0;
    }

    bool replaceFile(const std::string& from, const std::string& to, xPathEncoding, bool* transient) override {
        // Nothing holds a POSIX file against a rename.
        if (transient) *transient = false;
        Reached source, target;
        if (!reach(linkFreeRoot_, from, source) || !reach(linkFreeRoot_, to, target) || isMovedLink(source))
            return false;
        // A link at `to` is replaced itself: rename never follows one.
        return renameat(source.folder, source.name.c_str(), target.folder, target.name.c_str()) == 0;
    }

    bool renameFile(const std::string& from, const std::string& to, xPathEncoding) override {
        Reached source, target;
        if (!reach(linkFreeRoot_, from, source) || !reach(linkFreeRoot_, to, target) || isMovedLink(source))
            return false;
        if (renameat2(source.folder, source.name.c_str(), target.folder, target.name.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno != EINVAL && errno != ENOSYS) return false;
        // A file system without the flag: the second name made exclusively
        // (a link fails where a file is), then the first one removed.
        if (linkat(source.folder, source.name.c_str(), target.folder, target.name.c_str(), 0) != 0) return false;
        return unlinkat(source.folder, source.name.c_str(), 0) == 0;
    }

    // Returns bare names in the order the directory yields them, unsorted. Case is ignored, so
    // ".LOG" finds "a.log"; an empty suffix accepts every regular file.
    std::vector<std::string> fileNamesEndingWith(const std::string& folder, const std::string& suffix,
                                                 xPathEncoding) override {
        std::vector<std::string> names;
        DIR* listing = folder.empty() ? nullptr : opendir(folder.c_str());
        if (!listing) return names;
        while (const dirent* entry = readdir(listing)) {
            const std::size_t length = std::strlen(entry->d_name);
            // The length test must come first: for a name shorter than the suffix the subtraction
            // would wrap around.
            if (length < suffix.size() ||
                strncasecmp(entry->d_name + (length - suffix.size()), suffix.c_str(), suffix.size()) != 0)
                continue;
            // The entry itself, not what a link names.
            struct stat info;
            if (fstatat(dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
                continue;
            names.emplace_back(entry->d_name, length);
        }
        closedir(listing);
        return names;
    }

    std::unique_ptr<xWritableFile> createNewFile(const std::string& path, xPathEncoding) override {
        Reached at;
        if (!reach(linkFreeRoot_, path, at)) return nullptr;
        const int file = openat(at.folder, at.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (file < 0) return nullptr;
        return std::make_unique<PosixWritableFile>(file);
    }

    std::unique_ptr<xFileLock> lockFile(const std::string& path, xPathEncoding, uint32_t milliseconds,
                                        bool* busy) override {
        if (busy) *busy = false;
        const uint64_t deadline = steadyMilliseconds() + milliseconds;
        for (;;) {
            // A link is never followed: the lock is removed with its claim.
            Reached at;
            if (!reach(linkFreeRoot_, path, at)) return nullptr;
            const int file = openat(at.folder, at.name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
            if (file < 0) return nullptr;
            if (flock(file, LOCK_EX | LOCK_NB) == 0) {
                // A claim on a file that its holder removed before letting go.
                if (isFileAt(file, path)) return std::make_unique<PosixFileLock>(file, path);
                ::close(file);
                continue;
            }
            const int error = errno;
            ::close(file);
            if ((error != EWOULDBLOCK && error != EINTR) || !xRetryPolicy::pauseForLock(*this, deadline)) {
                if (busy) *busy = error == EWOULDBLOCK;
                return nullptr;
            }
        }
    }

    std::FILE* openFile(const std::string& path, const char* mode, xPathEncoding) override {
        if (mode[0] != 'r') {
            // Written, truncated or made: never through a link.
            Reached at;
            if (!reach(linkFreeRoot_, path, at)) return nullptr;
            const int file = openat(at.folder, at.name.c_str(), writeFlagsOf(mode), 0666);
            if (file < 0) return nullptr;
            std::string streamMode(mode);
            streamMode.erase(std::remove(streamMode.begin(), streamMode.end(), 'x'), streamMode.end());
            std::FILE* stream = fdopen(file, streamMode.c_str());
            if (!stream) ::close(file);
            return stream;
        }
        // Opening a FIFO for reading waits for a writer, and reading a FIFO
        // or a device may wait for ever: the open does not wait, and the
        // opened file itself must be a regular one.
        const int file = open(path.c_str(), (std::strchr(mode, '+') ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
        if (file < 0) return nullptr;
        struct stat info;
        const int flags = fcntl(file, F_GETFL);
        if (fstat(file, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
            fcntl(file, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            ::close(file);
            return nullptr;
        }
        std::FILE* stream = fdopen(file, mode);
        if (!stream) ::close(file);
        return stream;
    }

    std::filesystem::path nativePath(const std::string& path, xPathEncoding, bool& ok) override {
        ok = true;
        return std::filesystem::path(path);
    }

    uint32_t startProcess(const std::string&, const std::string&) override { return 0; }

    bool commandLineFits(const std::string&) override { return true; }

    void waitForProcessExit(uint32_t, uint32_t) override {}

    void showErrorBox(const std::string&, const std::string&) override {}
};

}  // namespace

// Built on the first call and kept until the program ends; callers share it and must not delete
// it.
xPlatform& defaultPlatform() {
    static PosixPlatform platform;
    return platform;
}
