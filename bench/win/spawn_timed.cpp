// Runs one program and measures it from inside Wine, so that Wine's own
// start-up (of this program) stays outside the figure while the program's
// start-up counts, as it would on Windows.
//
//   bench_spawn.exe <file holding the command line bytes> [timeout ms [poll ms]]
//
// The command line is started as a shell does (no application name: the first
// token names the program). Prints one line:
//
//   <seconds> <peak working set bytes> <samples> <exit code>
//
// seconds: from just before CreateProcess to the return of the wait on the
// process, by QueryPerformanceCounter. Peak working set: the largest
// PeakWorkingSetSize that GetProcessMemoryInfo gave for the process while it
// ran, asked every `poll` ms (default 5); Wine answers only for a process that
// still runs, so the figure is the peak up to the last sample, and 0 when no
// sample came back. samples: how many answers there were.
//
// Exits 0 when the process ran (whatever its exit code, which is printed),
// 255 when it could not be started, 254 when the timeout ran out (the process
// is then ended).
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "command_line_file.h"

namespace {

// The working set's peak so far; false when the system gives none.
bool peakWorkingSet(HANDLE process, SIZE_T& peak) {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(process, &counters, sizeof counters)) return false;
    peak = counters.PeakWorkingSetSize;
    return peak != 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: bench_spawn <command line file> [timeout ms [poll ms]]\n");
        return 255;
    }
    std::vector<char> line;
    if (!readCommandLineFile(argv[1], line)) return 255;
    const DWORD timeout = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 600000;
    const DWORD poll = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 5;

    LARGE_INTEGER frequency, began, ended;
    QueryPerformanceFrequency(&frequency);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    bool started = false;
    // Wine now and then loses a new process during its start-up and reports
    // ERROR_INTERNAL_ERROR before any code of the program has run: try again,
    // timing only the attempt that started.
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        QueryPerformanceCounter(&began);
        started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                 &process);
        if (!started && GetLastError() != ERROR_INTERNAL_ERROR) break;
        if (!started) Sleep(200);
    }
    if (!started) {
        std::printf("error %lu\n", GetLastError());
        return 255;
    }

    SIZE_T peak = 0;
    unsigned samples = 0;
    const ULONGLONG deadline = GetTickCount64() + timeout;
    DWORD waited;
    for (;;) {
        waited = WaitForSingleObject(process.hProcess, poll);
        if (waited != WAIT_TIMEOUT) break;
        SIZE_T now = 0;
        if (peakWorkingSet(process.hProcess, now)) {
            ++samples;
            if (now > peak) peak = now;
        }
        if (GetTickCount64() >= deadline) break;
    }
    QueryPerformanceCounter(&ended);
    if (waited != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 254);
        std::printf("timeout\n");
        return 254;
    }
    // Whatever an ended process still reports.
    SIZE_T last = 0;
    if (peakWorkingSet(process.hProcess, last)) {
        ++samples;
        if (last > peak) peak = last;
    }
    DWORD code = 255;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    const double seconds = double(ended.QuadPart - began.QuadPart) / double(frequency.QuadPart);
    std::printf("%.6f %llu %u %lu\n", seconds, static_cast<unsigned long long>(peak), samples, code);
    return 0;
}
