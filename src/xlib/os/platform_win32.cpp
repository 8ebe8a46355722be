#include "os/platform.h"

#include <windows.h>
#include <io.h>
#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "os/gbk_names.h"
#include "os/progress_window_win32.h"
#include "os/retry_policy.h"
#include "os/win32_code_pages.h"
#include "os/win32_path_rules.h"
#include "os/win32_system_library.h"

namespace {

// CreateProcess refuses command lines above 32767 UTF-16 units.
constexpr int kMaxCommandLineUnits = 32767;
// No path the system handles is longer.
constexpr std::size_t kLongestPathUnits = 32768;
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

// Paths longer than this go to the system in their long form (\\?\):
// CreateDirectoryW leaves 12 units of MAX_PATH for a file's 8.3 name, and
// the other file calls take no more without it.
constexpr std::size_t kPlainPathUnits = MAX_PATH - 12;

// The full path of `path` (GetFullPathNameW: "." and "..", '/', trailing
// dots and blanks resolved as the system resolves them); empty on failure.
std::wstring fullPathOf(const std::wstring& path) {
    std::wstring full(path.size() + MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFullPathNameW(path.c_str(), DWORD(full.size()), full.data(), nullptr);
        if (length == 0) return std::wstring();
        if (length < full.size()) {
            full.resize(length);
            return full;
        }
        full.resize(length + 1);
    }
}

bool isLongForm(const std::wstring& path) { return path.compare(0, 4, L"\\\\?\\") == 0; }

// The form of a wide path that the file calls take at any length: as it is
// up to kPlainPathUnits, else "\\?\" (network paths "\\?\UNC\") and the
// full path, normalised first, since the long form skips the system's own
// normalisation. Empty when the full path cannot be had.
std::wstring systemForm(const std::wstring& path) {
    if (path.size() <= kPlainPathUnits || isLongForm(path)) return path;
    const std::wstring full = fullPathOf(path);
    if (full.empty() || isLongForm(full)) return full;
    // "\\.\" device paths are left as they are.
    if (full.compare(0, 4, L"\\\\.\\") == 0) return full;
    if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// A wide path without its long-form prefix, as a person or a process
// start names it.
std::wstring plainForm(const std::wstring& path) {
    if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\\\" + path.substr(8);
    if (isLongForm(path)) return path.substr(4);
    return path;
}

// The wide spelling of a path's bytes; empty when they do not convert.
// ANSI paths are converted as the "A" interfaces convert them; GBK paths
// must be valid GBK.
std::wstring wideText(const std::string& path, xPathEncoding encoding) {
    bool ok = false;
    const std::wstring wide = encoding == xPathEncoding::Gbk
                                  ? widenBytes(kCodePageGbk, MB_ERR_INVALID_CHARS, path, ok)
                                  : widenBytes(CP_ACP, MB_PRECOMPOSED, path, ok);
    return ok ? wide : std::wstring();
}

// The wide name of a path as the file calls take it (systemForm); empty
// when it does not convert.
std::wstring widePath(const std::string& path, xPathEncoding encoding) {
    const std::wstring wide = wideText(path, encoding);
    return wide.empty() ? wide : systemForm(wide);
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

// Whether an error says that another program holds the file for a moment:
// opened without sharing what the call needs, or a range of it locked.
bool passingHold(DWORD code) { return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION; }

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
    // What GBK cannot spell is escaped, never shown as '?'.
    return gbkTextWithEscapes(wide);
}

// The final path of the open `file` ("\\?\C:\..."), or empty. Where the
// system gives none for a long path (Wine refuses one past MAX_PATH), its
// path on its volume ("\..."), which the system gives at any length.
std::wstring finalPathOfHandle(HANDLE file) {
    std::wstring buffer(MAX_PATH * 4, L'\0');
    for (;;) {
        const DWORD length =
            GetFinalPathNameByHandleW(file, buffer.data(), DWORD(buffer.size()), FILE_NAME_NORMALIZED);
        if (length > 0 && length < buffer.size()) return buffer.substr(0, length);
        if (length <= buffer.size() || buffer.size() >= kLongestPathUnits) break;
        buffer.resize(length);
    }
    std::vector<DWORD> info((sizeof(FILE_NAME_INFO) + kLongestPathUnits * sizeof(wchar_t)) / sizeof(DWORD) + 1);
    if (!GetFileInformationByHandleEx(file, FileNameInfo, info.data(), DWORD(info.size() * sizeof(DWORD))))
        return std::wstring();
    const FILE_NAME_INFO* name = reinterpret_cast<const FILE_NAME_INFO*>(info.data());
    return std::wstring(name->FileName, name->FileNameLength / sizeof(wchar_t));
}

// A final path on its volume alone: without "\\?\C:" (or "\\?\UNC").
std::wstring withoutVolume(const std::wstring& final) {
    if (final.compare(0, 8, L"\\\\?\\UNC\\") == 0) return final.substr(7);
    if (isLongForm(final) && final.size() > 6 && final[5] == L':') return final.substr(6);
    return final;
}

// Whether two final paths (finalPathOfHandle) are one; compared on the
// volume alone where one of them is given so.
bool sameFinalPath(const std::wstring& a, const std::wstring& b) {
    if (a.empty() || b.empty()) return false;
    const bool onVolume = !isLongForm(a) || !isLongForm(b);
    const std::wstring x = onVolume ? withoutVolume(a) : a, y = onVolume ? withoutVolume(b) : b;
    return x.size() == y.size() && endsWithName(x, y);
}

// The final path of a folder (finalPathOfHandle) followed by `tail`, a
// path below it; empty for an empty folder.
std::wstring joinedFinal(std::wstring folderFinal, const std::wstring& tail) {
    if (folderFinal.empty()) return folderFinal;
    if (folderFinal.back() != L'\\') folderFinal += L'\\';
    return folderFinal + tail;
}

// Whether `final` (finalPathOfHandle) is `folderFinal` followed by `name`;
// compared on the volume alone where one of them is.
bool namesFileIn(const std::wstring& final, const std::wstring& folderFinal, const std::wstring& name) {
    return sameFinalPath(final, joinedFinal(folderFinal, name));
}

// The path the system finds for what `path` opens (links followed), or
// empty; `flags` FILE_FLAG_BACKUP_SEMANTICS opens a folder.
std::wstring finalPathOf(const std::wstring& path, DWORD flags) {
    HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::wstring();
    const std::wstring final = finalPathOfHandle(file);
    CloseHandle(file);
    return final;
}

// Whether the file `name` in `folder` (ended by a separator) is that file
// itself, not one reached through a link. Wine shows a POSIX symbolic link
// as a plain file, and deletes the file it names: the file it opens tells
// its own path, which must be `folderFinal` (the folder's own, finalPathOf)
// followed by the name. A link to a file of the same name elsewhere has the
// name but not the folder.
bool isOwnFile(const std::wstring& folder, const std::wstring& folderFinal, const std::wstring& name) {
    return namesFileIn(finalPathOf(systemForm(folder + name), FILE_ATTRIBUTE_NORMAL), folderFinal, name);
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
    return namesFileIn(finalPathOfHandle(file), folderFinal, name);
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

// The full path, so, of a path the project names (widePath); empty when it
// does not convert.
std::wstring fullWidePath(const std::string& path, xPathEncoding encoding) {
    const std::wstring wide = widePath(path, encoding);
    return wide.empty() ? wide : fullPathWithoutEndSeparator(wide);
}

// The part of the full path `full` after the full path `root` (starting
// with its separator); false when `full` is not strictly below `root`.
bool partBelow(const std::wstring& rootAsGiven, const std::wstring& fullAsGiven, std::wstring& part) {
    // Either may be in the long form ("\\?\"), the other not.
    const std::wstring root = plainForm(rootAsGiven), full = plainForm(fullAsGiven);
    if (root.empty() || full.size() <= root.size() ||
        CompareStringOrdinal(full.data(), int(root.size()), root.data(), int(root.size()), TRUE) != CSTR_EQUAL)
        return false;
    const std::size_t at = isSeparator(root.back()) ? root.size() - 1 : root.size();
    if (!isSeparator(full[at])) return false;
    part = full.substr(at);
    return true;
}

// Whether two full paths are one, either in the long form or not.
bool sameFullPath(const std::wstring& a, const std::wstring& b) {
    const std::wstring x = plainForm(a), y = plainForm(b);
    return !x.empty() && x.size() == y.size() && endsWithName(x, y);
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

// The running executable's path, asked in UTF-16: the ANSI answer turns
// a character the code page cannot spell into '?', a path to another
// folder or none. Empty when the system gives none whole.
std::wstring ownModulePath() {
    std::wstring wide(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, wide.data(), DWORD(wide.size()));
        if (length == 0) return std::wstring();
        // A result that fills the whole buffer means the path was cut.
        if (length < wide.size()) {
            wide.resize(length);
            return wide;
        }
        if (wide.size() >= kLongestPathUnits) return std::wstring();
        wide.resize(wide.size() * 4);
    }
}

// The long form of the existing `path`, where it holds short (8.3) names
// (a program started by its short form is given it); `path` itself where
// the system gives none.
std::wstring longPathOf(const std::wstring& path) {
    if (path.find(L'~') == std::wstring::npos) return path;
    // Asked as it is first: Wine gives a "\\?\" path back unchanged.
    for (const std::wstring& asked : {path, systemForm(path)}) {
        std::wstring found(asked.size() + MAX_PATH, L'\0');
        for (;;) {
            const DWORD length = GetLongPathNameW(asked.c_str(), found.data(), DWORD(found.size()));
            if (length == 0) break;
            if (length < found.size()) return plainForm(found.substr(0, length));
            found.resize(length);
        }
    }
    return path;
}

// The short (8.3) form of the existing `path` (plain or long form); empty
// when the system gives none. A short name may be longer than the name.
std::wstring shortPathOf(const std::wstring& path) {
    const std::wstring asked = systemForm(path);
    std::wstring shortPath(asked.size() + MAX_PATH, L'\0');
    const DWORD length = GetShortPathNameW(asked.c_str(), shortPath.data(), DWORD(shortPath.size()));
    if (length == 0 || length >= shortPath.size()) return std::wstring();
    shortPath.resize(length);
    return shortPath;
}

// The GBK spelling of the existing `path` in which each element GBK cannot
// spell is given in its short (8.3) form; false when such an element has
// no short form that GBK spells (a volume that keeps no short names).
bool gbkSpelling(const std::wstring& path, std::string& out) {
    std::wstring spelt;
    std::wstring::size_type begin = 0;
    for (;;) {
        const std::wstring::size_type end = std::min(path.find(L'\\', begin), path.size());
        std::wstring element = path.substr(begin, end - begin);
        std::string bytes;
        if (!narrowWide(kCodePageGbk, element, bytes)) {
            const std::wstring shortPath = shortPathOf(path.substr(0, end));
            if (shortPath.empty()) return false;
            element = shortPath.substr(shortPath.find_last_of(L'\\') + 1);
            if (!narrowWide(kCodePageGbk, element, bytes)) return false;
        }
        spelt += element;
        if (end == path.size()) break;
        spelt += L'\\';
        begin = end + 1;
    }
    return narrowWide(kCodePageGbk, spelt, out);
}

// Where the folder of a GBK file path ends: at its last separator.
std::size_t gbkFolderEnd(const std::string& path) {
    const std::string::size_type slash = gbkFindLastOf(path, "\\");
    return slash == std::string::npos ? path.size() : slash;
}

// A form of the executable's path that CreateProcessW takes: the path
// itself below MAX_PATH units, else its short form where that is shorter
// than MAX_PATH. Empty, with ERROR_FILENAME_EXCED_RANGE, when neither is.
std::wstring startablePath(const std::wstring& path) {
    if (path.size() < MAX_PATH) return path;
    const std::wstring shortPath = plainForm(shortPathOf(path));
    if (!shortPath.empty() && shortPath.size() < MAX_PATH) return shortPath;
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return std::wstring();
}

// CreateProcessW of `executable` (startablePath). One whose long form does
// not fit MAX_PATH units is started by its bare name from its own folder as
// the current folder: Wine widens the image name to its long form in a
// buffer of MAX_PATH units, and starts no file or another where that does
// not fit. The new process keeps this one's working folder.
bool createProcess(const std::wstring& executable, std::wstring& line, STARTUPINFOW& startup,
                   PROCESS_INFORMATION& process) {
    const std::wstring::size_type slash = executable.find_last_of(L'\\');
    if (slash == std::wstring::npos || GetLongPathNameW(executable.c_str(), nullptr, 0) < MAX_PATH)
        return CreateProcessW(executable.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                              &process) != 0;
    wchar_t working[MAX_PATH] = {};
    const DWORD length = GetCurrentDirectoryW(MAX_PATH, working);
    if (length == 0 || length >= MAX_PATH || !SetCurrentDirectoryW(executable.substr(0, slash + 1).c_str()))
        return false;
    const bool started = CreateProcessW(executable.substr(slash + 1).c_str(), line.data(), nullptr, nullptr, FALSE,
                                        0, nullptr, working, &startup, &process) != 0;
    const DWORD error = GetLastError();
    SetCurrentDirectoryW(working);
    SetLastError(error);
    return started;
}

class Win32Platform : public xPlatform {
public:
    bool moduleFileName(std::string& out) override {
        const OwnPath& own = ownPath();
        if (!own.found) return false;
        out = own.gbk;
        return own.spelt;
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
        error.transient = passingHold(error.code);
        error.text = systemErrorText(error.code);
        // Asking does not change the answer.
        SetLastError(error.code);
        return error;
    }


    bool removeFileSpec(std::string& path, xPathEncoding encoding) override {
        // The shell refuses a path of MAX_PATH bytes or more; a GBK path of
        // the launcher may be longer, and is taken apart by the same rule.
        if (path.size() >= MAX_PATH && encoding != xPathEncoding::Gbk) return false;
        std::vector<char> buffer(path.begin(), path.end());
        buffer.push_back('\0');
        if (!shellRemoveFileSpec(buffer.data(), codePageOf(encoding))) return false;
        path = buffer.data();
        return true;
    }

    bool combinePath(std::string& out, const std::string& directory, const std::string& relative,
                     xPathEncoding encoding) override {
        char buffer[MAX_PATH + 1] = {};
        if (shellCombinePath(buffer, directory.c_str(), relative.c_str(), codePageOf(encoding))) {
            out = buffer;
            return true;
        }
        // What the shell refuses for its length alone a GBK path of the
        // launcher still joins, by the same rules, up to the system's
        // longest path.
        if (encoding != xPathEncoding::Gbk) return false;
        std::string combined;
        if (!combinePathUnbounded(combined, directory, relative, kCodePageGbk)) return false;
        out = combined;
        return true;
    }

    std::string nameKey(const std::string& path, xPathEncoding encoding) override {
        // Bytes that are no path in the encoding name no file the system
        // finds; they keep a key of their own. The plain spelling: a key
        // never carries the long form's prefix.
        const std::wstring wide = wideText(path, encoding);
        if (wide.empty()) return "bytes:" + xPlatform::nameKey(path, encoding);
        // The path as the system reads it before it looks for the file: the
        // ends of its elements (trailing dots and blanks), "." and "..",
        // separators; a relative path below the current folder.
        std::wstring full = fullPathOf(wide);
        if (full.empty()) full = wide;
        const std::wstring upper = capitals(full);
        return std::string(reinterpret_cast<const char*>(upper.data()), upper.size() * sizeof(wchar_t));
    }

    std::string stripPath(const std::string& path, xPathEncoding encoding) override {
        // An ANSI path as much of it as the shell's buffer holds; a GBK path
        // of the launcher whole, at any length.
        std::string bytes = encoding == xPathEncoding::Gbk ? path : path.substr(0, MAX_PATH - 1);
        shellStripPath(bytes.data(), codePageOf(encoding));
        return std::string(bytes.c_str());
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
        // The same root again (the launcher's start, then its apply) keeps
        // what was found below it.
        if (root == linkFreeRoot_ && encoding == linkFreeRootEncoding_) return;
        xPlatform::setLinkFreeRoot(root, encoding);
        rootFull_ = fullWidePath(root, encoding);
        rootFinal_.clear();
        linkFreeFolders_.clear();
    }

    bool reachedThroughLink(const std::string& path, xPathEncoding encoding) override {
        const std::wstring full = fullWidePath(path, encoding);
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
            *transient = passingHold(error) || (error == ERROR_ACCESS_DENIED && !isDirectory(to, encoding));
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
        HANDLE search = FindFirstFileW(systemForm(prefix + L'*' + wideSuffix).c_str(), &found);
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
            if (!xRetryPolicy::pauseForLock(*this, deadline)) {
                if (busy) *busy = true;
                return nullptr;
            }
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
        if (encoding == xPathEncoding::Gbk && !IsValidCodePage(kCodePageGbk))
            throw std::runtime_error("locale::facet::_S_create_c_locale name not valid");
        const std::wstring wide = widePath(path, encoding);
        ok = !wide.empty() || path.empty();
        return std::filesystem::path(wide);
    }

    uint32_t startProcess(const std::string& executable, const std::string& commandLine) override {
        if (!commandLineFits(commandLine)) return 0;
        // The executable's path is GBK, like every path of the launcher,
        // also where the ANSI code page is another; the rest of the command
        // line is the caller's text, in the ANSI code page, as the "A"
        // interface would read it.
        bool ok = false;
        const std::wstring named = widenBytes(kCodePageGbk, MB_ERR_INVALID_CHARS, executable, ok);
        if (!ok || named.empty()) return 0;
        const std::wstring wideExecutable = startablePath(named);
        if (wideExecutable.empty()) return 0;
        const bool leadsWithExecutable = commandLine.compare(0, executable.size(), executable) == 0;
        std::wstring line = leadsWithExecutable ? named : std::wstring();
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
            if (createProcess(wideExecutable, line, startup, process)) break;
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
    // start the time to load it and the window system behind it. The GBK
    // text is widened and shown through the wide box, with the launcher's
    // folder as Windows names it where the text holds the GBK stand-in for
    // it (a short form, or what can be shown of a name GBK cannot spell).
    void showErrorBox(const std::string& text, const std::string& caption) override {
        using MessageBoxFunction = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);
        const auto messageBox = systemFunction<MessageBoxFunction>(loadSystemLibrary(L"user32.dll"), "MessageBoxW");
        if (!messageBox) return;
        const std::wstring wideText = boxText(text), wideCaption = boxText(caption);
        messageBox(nullptr, wideText.c_str(), wideCaption.c_str(), MB_ICONERROR);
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
            // `part` comes from a full path, whose element ends the system
            // has read already (fullPathOf).
            return expected + part;
        }
        const std::wstring folder = folderAbove(spelt);
        if (folder.empty()) return std::wstring();
        return joinedFinal(finalPathOf(folder + L'\\', FILE_FLAG_BACKUP_SEMANTICS),
                           spelt.substr(folder.size() + (isSeparator(spelt[folder.size()]) ? 1 : 0)));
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
        if (sameFullPath(full, rootFull_)) return false;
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
        return sameFullPath(folderAbove(a), folderAbove(b));
    }

    // The full path of a path the project acts on, or empty (the error set).
    std::wstring fullOf(const std::string& path, xPathEncoding encoding) {
        const std::wstring full = fullWidePath(path, encoding);
        if (full.empty()) SetLastError(ERROR_INVALID_NAME);
        return full;
    }

    // The executable's path as moduleFileName gives it, worked out once:
    // it does not change while the process runs, and the short forms of a
    // folder GBK cannot spell cost a look at each folder on the way.
    struct OwnPath {
        bool found = false;  // the system gave the path whole
        bool spelt = false;  // `gbk` names the file (else it is what can be shown of it)
        std::string gbk;
        // The folder as Windows names it, and the GBK text that stands for
        // it in `gbk`; both empty while GBK spells the folder itself.
        std::wstring longFolder;
        std::string shownFolder;
    };
    std::once_flag ownPathFound_;
    OwnPath ownPath_;

    const OwnPath& ownPath() {
        std::call_once(ownPathFound_, [this] { ownPath_ = findOwnPath(); });
        return ownPath_;
    }

    static OwnPath findOwnPath() {
        OwnPath own;
        const std::wstring wide = longPathOf(ownModulePath());
        if (wide.empty()) return own;
        own.found = true;
        own.spelt = narrowWide(kCodePageGbk, wide, own.gbk);
        if (own.spelt) return own;
        const std::wstring::size_type slash = wide.find_last_of(L'\\');
        own.longFolder = slash == std::wstring::npos ? wide : wide.substr(0, slash);
        own.spelt = gbkSpelling(wide, own.gbk);
        if (!own.spelt) narrowWide(kCodePageGbk, wide, own.gbk, false);
        own.shownFolder = own.gbk.substr(0, gbkFolderEnd(own.gbk));
        return own;
    }

    // A GBK text widened for a box (bytes that are no GBK as the system
    // widens them), the folder's stand-in replaced by its own name where a
    // path element begins with it.
    std::wstring boxText(const std::string& text) {
        const OwnPath& own = ownPath();
        bool ok = false;
        std::wstring wide = widenBytes(kCodePageGbk, 0, text, ok);
        if (own.shownFolder.empty()) return wide;
        const std::wstring shown = widenBytes(kCodePageGbk, 0, own.shownFolder, ok);
        if (shown.empty()) return wide;
        std::wstring::size_type at = 0;
        while ((at = wide.find(shown, at)) != std::wstring::npos) {
            const std::wstring::size_type after = at + shown.size();
            if (after == wide.size() || wide[after] == L'\\') {
                wide.replace(at, shown.size(), own.longFolder);
                at += own.longFolder.size();
            } else {
                at = after;
            }
        }
        return wide;
    }
};

}  // namespace

xPlatform& defaultPlatform() {
    static Win32Platform platform;
    return platform;
}
