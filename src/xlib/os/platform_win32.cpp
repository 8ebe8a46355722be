#include "os/platform.h"

#include <windows.h>
#include <io.h>
#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "os/progress_window_win32.h"
#include "os/win32_code_pages.h"
#include "os/win32_path_rules.h"
#include "os/win32_system_library.h"

namespace {

// CreateProcess refuses command lines above 32767 UTF-16 units.
constexpr int kMaxCommandLineUnits = 32767;
// No path the system handles is longer.
constexpr std::size_t kLongestPathUnits = 32768;
// How often a lock held by another is tried again.
constexpr uint32_t kLockPollMilliseconds = 50;
// ERROR_DISK_QUOTA_EXCEEDED, which mingw-w64's headers lack.
constexpr DWORD kDiskQuotaExceeded = 1295;
// WriteFile counts in DWORD; hand it at most this much at once.
constexpr std::size_t kWriteChunk = std::size_t(1) << 30;

// The bytes of `path` in a zero-filled buffer of MAX_PATH bytes.
struct PathBuffer {
    char bytes[MAX_PATH + 1] = {};
    explicit PathBuffer(const std::string& path) {
        std::memcpy(bytes, path.data(), std::min(path.size(), std::size_t(MAX_PATH - 1)));
    }
};

// The wide name of a path; empty when it does not convert. ANSI paths are
// converted as the "A" interfaces convert them; GBK paths must be valid GBK.
std::wstring widePath(const std::string& path, xPathEncoding encoding) {
    bool ok = false;
    const std::wstring wide = encoding == xPathEncoding::Gbk
                                  ? widenBytes(kCodePageGbk, MB_ERR_INVALID_CHARS, path, ok)
                                  : widenBytes(CP_ACP, MB_PRECOMPOSED, path, ok);
    return ok ? wide : std::wstring();
}

// GetFullPathNameW of `path`; empty when the system gives none.
std::wstring fullPathOf(const std::wstring& path) {
    std::wstring full(path.size() + MAX_PATH, L'\0');
    for (int tries = 0; tries < 2; ++tries) {
        const DWORD length = GetFullPathNameW(path.c_str(), DWORD(full.size()), full.data(), nullptr);
        if (length == 0) return std::wstring();
        if (length < full.size()) return full.substr(0, length);
        full.assign(length, L'\0');  // the size it needs, with its end
    }
    return std::wstring();
}

UINT codePageOf(xPathEncoding encoding) { return encoding == xPathEncoding::Gbk ? kCodePageGbk : CP_ACP; }

// Whether `name` ends with `suffix`, compared as the file system compares
// names (without regard to case).
bool endsWithName(const std::wstring& name, const std::wstring& suffix) {
    if (suffix.size() > name.size()) return false;
    if (suffix.empty()) return true;
    return CompareStringOrdinal(name.data() + (name.size() - suffix.size()), int(suffix.size()), suffix.data(),
                                int(suffix.size()), TRUE) == CSTR_EQUAL;
}

// The system's text for an error code, in one line, as GBK bytes.
std::string systemErrorText(DWORD code) {
    wchar_t buffer[512];
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                            FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                        nullptr, code, 0, buffer, DWORD(std::size(buffer)), nullptr);
    std::wstring wide(buffer, length);
    for (wchar_t& c : wide)
        if (c == L'\r' || c == L'\n' || c == L'\t') c = L' ';
    while (!wide.empty() && wide.back() == L' ') wide.pop_back();
    std::string text;
    narrowWide(kCodePageGbk, wide, text, false);
    return text;
}

// The path the system finds for what `path` opens (links followed), or
// empty; `flags` FILE_FLAG_BACKUP_SEMANTICS opens a folder.
std::wstring finalPathOf(const std::wstring& path, DWORD flags) {
    HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::wstring();
    wchar_t buffer[MAX_PATH * 4];
    const DWORD length = GetFinalPathNameByHandleW(file, buffer, DWORD(std::size(buffer)), FILE_NAME_NORMALIZED);
    CloseHandle(file);
    if (length == 0 || length >= std::size(buffer)) return std::wstring();
    return std::wstring(buffer, length);
}

// Whether the file `name` in `folder` (ended by a separator) is that file
// itself, not one reached through a link. Wine shows a POSIX symbolic link
// as a plain file, and deletes the file it names: the file it opens tells
// its own path, which must be `folderFinal` (the folder's own, finalPathOf)
// followed by the name. A link to a file of the same name elsewhere has the
// name but not the folder.
bool isOwnFile(const std::wstring& folder, const std::wstring& folderFinal, const std::wstring& name) {
    const std::wstring final = finalPathOf(folder + name, FILE_ATTRIBUTE_NORMAL);
    if (final.empty() || folderFinal.empty()) return false;
    std::wstring expected = folderFinal;
    if (expected.back() != L'\\') expected += L'\\';
    expected += name;
    return final.size() == expected.size() && endsWithName(final, expected);
}

// Whether the open `file` is a plain disk file whose final path is
// `folderFinal` (a folder's own, finalPathOf) followed by `name`: no
// reparse point, folder or device, and not a file elsewhere that a link
// Wine shows as a plain file led to.
bool isOwnHandle(HANDLE file, const std::wstring& folderFinal, const std::wstring& name) {
    BY_HANDLE_FILE_INFORMATION info;
    if (folderFinal.empty() || GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)))
        return false;
    wchar_t buffer[MAX_PATH * 4];
    const DWORD length = GetFinalPathNameByHandleW(file, buffer, DWORD(std::size(buffer)), FILE_NAME_NORMALIZED);
    if (length == 0 || length >= std::size(buffer)) return false;
    const std::wstring final(buffer, length);
    std::wstring expected = folderFinal;
    if (expected.back() != L'\\') expected += L'\\';
    expected += name;
    return final.size() == expected.size() && endsWithName(final, expected);
}

// Whether the file at the wide `path` is that file itself (isPlainFile).
bool isPlainFileAt(const std::wstring& path) {
    const std::wstring::size_type slash = path.find_last_of(L"\\/");
    const std::wstring folder = slash == std::wstring::npos ? std::wstring(L".\\") : path.substr(0, slash + 1);
    const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    if (name.empty()) return false;
    // The link itself is opened, never what it names.
    HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool own = isOwnHandle(file, finalPathOf(folder, FILE_FLAG_BACKUP_SEMANTICS), name);
    CloseHandle(file);
    return own;
}

// ERROR_STOPPED_ON_SYMLINK: a path refused because it reaches its file
// through a link (xSystemError::link).
constexpr DWORD kStoppedOnLink = 681;

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The full path of `path` (fullPathOf) without separators at its end
// (a root keeps its own), or empty.
std::wstring fullPathWithoutEndSeparator(const std::wstring& path) {
    std::wstring full = fullPathOf(path);
    while (full.size() > 3 && isSeparator(full.back())) full.pop_back();
    return full;
}

// The final path of an open file or folder, links resolved, or empty.
std::wstring finalPathOfHandle(HANDLE file) {
    std::wstring final(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(file, final.data(), DWORD(final.size()), FILE_NAME_NORMALIZED);
        if (length == 0 || length >= kLongestPathUnits) return std::wstring();
        if (length < final.size()) {
            final.resize(length);
            return final;
        }
        final.resize(length + 1);
    }
}

// The long spelling of a path that is there (8.3 elements spelt out).
std::wstring longPathOf(const std::wstring& path) {
    std::wstring spelt(path.size() + MAX_PATH, L'\0');
    const DWORD length = GetLongPathNameW(path.c_str(), spelt.data(), DWORD(spelt.size()));
    if (length == 0 || length >= spelt.size()) return path;
    spelt.resize(length);
    return spelt;
}

// The part of the full path `full` after the full path `root` (starting
// with its separator); false when `full` is not strictly below `root`.
bool partBelow(const std::wstring& root, const std::wstring& full, std::wstring& part) {
    if (root.empty() || full.size() <= root.size() ||
        CompareStringOrdinal(full.data(), int(root.size()), root.data(), int(root.size()), TRUE) != CSTR_EQUAL)
        return false;
    const std::size_t at = isSeparator(root.back()) ? root.size() - 1 : root.size();
    if (!isSeparator(full[at])) return false;
    part = full.substr(at);
    return true;
}

// `part` with the trailing dots and blanks of each element dropped, as the
// system drops them when it opens a path.
std::wstring withoutTrailingDotsAndBlanks(const std::wstring& part) {
    std::wstring out;
    for (std::size_t i = 0; i <= part.size(); ++i) {
        if (i < part.size() && !isSeparator(part[i])) {
            out += part[i];
            continue;
        }
        while (!out.empty() && (out.back() == L'.' || out.back() == L' ')) out.pop_back();
        if (i < part.size()) out += L'\\';
    }
    return out;
}

bool sameFinalPath(const std::wstring& a, const std::wstring& b) {
    return !a.empty() && a.size() == b.size() && endsWithName(a, b);
}

// `text` with its letters in capitals, as the file system compares names.
std::wstring capitals(const std::wstring& text) {
    std::wstring upper(text.size(), L'\0');
    if (text.empty() || LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.data(), int(text.size()),
                                      upper.data(), int(upper.size()), nullptr, nullptr, 0) != int(text.size()))
        return text;
    return upper;
}

// The folder above the full path `full`, or empty at a root.
std::wstring folderAbove(const std::wstring& full) {
    const std::wstring::size_type slash = full.find_last_of(L"\\/");
    if (slash == std::wstring::npos || slash + 1 >= full.size()) return std::wstring();
    return full.substr(0, slash == 2 && full[1] == L':' ? 3 : slash);
}

// What is at a full path, looked at without following a link.
enum class Entry { Missing, Own, Link, Unknown };

DWORD attributesOf(const std::string& path, xPathEncoding encoding) {
    const std::wstring wide = widePath(path, encoding);
    return wide.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wide.c_str());
}

class Win32WritableFile : public xWritableFile {
public:
    explicit Win32WritableFile(HANDLE file) : file_(file) {}
    ~Win32WritableFile() override { close(); }

    bool write(const void* data, std::size_t size) override {
        const char* bytes = static_cast<const char*>(data);
        while (size > 0) {
            if (file_ == INVALID_HANDLE_VALUE) return false;
            const DWORD chunk = DWORD(std::min(size, kWriteChunk));
            DWORD written = 0;
            if (!WriteFile(file_, bytes, chunk, &written, nullptr) || written == 0) return false;
            bytes += written;
            size -= written;
        }
        return true;
    }

    int64_t size() override {
        LARGE_INTEGER length;
        if (file_ == INVALID_HANDLE_VALUE || !GetFileSizeEx(file_, &length)) return -1;
        return int64_t(length.QuadPart);
    }

    bool sync() override { return file_ != INVALID_HANDLE_VALUE && FlushFileBuffers(file_) != 0; }

    bool close() override {
        if (file_ == INVALID_HANDLE_VALUE) return false;
        const bool closed = CloseHandle(file_) != 0;
        file_ = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE file_;
};

class Win32FileLock : public xFileLock {
public:
    explicit Win32FileLock(HANDLE file) : file_(file) {}
    ~Win32FileLock() override { CloseHandle(file_); }

private:
    HANDLE file_;
};

class Win32Platform : public xPlatform {
public:
    bool moduleFileName(std::string& out) override {
        // Asked in UTF-16: the ANSI answer turns a character the code page
        // cannot spell into '?', a path to another folder or none.
        std::wstring wide(MAX_PATH, L'\0');
        for (;;) {
            const DWORD length = GetModuleFileNameW(nullptr, wide.data(), DWORD(wide.size()));
            if (length == 0) return false;
            // A result that fills the whole buffer means the path was cut.
            if (length < wide.size()) {
                wide.resize(length);
                break;
            }
            if (wide.size() >= kLongestPathUnits) return false;
            wide.resize(wide.size() * 4);
        }
        if (narrowWide(kCodePageGbk, wide, out)) return true;
        narrowWide(kCodePageGbk, wide, out, false);
        return false;
    }

    std::string commandLine() override {
        const char* line = GetCommandLineA();
        return line ? line : "";
    }

    uint32_t currentProcessId() override { return GetProcessId(GetCurrentProcess()); }

    xLocalTime localTime() override {
        SYSTEMTIME now;
        GetLocalTime(&now);
        xLocalTime time;
        time.year = now.wYear;
        time.month = now.wMonth;
        time.day = now.wDay;
        time.hour = now.wHour;
        time.minute = now.wMinute;
        time.second = now.wSecond;
        return time;
    }

    xSystemError lastSystemError() override {
        xSystemError error;
        error.code = GetLastError();
        if (error.code == 0) return error;
        error.diskFull = error.code == ERROR_DISK_FULL || error.code == ERROR_HANDLE_DISK_FULL ||
                         error.code == kDiskQuotaExceeded;
        error.link = error.code == kStoppedOnLink;
        error.text = systemErrorText(error.code);
        // Asking does not change the answer.
        SetLastError(error.code);
        return error;
    }


    bool removeFileSpec(std::string& path, xPathEncoding encoding) override {
        if (path.size() >= MAX_PATH) return false;
        char buffer[MAX_PATH + 1] = {};
        std::memcpy(buffer, path.data(), path.size());
        if (!shellRemoveFileSpec(buffer, codePageOf(encoding))) return false;
        path = buffer;
        return true;
    }

    bool combinePath(std::string& out, const std::string& directory, const std::string& relative,
                     xPathEncoding encoding) override {
        char buffer[MAX_PATH + 1] = {};
        if (!shellCombinePath(buffer, directory.c_str(), relative.c_str(), codePageOf(encoding))) return false;
        out = buffer;
        return true;
    }

    std::string nameKey(const std::string& path, xPathEncoding encoding) override {
        // Bytes that are no path in the encoding name no file the system
        // finds; they keep a key of their own.
        const std::wstring wide = widePath(path, encoding);
        if (wide.empty()) return "bytes:" + xPlatform::nameKey(path, encoding);
        // The path as the system reads it before it looks for the file: the
        // ends of its elements (trailing dots and blanks), "." and "..",
        // separators; a relative path below the current folder.
        std::wstring full = fullPathOf(wide);
        if (full.empty()) full = wide;
        std::wstring upper(full.size(), L'\0');
        if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, full.data(), int(full.size()), upper.data(),
                          int(upper.size()), nullptr, nullptr, 0) != int(full.size()))
            upper = full;
        return std::string(reinterpret_cast<const char*>(upper.data()), upper.size() * sizeof(wchar_t));
    }

    std::string stripPath(const std::string& path, xPathEncoding encoding) override {
        PathBuffer buffer(path);
        shellStripPath(buffer.bytes, codePageOf(encoding));
        return buffer.bytes;
    }

    bool pathExists(const std::string& path, xPathEncoding encoding) override {
        if (encoding == xPathEncoding::Gbk) return attributesOf(path, encoding) != INVALID_FILE_ATTRIBUTES;
        PathBuffer buffer(path);
        return shellPathExists(buffer.bytes);
    }

    bool isDirectory(const std::string& path, xPathEncoding encoding) override {
        return pathTraits(path, encoding).directory;
    }

    bool isReadOnly(const std::string& path, xPathEncoding encoding) override {
        return pathTraits(path, encoding).readOnly;
    }

    PathTraits pathTraits(const std::string& path, xPathEncoding encoding) override {
        PathTraits traits;
        const DWORD attributes = attributesOf(path, encoding);
        if (attributes == INVALID_FILE_ATTRIBUTES) return traits;
        traits.directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        traits.readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
        return traits;
    }

    void setLinkFreeRoot(const std::string& root, xPathEncoding encoding) override {
        xPlatform::setLinkFreeRoot(root, encoding);
        const std::wstring wide = root.empty() ? std::wstring() : widePath(root, encoding);
        rootFull_ = wide.empty() ? std::wstring() : fullPathWithoutEndSeparator(wide);
        rootFinal_.clear();
        linkFreeFolders_.clear();
    }

    bool reachedThroughLink(const std::string& path, xPathEncoding encoding) override {
        const std::wstring wide = widePath(path, encoding);
        const std::wstring full = wide.empty() ? std::wstring() : fullPathWithoutEndSeparator(wide);
        return !full.empty() && linkOnWay(full);
    }

    bool isPlainFile(const std::string& path, xPathEncoding encoding) override {
        const std::wstring wide = widePath(path, encoding);
        return !wide.empty() && isPlainFileAt(wide);
    }

    bool deleteFile(const std::string& path, xPathEncoding encoding) override {
        const std::wstring full = fullOf(path, encoding);
        if (full.empty()) return false;
        // The file itself is opened, never what a link names, checked, and
        // deleted through the very handle that was checked.
        HANDLE file = CreateFileW(full.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        if (GetFileType(file) != FILE_TYPE_DISK || !isOwnEntry(file, full)) {
            CloseHandle(file);
            SetLastError(kStoppedOnLink);
            return false;
        }
        FILE_DISPOSITION_INFO disposition = {TRUE};
        const bool deleted =
            SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
        const DWORD error = GetLastError();
        CloseHandle(file);
        if (!deleted) SetLastError(error);
        return deleted;
    }

    bool replaceFile(const std::string& from, const std::string& to, xPathEncoding encoding,
                     bool* transient) override {
        if (transient) *transient = false;
        const std::wstring wideFrom = fullOf(from, encoding), wideTo = fullOf(to, encoding);
        if (wideFrom.empty() || wideTo.empty()) return false;
        // A link at `to` is replaced itself: the move does not follow it.
        if (movedThroughLink(wideFrom) || (!sameFolder(wideFrom, wideTo) && folderThroughLink(wideTo))) return false;
        if (MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        const DWORD error = GetLastError();
        if (transient)
            *transient = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
                         (error == ERROR_ACCESS_DENIED && !isDirectory(to, encoding));
        // The move's error, not the look at the target's attributes.
        SetLastError(error);
        return false;
    }

    bool renameFile(const std::string& from, const std::string& to, xPathEncoding encoding) override {
        const std::wstring wideFrom = fullOf(from, encoding), wideTo = fullOf(to, encoding);
        if (wideFrom.empty() || wideTo.empty()) return false;
        if (movedThroughLink(wideFrom) || (!sameFolder(wideFrom, wideTo) && folderThroughLink(wideTo))) return false;
        return MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
    }

    std::vector<std::string> fileNamesEndingWith(const std::string& folder, const std::string& suffix,
                                                 xPathEncoding encoding) override {
        std::vector<std::string> names;
        std::wstring prefix = widePath(folder, encoding);
        bool ok = false;
        const std::wstring wideSuffix = widenBytes(codePageOf(encoding), MB_ERR_INVALID_CHARS, suffix, ok);
        if (prefix.empty() || !ok || wideSuffix.find_first_of(L"*?") != std::wstring::npos) return names;
        if (prefix.back() != L'\\' && prefix.back() != L'/') prefix += L'\\';
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((prefix + L'*' + wideSuffix).c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return names;
        const std::wstring folderFinal = finalPathOf(prefix, FILE_FLAG_BACKUP_SEMANTICS);
        do {
            // A link to a file or folder is a reparse point: never listed,
            // so never followed or deleted through.
            if (found.dwFileAttributes &
                (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
                continue;
            // The pattern also matches a file's short 8.3 name: the long
            // name must end with the suffix itself.
            const std::wstring name(found.cFileName);
            std::string bytes;
            if (endsWithName(name, wideSuffix) && isOwnFile(prefix, folderFinal, name) &&
                narrowWide(codePageOf(encoding), name, bytes))
                names.push_back(bytes);
        } while (FindNextFileW(search, &found));
        FindClose(search);
        return names;
    }

    std::unique_ptr<xWritableFile> createNewFile(const std::string& path, xPathEncoding encoding) override {
        const std::wstring wide = widePath(path, encoding);
        if (wide.empty()) {
            SetLastError(ERROR_INVALID_NAME);
            return nullptr;
        }
        if (folderThroughLink(fullPathWithoutEndSeparator(wide))) return nullptr;
        HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return nullptr;
        return std::make_unique<Win32WritableFile>(file);
    }

    std::unique_ptr<xFileLock> lockFile(const std::string& path, xPathEncoding encoding, uint32_t milliseconds,
                                        bool* busy) override {
        if (busy) *busy = false;
        const std::wstring wide = widePath(path, encoding);
        if (wide.empty() || folderThroughLink(fullPathWithoutEndSeparator(wide))) return nullptr;
        const uint64_t deadline = steadyMilliseconds() + milliseconds;
        for (;;) {
            // The lock is deleted with its last handle: a link at the path
            // would take the file it names with it. A link is refused before
            // the open, and the open itself follows none.
            SetLastError(ERROR_SUCCESS);
            if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES && !isPlainFileAt(wide)) {
                // The holder's own lock is plain; only one opened without
                // delete sharing cannot be looked at.
                if (GetLastError() != ERROR_SHARING_VIOLATION) {
                    SetLastError(ERROR_CANT_ACCESS_FILE);
                    return nullptr;
                }
            }
            // Shared with nobody, and gone with the last handle: a holder
            // that dies leaves neither the claim nor the file behind.
            HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr);
            if (file != INVALID_HANDLE_VALUE) return std::make_unique<Win32FileLock>(file);
            // Only another holder's open handle is waited for.
            if (GetLastError() != ERROR_SHARING_VIOLATION) return nullptr;
            if (steadyMilliseconds() >= deadline) {
                if (busy) *busy = true;
                return nullptr;
            }
            sleepMilliseconds(kLockPollMilliseconds);
        }
    }

    std::FILE* openFile(const std::string& path, const char* mode, xPathEncoding encoding) override {
        const std::wstring wide = widePath(path, encoding);
        if (wide.empty()) return nullptr;
        // Written, truncated or made: never through a link.
        if (mode[0] != 'r') {
            const std::wstring full = fullPathWithoutEndSeparator(wide);
            if (folderThroughLink(full)) return nullptr;
            if (std::strchr(mode, 'x') == nullptr && linkOnWay(full)) {
                SetLastError(kStoppedOnLink);
                return nullptr;
            }
        }
        if (std::strcmp(mode, "wbx") == 0) {
            // The C runtime has no exclusive mode: the file is made here.
            HANDLE made = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
            if (made == INVALID_HANDLE_VALUE) return nullptr;
            const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(made), _O_BINARY | _O_WRONLY);
            if (descriptor < 0) {
                CloseHandle(made);
                return nullptr;
            }
            std::FILE* file = _fdopen(descriptor, "wb");
            if (!file) _close(descriptor);
            return file;
        }
        const std::wstring wideMode(mode, mode + std::strlen(mode));
        std::FILE* file = _wfopen(wide.c_str(), wideMode.c_str());
        // Reading a device (CON, a pipe, ...) may wait for ever: only a file
        // on a disk is read.
        if (file && mode[0] == 'r' &&
            GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)))) != FILE_TYPE_DISK) {
            std::fclose(file);
            return nullptr;
        }
        return file;
    }

    std::filesystem::path nativePath(const std::string& path, xPathEncoding encoding, bool& ok) override {
        if (encoding == xPathEncoding::Gbk) {
            if (!IsValidCodePage(kCodePageGbk))
                throw std::runtime_error("locale::facet::_S_create_c_locale name not valid");
            return std::filesystem::path(widenBytes(kCodePageGbk, MB_ERR_INVALID_CHARS, path, ok));
        }
        return std::filesystem::path(widenBytes(CP_ACP, MB_PRECOMPOSED, path, ok));
    }

    uint32_t startProcess(const std::string& executable, const std::string& commandLine) override {
        if (!commandLineFits(commandLine)) return 0;
        // The executable's path is GBK, like every path of the launcher,
        // also where the ANSI code page is another; the rest of the command
        // line is the caller's text, in the ANSI code page, as the "A"
        // interface would read it.
        bool ok = false;
        const std::wstring wideExecutable = widenBytes(kCodePageGbk, MB_ERR_INVALID_CHARS, executable, ok);
        if (!ok || wideExecutable.empty()) return 0;
        const bool leadsWithExecutable = commandLine.compare(0, executable.size(), executable) == 0;
        std::wstring line = leadsWithExecutable ? wideExecutable : std::wstring();
        line += widenBytes(CP_ACP, 0, commandLine.substr(leadsWithExecutable ? executable.size() : 0), ok);
        STARTUPINFOW startup;
        std::memset(&startup, 0, sizeof startup);
        startup.cb = sizeof(STARTUPINFOW);
        PROCESS_INFORMATION process;
        std::memset(&process, 0, sizeof process);
        // Wine now and then loses a new process during its start-up, before
        // any of its code has run, and reports ERROR_INTERNAL_ERROR: such a
        // start is made again, a few times.
        for (int attempt = 1;; ++attempt) {
            if (CreateProcessW(wideExecutable.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process))
                break;
            if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == 3) return 0;
            Sleep(200);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return process.dwProcessId;
    }

    bool commandLineFits(const std::string& commandLine) override {
        const int units = MultiByteToWideChar(CP_ACP, 0, commandLine.c_str(), -1, nullptr, 0);
        return units > 0 && units <= kMaxCommandLineUnits;
    }

    void waitForProcessExit(uint32_t processId, uint32_t milliseconds) override {
        HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
        if (!process) return;
        WaitForSingleObject(process, milliseconds);
        CloseHandle(process);
    }

    // USER32 is loaded only when a box is shown: imported, it costs every
    // start the time to load it and the window system behind it.
    void showErrorBox(const std::string& text, const std::string& caption) override {
        using MessageBoxFunction = int(WINAPI*)(HWND, LPCSTR, LPCSTR, UINT);
        const auto messageBox = systemFunction<MessageBoxFunction>(loadSystemLibrary(L"user32.dll"), "MessageBoxA");
        if (messageBox) messageBox(nullptr, text.c_str(), caption.c_str(), MB_ICONERROR);
    }

    std::unique_ptr<xApplyProgress> progressWindow(const std::string& title, const std::string& text,
                                                   uint32_t delayMilliseconds) override {
        return openProgressWindow(title, text, delayMilliseconds);
    }

private:
    // The link-free root as a full path, and its final path once known.
    std::wstring rootFull_;
    std::wstring rootFinal_;
    // The folders below the root that were found reached through no link,
    // by their full path in capitals: a run that writes a thousand files in
    // one folder looks at the folder once. (A check and the call after it
    // are two steps on Windows either way.)
    std::set<std::wstring> linkFreeFolders_;

    // The final path that what is at the full path `spelt` has when no link
    // leads to it: below the root, the root's final path and the part below
    // it; elsewhere the final path of its folder and its name. Empty when
    // that cannot be told.
    std::wstring expectedFinalOf(const std::wstring& spelt) {
        std::wstring part;
        if (partBelow(rootFull_, spelt, part)) {
            if (rootFinal_.empty()) rootFinal_ = finalPathOf(rootFull_, FILE_FLAG_BACKUP_SEMANTICS);
            if (rootFinal_.empty()) return std::wstring();
            std::wstring expected = rootFinal_;
            if (isSeparator(expected.back())) expected.pop_back();
            return expected + withoutTrailingDotsAndBlanks(part);
        }
        const std::wstring folder = folderAbove(spelt);
        if (folder.empty()) return std::wstring();
        std::wstring expected = finalPathOf(folder + L'\\', FILE_FLAG_BACKUP_SEMANTICS);
        if (expected.empty()) return expected;
        if (!isSeparator(expected.back())) expected += L'\\';
        return expected + spelt.substr(folder.size() + (isSeparator(spelt[folder.size()]) ? 1 : 0));
    }

    // Whether the open `file` is what its path names itself: no reparse
    // point, and its final path the one expected for `full`.
    bool isOwnEntry(HANDLE file, const std::wstring& full) {
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(file, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return false;
        const std::wstring final = finalPathOfHandle(file);
        if (sameFinalPath(final, expectedFinalOf(full))) return true;
        // Short (8.3) elements are compared in their long spelling, looked
        // up only then: the look-up reads the folders on the way.
        const std::wstring spelt = longPathOf(full);
        return spelt != full && sameFinalPath(final, expectedFinalOf(spelt));
    }

    Entry entryAt(const std::wstring& full) {
        HANDLE file = CreateFileW(full.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Entry::Missing : Entry::Unknown;
        }
        // A device (NUL, CON) is no link, and has no final path.
        const Entry entry = GetFileType(file) != FILE_TYPE_DISK ? Entry::Unknown
                            : isOwnEntry(file, full)            ? Entry::Own
                                                                : Entry::Link;
        CloseHandle(file);
        return entry;
    }

    // reachedThroughLink for a full path: what is at it, or else at its
    // nearest folder below the root that is there.
    bool linkOnWay(std::wstring full) {
        // The root itself, and what is above it, are the player's.
        if (sameFinalPath(full, rootFull_)) return false;
        for (;;) {
            const Entry entry = entryAt(full);
            if (entry != Entry::Missing) return entry == Entry::Link;
            std::wstring part;
            if (!partBelow(rootFull_, full, part)) return false;
            full = folderAbove(full);
            if (full.empty() || !partBelow(rootFull_, full, part)) return false;
        }
    }

    // Whether the folder of `full` is reached through a link below the
    // root; sets the refusal's error.
    bool folderThroughLink(const std::wstring& full) {
        std::wstring part;
        const std::wstring folder = folderAbove(full);
        if (folder.empty() || !partBelow(rootFull_, folder, part)) return false;
        const std::wstring key = capitals(folder);
        if (linkFreeFolders_.count(key)) return false;
        if (entryAt(folder) == Entry::Own) {
            linkFreeFolders_.insert(key);
            return false;
        }
        if (!linkOnWay(folder)) return false;
        SetLastError(kStoppedOnLink);
        return true;
    }

    // Whether the file to be moved is reached through a link, itself one
    // included: Wine moves the file a POSIX symbolic link names, not the
    // link. Sets the refusal's error.
    bool movedThroughLink(const std::wstring& full) {
        if (!linkOnWay(full)) return false;
        SetLastError(kStoppedOnLink);
        return true;
    }

    // Whether the full paths `a` and `b` name files of one folder: once the
    // file at `a` is found reached through no link, so is the folder of `b`.
    static bool sameFolder(const std::wstring& a, const std::wstring& b) {
        const std::wstring folder = folderAbove(a);
        return !folder.empty() && folder.size() == folderAbove(b).size() && endsWithName(folderAbove(b), folder);
    }

    // The full path of a path the project acts on, or empty (the error set).
    std::wstring fullOf(const std::string& path, xPathEncoding encoding) {
        const std::wstring wide = widePath(path, encoding);
        const std::wstring full = wide.empty() ? std::wstring() : fullPathWithoutEndSeparator(wide);
        if (full.empty()) SetLastError(ERROR_INVALID_NAME);
        return full;
    }
};

}  // namespace

xPlatform& defaultPlatform() {
    static Win32Platform platform;
    return platform;
}
