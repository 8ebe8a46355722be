/*
 * Serves the os functions with Win32 and C runtime calls. Paths in the ANSI code page mostly go to
 * the "A" interfaces as bytes, while GBK paths pass through widen to the wide interfaces, so they
 * work whatever the system's code page is. Shell path functions work in fixed buffers of MAX_PATH
 * size. Names are recoded between code pages by way of UTF-16, and the recursive listing shares
 * one prefix and one result list across its levels.
 */
#include "os/os.h"

#include <windows.h>
#include <shlwapi.h>
#include <direct.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <vector>


namespace os {

namespace {
constexpr int kCodePageGbk = 936;
// CreateProcess refuses command lines above 32767 UTF-16 units.
constexpr int kMaxCommandLineUnits = 32767;

// The bytes of `path` in a zero-filled buffer of MAX_PATH bytes.
struct PathBuffer {
    char bytes[MAX_PATH + 1] = {};
    explicit PathBuffer(const std::string& path) {
        std::memcpy(bytes, path.data(), std::min(path.size(), std::size_t(MAX_PATH - 1)));
    }
};

// Called twice, MultiByteToWideChar first gives the number of units and then fills them. The
// length is passed explicitly, so no terminator is counted in the result.
std::wstring widen(UINT codePage, DWORD flags, const std::string& bytes, bool& ok) {
    ok = true;
    // MultiByteToWideChar treats a length of 0 as an error, so empty input is answered here, with
    // `ok` true. Callers that need a real name must therefore test for an empty result as well.
    if (bytes.empty()) return std::wstring();
    const int units = MultiByteToWideChar(codePage, flags, bytes.data(), int(bytes.size()), nullptr, 0);
    if (units <= 0) {
        ok = false;
        return std::wstring();
    }
    std::wstring wide(std::size_t(units), L'\0');
    MultiByteToWideChar(codePage, flags, bytes.data(), int(bytes.size()), &wide[0], units);
    return wide;
}
}  // namespace

bool moduleFileName(std::string& out) {
    char buffer[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    // A result that fills the whole buffer means the path was cut.
    if (length == 0 || length >= MAX_PATH) return false;
    out.assign(buffer, length);
    return true;
}

bool removeFileSpec(std::string& path) {
    // A path that does not fit is refused rather than cut, since a cut path would lose the wrong
    // element. On false, `path` keeps its value.
    if (path.size() >= MAX_PATH) return false;
    char buffer[MAX_PATH + 1] = {};
    std::memcpy(buffer, path.data(), path.size());
    if (!PathRemoveFileSpecA(buffer)) return false;
    path = buffer;
    return true;
}

bool combinePath(std::string& out, const std::string& directory, const std::string& relative) {
    // PathCombineA expects room for MAX_PATH characters and is not told the size. `out` is written
    // only on success.
    char buffer[MAX_PATH + 1] = {};
    if (!PathCombineA(buffer, directory.c_str(), relative.c_str())) return false;
    out = buffer;
    return true;
}

bool pathExists(const std::string& path) {
    PathBuffer buffer(path);
    return PathFileExistsA(buffer.bytes) == TRUE;
}

std::string stripPath(const std::string& path) {
    PathBuffer buffer(path);
    PathStripPathA(buffer.bytes);
    return buffer.bytes;
}

int makeDirectory(const std::string& path) {
    // A folder that is already there comes back as EEXIST, not as 0.
    if (_mkdir(path.c_str()) == 0) return 0;
    return errno;
}

bool deleteFile(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }

std::FILE* openFileAnsi(const std::string& path, const char* mode) {
    bool ok = false;
    const std::wstring wide = widen(CP_ACP, MB_PRECOMPOSED, path, ok);
    if (!ok || wide.empty()) return nullptr;
    // Widening byte by byte is enough because fopen modes are plain ASCII.
    const std::wstring wideMode(mode, mode + std::strlen(mode));
    return _wfopen(wide.c_str(), wideMode.c_str());
}

std::filesystem::path pathFromCodePage936(const std::string& path, bool& ok) {
    // A missing code page throws, while bad bytes only clear `ok`, so callers can tell a system
    // without GBK from a name that is not GBK.
    if (!IsValidCodePage(kCodePageGbk)) throw std::runtime_error("locale::facet::_S_create_c_locale name not valid");
    const std::wstring wide = widen(kCodePageGbk, MB_ERR_INVALID_CHARS, path, ok);
    return std::filesystem::path(wide);
}

namespace {
// The wide name of a GBK path; empty when it does not convert.
std::wstring widenGbk(const std::string& path) {
    bool ok = false;
    std::wstring wide = widen(kCodePageGbk, MB_ERR_INVALID_CHARS, path, ok);
    return ok ? wide : std::wstring();
}
}  // namespace

bool fileIsReadOnly(const std::string& gbkPath) {
    const std::wstring wide = widenGbk(gbkPath);
    if (wide.empty()) return false;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing file would
    // look read-only.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool flushFileToDisk(const std::string& gbkPath) {
    const std::wstring wide = widenGbk(gbkPath);
    if (wide.empty()) return false;
    // FlushFileBuffers needs a handle with write access. Because only reading is shared, this open
    // fails while another handle still has the file open for writing: close the writing stream
    // first.
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool flushed = FlushFileBuffers(file) != 0;
    CloseHandle(file);
    return flushed;
}

bool replaceFile(const std::string& gbkFrom, const std::string& gbkTo) {
    const std::wstring from = widenGbk(gbkFrom), to = widenGbk(gbkTo);
    if (from.empty() || to.empty()) return false;
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy
    // and a delete.
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool removeFile(const std::string& gbkPath) {
    const std::wstring wide = widenGbk(gbkPath);
    // DeleteFileW refuses directories by itself, so no separate check is needed here.
    return !wide.empty() && DeleteFileW(wide.c_str()) != 0;
}

const char* commandLine() {
    const char* line = GetCommandLineA();
    return line ? line : "";
}

uint32_t startProcess(const std::string& executable, const std::string& commandLine) {
    // With length -1 the terminator is counted too, so the longest text that passes is 32766 units
    // plus its terminator.
    const int units = MultiByteToWideChar(CP_ACP, 0, commandLine.c_str(), -1, nullptr, 0);
    if (units <= 0 || units > kMaxCommandLineUnits) return 0;
    // CreateProcessA takes the command line as a writable buffer, so it gets a terminated copy
    // rather than the caller's string.
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    STARTUPINFOA startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof(STARTUPINFOA);
    PROCESS_INFORMATION process;
    std::memset(&process, 0, sizeof process);
    if (!CreateProcessA(executable.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return 0;
    // Both handles belong to this process after a successful start. Closing them leaves the new
    // process running and avoids a leak.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return process.dwProcessId;
}

void waitForProcessExit(uint32_t processId, uint32_t milliseconds) {
    // SYNCHRONIZE is the one right that waiting needs, so the request asks for no more access than
    // that.
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
    if (!process) return;
    WaitForSingleObject(process, milliseconds);
    CloseHandle(process);
}

uint32_t currentProcessId() { return GetProcessId(GetCurrentProcess()); }

void showErrorBox(const std::string& text, const std::string& caption) {
    MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_ICONERROR);
}

namespace {

// Bytes in one code page to another, through UTF-16; false when a character
// has no spelling in the target code page.
bool recode(UINT from, UINT to, const std::string& in, std::string& out) {
    out.clear();
    if (in.empty()) return true;
    // Equal code pages copy the bytes without checking them: on a system whose ANSI code page is
    // 936, names pass through as they are.
    if (from == to) {
        out = in;
        return true;
    }
    bool ok = false;
    const std::wstring wide = widen(from, MB_ERR_INVALID_CHARS, in, ok);
    if (!ok) return false;
    BOOL usedDefault = FALSE;
    // Best-fit mapping would quietly replace a character with a similar one and so name another
    // file; with it off, such a character sets usedDefault and the call fails. For CP_UTF8 the
    // system rejects both this flag and the default-character pointer, hence 0 and null.
    const DWORD flags = to == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL* defaultFlag = to == CP_UTF8 ? nullptr : &usedDefault;
    const int bytes = WideCharToMultiByte(to, flags, wide.data(), int(wide.size()), nullptr, 0, nullptr, defaultFlag);
    // The sizing call already reports an unmappable character, so failure is known before `out`
    // gets any bytes.
    if (bytes <= 0 || usedDefault) return false;
    out.assign(std::size_t(bytes), '\0');
    WideCharToMultiByte(to, flags, wide.data(), int(wide.size()), &out[0], bytes, nullptr, defaultFlag);
    return !usedDefault;
}

bool walk(const std::string& directory, std::vector<std::string>& prefix,
          std::vector<std::vector<std::string>>& files) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((directory + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    // The search data carries the attributes along, which saves a second look at each entry, and
    // the search handle is closed before descending.
    std::vector<std::pair<std::string, DWORD>> names;
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") names.emplace_back(name, found.dwFileAttributes);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    bool ok = true;
    for (const auto& [name, attributes] : names) {
        // Links and junctions are reparse points. Skipping them keeps the walk inside the tree and
        // free of cycles, but other entries of that kind are left out too.
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
        prefix.push_back(name);
        // The recursive call stands left of &&, so a folder that failed earlier does not stop the
        // later ones from being walked.
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            ok = walk(directory + "\\" + name, prefix, files) && ok;
        else
            files.push_back(prefix);
        prefix.pop_back();
    }
    return ok;
}

}  // namespace

// _isatty promises a nonzero value, not 1, for a character device.
bool isTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

std::string consoleText(const std::string& gbk, std::FILE*) { return gbk; }

bool gbkFromLocalName(const std::string& local, std::string& gbk) {
    // GetACP gives the actual number rather than the placeholder CP_ACP, so recode can notice that
    // both sides are 936 or that one is UTF-8.
    return recode(GetACP(), kCodePageGbk, local, gbk);
}

bool localNameFromGbk(const std::string& gbk, std::string& local) {
    return recode(kCodePageGbk, GetACP(), gbk, local);
}

bool isDirectory(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // The all-ones failure value contains the directory bit as well, so it has to be ruled out
    // first.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool makeDirectories(const std::string& path) {
    bool ok = false;
    const std::wstring wide = widen(CP_ACP, MB_PRECOMPOSED, path, ok);
    if (!ok || wide.empty()) return false;
    std::error_code error;
    // The error code is not read: the look afterwards decides, so a folder that was already there
    // counts as success.
    std::filesystem::create_directories(std::filesystem::path(wide), error);
    return isDirectory(path);
}

bool listFilesRecursive(const std::string& directory, std::vector<std::vector<std::string>>& files) {
    files.clear();
    std::vector<std::string> prefix;
    return walk(directory, prefix, files);
}

}  // namespace os
