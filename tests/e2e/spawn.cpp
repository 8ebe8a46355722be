// Starts a process with an exact command line, the way a shell or another
// program does (no application name: the first token names the program), and
// waits for it. The end-to-end driver uses it to start the launcher with
// bytes that Wine's own argument quoting could not give.
//
//   spawn.exe <file holding the command line bytes> <timeout ms> [paced]
//
// Prints the new process id on a line of its own, then exits with the
// process's exit code; 255 when it cannot start it, 254 when the timeout ran
// out (the process is then ended).
//
// paced: the process starts with its first thread suspended, and that thread
// runs only when the caller says so, by lines on the standard input:
//
//   step <ms>   lets it run for about <ms> milliseconds, then suspends it
//   resume      lets it run from now on
//
// each answered on the standard output by "done" once the thread is suspended
// again (step) or running (resume). At the end of the input the thread is let
// run. Only the first thread is held: threads it starts run freely, so a test
// can hold the launcher's apply (its first thread) while its progress window
// (a thread of its own) shows. A thread is suspended between two of its own
// instructions, so it may hold a lock that another thread of the process
// waits for; a caller that waits for the other thread lets the first one
// take further steps rather than wait for ever.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command_line_file.h"
#include "start_with_retry.h"

namespace {

// Suspends `thread` and waits until it is stopped: SuspendThread only asks
// for it, and the thread stops when it next can; reading its registers waits
// for that.
void suspend(HANDLE thread) {
    SuspendThread(thread);
    CONTEXT context = {};
    context.ContextFlags = CONTEXT_CONTROL;
    GetThreadContext(thread, &context);
}

// Lets `thread` run, whatever its suspend count.
void resume(HANDLE thread) {
    for (int i = 0; i < 64; ++i) {
        const DWORD before = ResumeThread(thread);
        if (before == DWORD(-1) || before <= 1) return;
    }
}

bool readLine(HANDLE input, std::string& line) {
    line.clear();
    for (;;) {
        char c = 0;
        DWORD read = 0;
        if (!ReadFile(input, &c, 1, &read, nullptr) || read == 0) return !line.empty();
        if (c == '\n') return true;
        if (c != '\r') line += c;
    }
}

void answer(const char* text) {
    std::printf("%s\n", text);
    std::fflush(stdout);
}

// The commands of the standard input, on a thread of their own while the
// main thread waits for the process.
DWORD WINAPI pace(void* parameter) {
    const HANDLE thread = static_cast<HANDLE>(parameter);
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    for (std::string line; readLine(input, line);) {
        if (line.compare(0, 5, "step ") == 0) {
            resume(thread);
            Sleep(std::strtoul(line.c_str() + 5, nullptr, 10));
            suspend(thread);
            answer("done");
        } else if (line == "resume") {
            resume(thread);
            answer("done");
        } else {
            answer("unknown");
        }
    }
    resume(thread);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool paced = argc == 4 && std::strcmp(argv[3], "paced") == 0;
    if (argc != 3 && !paced) return 255;
    std::vector<char> line;
    if (!readCommandLineFile(argv[1], line)) return 255;

    PROCESS_INFORMATION process;
    const bool started = startWithRetry(line, process, paced ? CREATE_SUSPENDED : 0);
    if (!started) {
        std::printf("error %lu\n", GetLastError());
        return 255;
    }
    std::printf("%lu\n", process.dwProcessId);
    std::fflush(stdout);
    if (paced) {
        HANDLE pacer = CreateThread(nullptr, 0, pace, process.hThread, 0, nullptr);
        if (!pacer) resume(process.hThread);
    }
    if (WaitForSingleObject(process.hProcess, std::strtoul(argv[2], nullptr, 10)) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 254);
        return 254;
    }
    DWORD code = 255;
    GetExitCodeProcess(process.hProcess, &code);
    return static_cast<int>(code);
}
