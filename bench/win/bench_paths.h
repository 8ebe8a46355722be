#pragma once
// What the bench's Windows programs share: their own folder, their own
// argument text (the command line after the program's token, with the blank
// before it), and starting the patcher with it as the launcher does.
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

// Starts bin\ZorPatch.dat below `root`, named explicitly, with this
// program's own argument text; false when it cannot be started.
inline bool startPatcher(const std::wstring& root) {
    const std::wstring patcher = root + L"\\bin\\ZorPatch.dat";
    std::wstring line = L"\"" + patcher + L"\"" + argumentText();
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(patcher.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

}  // namespace bench
