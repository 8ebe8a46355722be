#pragma once
// Starting a process the way a shell does (no application name: the first
// token of the command line names the program), for the rig's programs.
#include <windows.h>

#include <vector>

// Wine now and then loses a new process during its start-up and reports
// ERROR_INTERNAL_ERROR, before any code of the program has run: try again.
// `line` is the zero-terminated command line, `flags` CreateProcess's creation
// flags; on failure GetLastError() tells.
inline bool startWithRetry(std::vector<char>& line, PROCESS_INFORMATION& process, DWORD flags = 0) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    process = {};
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup, &process))
            return true;
        if (GetLastError() != ERROR_INTERNAL_ERROR) return false;
        Sleep(200);
    }
    return false;
}
