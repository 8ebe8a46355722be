// Starts a process with an exact command line, the way a shell or another
// program does (no application name: the first token names the program), and
// waits for it. The end-to-end driver uses it to start the launcher with
// bytes that Wine's own argument quoting could not give.
//
//   spawn.exe <file holding the command line bytes> <timeout ms>
//
// Prints the new process id on a line of its own, then exits with the
// process's exit code; 255 when it cannot start it, 254 when the timeout ran
// out (the process is then ended).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "command_line_file.h"
#include "start_with_retry.h"

int main(int argc, char** argv) {
    if (argc != 3) return 255;
    std::vector<char> line;
    if (!readCommandLineFile(argv[1], line)) return 255;

    PROCESS_INFORMATION process;
    const bool started = startWithRetry(line, process);
    if (!started) {
        std::printf("error %lu\n", GetLastError());
        return 255;
    }
    std::printf("%lu\n", process.dwProcessId);
    std::fflush(stdout);
    if (WaitForSingleObject(process.hProcess, std::strtoul(argv[2], nullptr, 10)) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 254);
        return 254;
    }
    DWORD code = 255;
    GetExitCodeProcess(process.hProcess, &code);
    return static_cast<int>(code);
}
