#pragma once
// Which program a window belongs to, for the probes that look for the
// launcher's windows among all the desktop's.
#include <windows.h>

#include <cstring>

// True when the process that made `window` runs an image whose full path
// begins with `imagePrefix` (case ignored).
inline bool windowOfImage(HWND window, const char* imagePrefix) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return false;
    char image[MAX_PATH * 2] = {};
    DWORD size = sizeof image;
    const bool ok = QueryFullProcessImageNameA(process, 0, image, &size) != 0;
    CloseHandle(process);
    return ok && _strnicmp(image, imagePrefix, std::strlen(imagePrefix)) == 0;
}
