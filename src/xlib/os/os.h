#pragma once
// The one seam to the operating system. Windows: the ANSI ("A") interfaces and
// the C runtime's wide opens, as the launcher's home systems have them.
// POSIX: paths are bytes, used as given; the launcher-only services (process
// start and wait, message boxes) report failure.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace os {

// Longest path handed to the fixed-size shell and C runtime buffers.
constexpr std::size_t kMaxPathBytes = 259;

// Full path of the running executable; false when unavailable or cut short.
bool moduleFileName(std::string& out);
// Drops the last path element (PathRemoveFileSpecA); false if nothing was removed.
bool removeFileSpec(std::string& path);
// PathCombineA(directory, relative); false when the shell function fails.
bool combinePath(std::string& out, const std::string& directory, const std::string& relative);
// PathFileExistsA: files and directories alike.
bool pathExists(const std::string& path);
// PathStripPathA: the last element of a path.
std::string stripPath(const std::string& path);
// _mkdir with the path as given: 0 on success, otherwise errno.
int makeDirectory(const std::string& path);
// DeleteFileA.
bool deleteFile(const std::string& path);

// Opens a FILE* with the path converted from the system's ANSI code page.
std::FILE* openFileAnsi(const std::string& path, const char* mode);
// The native path for bytes in code page 936 (GBK). Throws std::runtime_error
// when code page 936 is not available; `ok` is false when the bytes are not
// valid GBK.
std::filesystem::path pathFromCodePage936(const std::string& path, bool& ok);

// The raw command line of this process (GetCommandLineA), never null.
const char* commandLine();
// Starts `executable` with `commandLine` (its first token names the program
// for the new process, the executable itself is named explicitly). Returns
// the new process id, 0 on failure. No handle inheritance, no wait.
uint32_t startProcess(const std::string& executable, const std::string& commandLine);
// Waits until the process ends, at most `milliseconds`; returns at once when
// it cannot be opened for waiting.
void waitForProcessExit(uint32_t processId, uint32_t milliseconds);
uint32_t currentProcessId();
// A modal error box (MB_ICONERROR) without owner; texts go to the ANSI interface.
void showErrorBox(const std::string& text, const std::string& caption);

}  // namespace os
