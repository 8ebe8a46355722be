#pragma once
// What the bench's Windows programs share: their own folder, and their own
// argument text (the command line after the program's token, with the blank
// before it), to pass on to the patcher as the launcher passes its own.
#include <windows.h>

#include <string>

namespace bench {

inline std::wstring ownFolder() {
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, &path[0], DWORD(path.size()));
    path.resize(length);
    const std::wstring::size_type slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

inline std::wstring argumentText() {
    const wchar_t* line = GetCommandLineW();
    bool quoted = false;
    for (; *line; ++line) {
        if (*line == L'"') quoted = !quoted;
        else if (!quoted && (*line == L' ' || *line == L'\t')) break;
    }
    return line;
}

}  // namespace bench
