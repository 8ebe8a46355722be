// A GUI program that only starts the patcher beside it, as the launcher's
// first start does, and exits: bin\ZorPatch.dat below its own folder, named
// explicitly, with this program's own argument text passed on. The floor of a
// first start that must start another process.
#include <windows.h>

#include <string>

#include "bench_paths.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const std::wstring patcher = bench::ownFolder() + L"\\bin\\ZorPatch.dat";
    std::wstring line = L"\"" + patcher + L"\"" + bench::argumentText();
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(patcher.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return 1;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}
