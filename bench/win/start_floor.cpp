// The floor of the launcher's first start: what that start must do and
// nothing else. It writes its own argument text into cmdparam.par beside it
// (CreateFileW, one WriteFile, CloseHandle: the launcher writes the file
// once, without flushing it), starts bin\ZorPatch.dat below its own folder,
// named explicitly, with that text passed on (CreateProcessW), and exits.
//
//   bench_start_floor.exe [argument text]
//
// No C++ runtime beyond the start-up code every program of ours has: fixed
// buffers, no allocation. Exits 0 when the patcher started, 1 otherwise.
#include <windows.h>

namespace {

constexpr DWORD kPathUnits = 32768;
wchar_t folder[kPathUnits];
wchar_t path[kPathUnits];
wchar_t line[2 * kPathUnits];
char parameters[2 * kPathUnits + 1];

// The command line after the program's own token, blank included.
template <typename Char>
const Char* afterProgram(const Char* text) {
    bool quoted = false;
    for (; *text; ++text) {
        if (*text == '"') quoted = !quoted;
        else if (!quoted && (*text == ' ' || *text == '\t')) break;
    }
    return text;
}

// The argument text as the launcher keeps it (without the blanks before it
// and one pair of quotes around it) and the zero byte after it, into
// `parameters`; returns its length with the zero byte.
DWORD parameterText() {
    const char* begin = afterProgram(GetCommandLineA());
    while (*begin == ' ' || *begin == '\t') ++begin;
    int length = lstrlenA(begin);
    if (length >= 2 && begin[0] == '"' && begin[length - 1] == '"') {
        ++begin;
        length -= 2;
    }
    if (length > int(2 * kPathUnits)) length = int(2 * kPathUnits);
    CopyMemory(parameters, begin, DWORD(length));
    parameters[length] = '\0';
    return DWORD(length) + 1;
}

// `folder` followed by `name` into `into`; false when it does not fit.
bool join(wchar_t* into, const wchar_t* name) {
    if (lstrlenW(folder) + lstrlenW(name) >= int(kPathUnits)) return false;
    lstrcpyW(into, folder);
    lstrcatW(into, name);
    return true;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    DWORD length = GetModuleFileNameW(nullptr, folder, kPathUnits);
    if (length == 0 || length >= kPathUnits) return 1;
    while (length && folder[length - 1] != L'\\') --length;
    folder[length] = L'\0';

    if (!join(path, L"cmdparam.par")) return 1;
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD done = 0;
        WriteFile(file, parameters, parameterText(), &done, nullptr);
        CloseHandle(file);
    }

    if (!join(path, L"bin\\ZorPatch.dat")) return 1;
    const wchar_t* arguments = afterProgram(GetCommandLineW());
    if (lstrlenW(path) + lstrlenW(arguments) + 3 >= int(2 * kPathUnits)) return 1;
    lstrcpyW(line, L"\"");
    lstrcatW(line, path);
    lstrcatW(line, L"\"");
    lstrcatW(line, arguments);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(path, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) return 1;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}
