#pragma once
// The one seam to the operating system. Windows: the ANSI ("A") interfaces and
// the C runtime's wide opens, as the launcher's home systems have them.
// POSIX: paths are bytes, used as given; the launcher-only services (process
// start and wait, message boxes) report failure.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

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

// Files named by GBK (code page 936) paths, as the file-stream family opens them.
// Whether the file exists and carries the read-only attribute.
bool fileIsReadOnly(const std::string& gbkPath);
// Pushes the file's bytes to the disk (FlushFileBuffers / fsync).
bool flushFileToDisk(const std::string& gbkPath);
// Moves `from` over `to` in one step, replacing it (MoveFileExW with
// MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH / rename).
bool replaceFile(const std::string& gbkFrom, const std::string& gbkTo);
// Deletes a file (never a directory).
bool removeFile(const std::string& gbkPath);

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

// For the command-line tools.
// Whether `stream` is a terminal (console).
bool isTerminal(std::FILE* stream);
// GBK text as a person at `stream` can read it: converted to UTF-8 when the
// stream is a terminal and the locale (LC_ALL, LC_CTYPE, LANG) is UTF-8;
// otherwise, and on Windows, the bytes unchanged.
std::string consoleText(const std::string& gbk, std::FILE* stream);
// A file name as this system spells it (POSIX: the locale's encoding when it
// is UTF-8, Windows: the ANSI code page) to GBK and back. False when a
// character has no spelling on the other side. Other POSIX locales pass the
// bytes unchanged.
bool gbkFromLocalName(const std::string& local, std::string& gbk);
bool localNameFromGbk(const std::string& gbk, std::string& local);
bool isDirectory(const std::string& path);
// Makes the folder and its missing parents (path in the ANSI code page on
// Windows); true when the folder exists afterwards.
bool makeDirectories(const std::string& path);
// Every regular file under `directory`, as its path's elements below it,
// sorted; directories are walked, links are not followed. False when the
// directory cannot be read.
bool listFilesRecursive(const std::string& directory, std::vector<std::vector<std::string>>& files);

}  // namespace os
