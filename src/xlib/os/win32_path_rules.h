#pragma once
// The shell's ANSI path rules (PathRemoveFileSpecA, PathCombineA,
// PathStripPathA, PathFileExistsA), done here so that the launcher does not
// load SHLWAPI at start-up. Each gives the shell function's result and
// return value for every input, byte for byte, in the process's ANSI code
// page, or in `codePage` where one is given: in a DBCS code page (936) a
// lead byte takes the byte after it along, so a trail byte 0x5C is never a
// backslash.
//
// Paths are NUL-terminated byte strings; a null pointer is accepted wherever
// the shell function accepts one.
#include <windows.h>

#include <cstddef>
#include <string>

// Drops the last element of `path` in place: "C:\a\b" -> "C:\a", "C:\a" ->
// "C:\", "\\server\share" -> "\\server", "name" -> "". A root ("C:\", "\",
// "\\", "C:") stays. True only when something was removed.
bool shellRemoveFileSpec(char* path, UINT codePage = CP_ACP);

// `directory` and `file` joined and canonicalized into `out` (MAX_PATH
// bytes): a file with a drive ("D:\x", "D:x") or a network path ("\\s\h")
// stands alone, one with a leading backslash goes below the directory's
// root, any other below the directory. "." and ".." elements are resolved
// as the shell resolves them (".." never climbs above a root; what follows
// two dots in one element joins the element before: "a\b\...\c" ->
// "a.\c") and an empty result is "\". False, with `out` empty, when both are
// null, a path does not fit MAX_PATH characters, read or joined, or the
// result does not fit MAX_PATH bytes.
bool shellCombinePath(char* out, const char* directory, const char* file, UINT codePage = CP_ACP);

// The same join without the shell's MAX_PATH limits, for paths the shell
// cannot take: inputs and result below the system's longest path (32767
// characters); false, with `out` empty, past them.
bool combinePathUnbounded(std::string& out, const std::string& directory, const std::string& file,
                          UINT codePage = CP_ACP);

// Leaves only the last element of `path` in place: what follows the last
// '\', '/' or ':' that is followed by something other than a separator.
// "C:\dir\f" -> "f", "C:\dir\" -> "dir\", "C:f" -> "f".
void shellStripPath(char* path, UINT codePage = CP_ACP);

// Whether a file or folder is found at `path` (GetFileAttributesA succeeds),
// with no critical-error box for a missing medium. False for null and "".
bool shellPathExists(const char* path);
