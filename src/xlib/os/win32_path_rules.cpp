#include "os/win32_path_rules.h"

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "os/win32_code_pages.h"

namespace {

// The character after `p` in a code page: a lead byte takes the byte after
// it along, unless that is the terminator.
struct NextByteChar {
    UINT codePage;
    char* operator()(char* p) const {
        if (!*p) return p;
        return IsDBCSLeadByteEx(codePage, BYTE(*p)) && p[1] ? p + 2 : p + 1;
    }
};

wchar_t* nextWideChar(wchar_t* p) { return *p ? p + 1 : p; }

// Where PathRemoveFileSpec cuts `path`: at the last backslash, or after a
// drive's colon and the one backslash that may follow it, never into the
// one or two backslashes that open the path. The character right after a
// colon is passed over unexamined.
template <class Char, class Next>
Char* fileSpecCut(Char* path, Next next) {
    Char* p = path;
    for (int i = 0; i < 2 && *p == '\\'; ++i) ++p;
    Char* cut = p;
    while (*p) {
        if (*p == '\\') {
            cut = p;
        } else if (*p == ':') {
            ++p;
            cut = *p == '\\' ? p + 1 : p;
        }
        p = next(p);
    }
    return cut;
}

template <class Char, class Next>
bool removeFileSpecIn(Char* path, Next next) {
    if (!path) return false;
    Char* cut = fileSpecCut(path, next);
    if (!*cut) return false;
    *cut = 0;
    return true;
}

// The joining and canonicalizing run on UTF-16, as the shell's PathCombineA
// does: its limits count characters going in and bytes coming out, and bytes
// that are no character in the code page become what MultiByteToWideChar
// makes of them.
using Wide = std::vector<wchar_t>;  // NUL-terminated, with room to spare

std::size_t wideLength(const Wide& s) { return std::wcslen(s.data()); }

// "\", "X:\", or "\\" followed by at most one more backslash.
bool isRoot(const wchar_t* path) {
    if (!path[0]) return false;
    if (path[0] == '\\') {
        if (!path[1]) return true;
        if (path[1] != '\\') return false;
        int backslashes = 0;
        for (const wchar_t* p = path + 2; *p; ++p) backslashes += *p == '\\';
        return backslashes <= 1;
    }
    return path[1] == ':' && path[2] == '\\' && !path[3];
}

// "\\server\share": two backslashes, then exactly one more.
bool isServerShare(const wchar_t* path) {
    if (path[0] != '\\' || path[1] != '\\') return false;
    int backslashes = 0;
    for (const wchar_t* p = path + 2; *p; ++p) backslashes += *p == '\\';
    return backslashes == 1;
}

// Removes file specs until a root is left or nothing more can go; a path
// without a root ends up empty.
void stripToRoot(wchar_t* path) {
    while (!isRoot(path))
        if (!removeFileSpecIn(path, nextWideChar)) return;
}

// "." and ".." resolved, reading `in` as the shell reads its work buffer. A
// ".." that follows a backslash takes the element before it away and leaves
// the write position on that backslash, so that what comes after the ".."
// (normally its own backslash) lands there: "a\b\..x" gives "a\x". Where it
// climbs to the start of the path it leaves "\" and skips one more
// character, so a final ".." skips the terminator too and reading goes on
// with what the buffer held beyond it (what was cut off the directory, else
// zeros). `in` ends in at least one zero.
Wide canonicalize(const Wide& in) {
    const wchar_t* src = in.data();
    const std::size_t size = in.size();
    const auto at = [&](std::size_t k) -> wchar_t { return k < size ? src[k] : 0; };
    if (!src[0]) return Wide{'\\', 0};
    Wide out(size + 4, 0);
    std::size_t i = 0, d = 0;

    if (src[0] == '\\') {
        out[d++] = src[i++];
    } else if (src[1] == ':') {
        out[d++] = src[i++];
        out[d++] = src[i++];
        if (src[i] == '\\') out[d++] = src[i++];
    }

    while (at(i)) {
        if (src[i] != '.') {
            out[d++] = src[i++];
            continue;
        }
        if (at(i + 1) == '\\' && (i == 0 || src[i - 1] == '\\' || src[i - 1] == ':')) {
            i += 2;  // ".\"
            continue;
        }
        if (at(i + 1) != '.' || d == 0 || out[d - 1] != '\\') {
            out[d++] = src[i++];
            continue;
        }
        // ".." after a backslash.
        out[d] = 0;
        if (d > 1 && (out[d - 2] != '\\' || d > 2)) {
            // Before the backslash sits a colon: after a drive ("X:\..")
            // nothing moves; after a further colon ("a:b:\..") back to the
            // last backslash, or to the start.
            const bool colonBefore = out[d - 2] == ':';
            if (colonBefore && (d > 3 || (d == 3 && out[0] == ':'))) {
                d -= 2;
                while (d > 0 && out[d] != '\\') --d;
                if (out[d] == '\\')
                    ++d;
                else
                    d = 0;
            } else if (!colonBefore && !isServerShare(out.data())) {
                d -= 2;  // a server and its share stay
            }
        }
        while (d > 0 && out[d] != '\\') --d;
        if (d == 0) {
            out[d++] = '\\';
            ++i;
        }
        i += 2;
    }
    // A bare drive gets its backslash.
    if (d == 2 && out[1] == ':') out[d++] = '\\';
    out[d] = 0;
    return out;
}

// PathCombine on UTF-16 strings shorter than `limit` characters; false
// when the joined path reaches `limit` characters.
bool combineWide(const wchar_t* directory, const wchar_t* file, Wide& result, std::size_t limit = MAX_PATH) {
    const bool haveDirectory = directory && *directory;
    const bool haveFile = file && *file;
    // Zero-filled, so that what canonicalize may read beyond the joined path
    // is what stripping left of the directory, else zeros.
    Wide joined(limit + 2, 0);
    if (!haveFile && directory) {
        std::wcscpy(joined.data(), directory);
    } else if (!haveDirectory) {
        std::wcscpy(joined.data(), file);
    } else {
        const bool rooted = file[0] == '\\' || file[1] == ':';
        // A drive or a network path stands alone.
        if (rooted && (file[0] != '\\' || file[1] == '\\')) {
            std::wcscpy(joined.data(), file);
        } else {
            std::wcscpy(joined.data(), directory);
            if (rooted) {
                stripToRoot(joined.data());
                ++file;
            }
            std::size_t length = wideLength(joined);
            if (length > 0 && joined[length - 1] != '\\') joined[length++] = '\\';
            if (length + std::wcslen(file) >= limit) return false;
            std::wcscpy(joined.data() + length, file);
        }
    }
    result = canonicalize(joined);
    return true;
}

}  // namespace

bool shellRemoveFileSpec(char* path, UINT codePage) {
    return removeFileSpecIn(path, NextByteChar{codePage});
}

bool shellCombinePath(char* out, const char* directory, const char* file, UINT codePage) {
    out[0] = 0;
    if (!directory && !file) return false;
    wchar_t wideDirectory[MAX_PATH], wideFile[MAX_PATH];
    if (directory && !MultiByteToWideChar(codePage, 0, directory, -1, wideDirectory, MAX_PATH)) return false;
    if (file && !MultiByteToWideChar(codePage, 0, file, -1, wideFile, MAX_PATH)) return false;
    Wide combined;
    if (!combineWide(directory ? wideDirectory : nullptr, file ? wideFile : nullptr, combined)) return false;
    if (!WideCharToMultiByte(codePage, 0, combined.data(), -1, out, MAX_PATH, nullptr, nullptr)) {
        out[0] = 0;
        return false;
    }
    return true;
}

void shellStripPath(char* path, UINT codePage) {
    if (!path) return;
    const NextByteChar nextChar{codePage};
    const auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
    char* name = path;
    for (char* p = path; *p; p = nextChar(p))
        if ((isSeparator(*p) || *p == ':') && p[1] && !isSeparator(p[1])) name = p + 1;
    if (name != path) std::memmove(path, name, std::strlen(name) + 1);
}

bool shellPathExists(const char* path) {
    if (!path) return false;
    // A drive without its medium would otherwise ask the user.
    const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS);
    const DWORD attributes = GetFileAttributesA(path);
    SetErrorMode(previous);
    return attributes != INVALID_FILE_ATTRIBUTES;
}

bool combinePathUnbounded(std::string& out, const std::string& directory, const std::string& file, UINT codePage) {
    // The system's longest path, in characters with the end.
    constexpr std::size_t kLongest = 32767;
    out.clear();
    bool directoryRead = false, fileRead = false;
    const std::wstring wideDirectory = widenBytes(codePage, 0, directory, directoryRead);
    const std::wstring wideFile = widenBytes(codePage, 0, file, fileRead);
    if (!directoryRead || !fileRead || wideDirectory.size() >= kLongest || wideFile.size() >= kLongest) return false;
    Wide combined;
    return combineWide(wideDirectory.c_str(), wideFile.c_str(), combined, kLongest) &&
           narrowWide(codePage, combined.data(), out, false);
}
