#pragma once
// Starting a process the way a shell does (no application name: the first
// token of the command line names the program, by its short form where its
// path is too long to start from), for the rig's programs.
#include <windows.h>

#include <string>
#include <vector>

// The short (8.3) form of the existing `path`, plain or long (\\?\); empty
// when the system gives none. A short name may be longer than the name
// itself (게임: __~~~EKM).
inline std::wstring shortFormOf(const std::wstring& path) {
    std::wstring found(path.size() + MAX_PATH, L'\0');
    const DWORD length = GetShortPathNameW(path.c_str(), found.data(), DWORD(found.size()));
    if (length == 0 || length >= found.size()) return std::wstring();
    found.resize(length);
    return found;
}

// `wide` in the ANSI code page; `lossy`, when given, tells whether a
// character had to be replaced.
inline std::string ansiOf(const std::wstring& wide, BOOL* lossy = nullptr) {
    std::string ansi(wide.size() * 2 + 1, '\0');
    ansi.resize(WideCharToMultiByte(CP_ACP, 0, wide.c_str(), int(wide.size()), ansi.data(), int(ansi.size()),
                                    nullptr, lossy));
    return ansi;
}

// A program whose path the system does not start from (MAX_PATH or more)
// is named by a short form, as a shell names it (its innermost folders by
// their short names, as many as it takes): `line` with its first
// token (a quoted or an unquoted path) so replaced, and the short form in
// `program`; false, with nothing changed, where there is none.
inline bool nameProgramByShortForm(std::vector<char>& line, std::string& program) {
    const std::string text(line.data());
    const bool quoted = !text.empty() && text[0] == '"';
    const std::string::size_type end = quoted ? text.find('"', 1) : text.find(' ');
    program = text.substr(quoted ? 1 : 0, end == std::string::npos ? std::string::npos : end - (quoted ? 1 : 0));
    if (program.size() < MAX_PATH) return false;
    std::wstring wide(program.size() + 1, L'\0');
    wide.resize(MultiByteToWideChar(CP_ACP, 0, program.data(), int(program.size()), wide.data(), int(wide.size())));
    // The folders from the innermost out, each by its short name, until the
    // path fits: the folders above keep their names.
    std::wstring shortForm = wide;
    std::wstring::size_type folderEnd = shortForm.rfind(L'\\');
    while (shortForm.size() >= MAX_PATH && folderEnd != std::wstring::npos && folderEnd > 0) {
        const std::wstring::size_type begin = shortForm.rfind(L'\\', folderEnd - 1);
        if (begin == std::wstring::npos) return false;
        const std::wstring found = shortFormOf(L"\\\\?\\" + shortForm.substr(0, folderEnd));
        if (found.empty()) return false;
        shortForm = shortForm.substr(0, begin + 1) + found.substr(found.rfind(L'\\') + 1) +
                    shortForm.substr(folderEnd);
        folderEnd = begin;
    }
    if (shortForm.size() >= MAX_PATH) return false;
    const std::string ansi = ansiOf(shortForm);
    const std::string rest = end == std::string::npos ? std::string() : text.substr(end + (quoted ? 1 : 0));
    const std::string shortened = (quoted ? "\"" + ansi + "\"" : ansi) + rest;
    line.assign(shortened.begin(), shortened.end());
    line.push_back('\0');
    program = ansi;
    return true;
}

// CreateProcessA of the line; a program named by its short form is started
// by its bare name from its own folder as the current folder (Wine widens
// the image name to its long form in a buffer of MAX_PATH units, and starts
// another file where that does not fit), the new process keeping this one's
// working folder.
inline bool createProcess(std::vector<char>& line, PROCESS_INFORMATION& process, DWORD flags) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    std::string program;
    const std::string::size_type slash = nameProgramByShortForm(line, program) ? program.find_last_of('\\')
                                                                                : std::string::npos;
    if (slash == std::string::npos)
        return CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup,
                              &process) != 0;
    char working[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, working);
    SetCurrentDirectoryA(program.substr(0, slash + 1).c_str());
    const bool started = CreateProcessA(program.substr(slash + 1).c_str(), line.data(), nullptr, nullptr, FALSE,
                                        flags, nullptr, working, &startup, &process) != 0;
    const DWORD error = GetLastError();
    SetCurrentDirectoryA(working);
    SetLastError(error);
    return started;
}

// Wine now and then loses a new process during its start-up and reports
// ERROR_INTERNAL_ERROR, before any code of the program has run: try again.
// `line` is the zero-terminated command line, `flags` CreateProcess's creation
// flags; on failure GetLastError() tells.
inline bool startWithRetry(std::vector<char>& line, PROCESS_INFORMATION& process, DWORD flags = 0) {
    process = {};
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (createProcess(line, process, flags)) return true;
        if (GetLastError() != ERROR_INTERNAL_ERROR) return false;
        Sleep(200);
    }
    return false;
}
