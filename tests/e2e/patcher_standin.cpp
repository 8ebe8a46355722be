// The patcher's stand-in in the end-to-end tests, copied into each install as
// bin\ZorPatch.dat. Its files lie beside it and are named after it (for
// bin\ZorPatch.dat: bin\ZorPatch.*):
//
//   .received  appended: the full command line as received, then one zero byte
//   .log       appended: "start <n> <pid>" first, "exit <n>" as the last act
//   .<n>.cmd   read, when present: what the n-th run (n counts from 1) does
//
// A command file holds one command per line, fields separated by tabs:
//
//   sleep <ms>
//   start <command line>    starts a process, no wait (the first token names it)
//   run <command line>      starts a process and waits; logs "ran <exit code>"
//   alive <n>               logs "alive <pid of run n> <1 if it still runs, else 0>"
//   copy <from> <to>        copies a file (logs "copy failed" when it cannot)
//   delete <path>           deletes a file
//   waitparent [<ms>]       waits until the process that started this one has
//                           ended, at most <ms> (60000); logs "parent still
//                           running" when it has not
//   opened <n> [<ms>]       waits until <n> more handles to this process are
//                           open than when the run's last waitparent ended (or
//                           the run began), at most <ms> (60000); logs "not
//                           opened <k>" when only <k> more are
//
// A launcher in re-run mode opens the process it is given by id and waits for
// it to end: `opened 1` returns once it holds its handle, so the stand-in
// that exits after it is waited for, however long the launcher took to get
// there; ended before, it would leave the launcher nothing to wait for and
// its id free for another process. The count is the one the system keeps
// with the process object (Wine keeps it too): the handles of every process.
// The process that started this one may hold one until it closes it or ends,
// which is why waitparent comes first.
//
// In the fields, {pid} is this process's id, {dir} its own directory and
// {root} the directory above it (the install); a test names files by them.
#include <windows.h>
#include <winternl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "start_with_retry.h"

namespace {

std::string base;  // own path without the extension
std::string dir;   // own directory
std::string root;  // the directory above

std::string parentOf(const std::string& path) {
    const std::string::size_type slash = path.find_last_of('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

void append(const std::string& suffix, const std::string& bytes) {
    std::FILE* file = std::fopen((base + suffix).c_str(), "ab");
    if (!file) return;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

void log(const std::string& line) { append(".log", line + "\n"); }

std::vector<std::string> lines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> result;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        result.push_back(line);
    }
    return result;
}

// The process id that run n logged at its start, or 0.
DWORD pidOfRun(int n) {
    const std::string prefix = "start " + std::to_string(n) + " ";
    for (const std::string& line : lines(base + ".log"))
        if (line.compare(0, prefix.size(), prefix) == 0) return std::strtoul(line.c_str() + prefix.size(), nullptr, 10);
    return 0;
}

std::string expand(std::string text) {
    const std::pair<std::string, std::string> names[] = {
        {"{pid}", std::to_string(GetCurrentProcessId())}, {"{dir}", dir}, {"{root}", root}};
    for (const auto& name : names)
        for (std::string::size_type at = text.find(name.first); at != std::string::npos;
             at = text.find(name.first, at + name.second.size()))
            text.replace(at, name.first.size(), name.second);
    return text;
}

bool startProcess(const std::string& commandLine, bool wait) {
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    PROCESS_INFORMATION process;
    const bool started = startWithRetry(line, process);
    if (!started) {
        log("start failed " + std::to_string(GetLastError()));
        return false;
    }
    if (wait) {
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        log("ran " + std::to_string(code));
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

bool isRunning(DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return false;
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

constexpr DWORD kDefaultBoundMilliseconds = 60000;
constexpr DWORD kPollMilliseconds = 5;

DWORD boundOf(const std::string& field) {
    return field.empty() ? kDefaultBoundMilliseconds : std::strtoul(field.c_str(), nullptr, 10);
}

bool timeLeft(DWORD began, DWORD bound) { return GetTickCount() - began < bound; }

// The number of handles to this process's object in all processes (this one
// names itself by the pseudo handle, which is none), or -1 when the system
// does not tell.
long handlesToSelf() {
    PUBLIC_OBJECT_BASIC_INFORMATION information = {};
    ULONG size = 0;
    if (NtQueryObject(GetCurrentProcess(), ObjectBasicInformation, &information, sizeof information, &size) != 0)
        return -1;
    return long(information.HandleCount);
}

long handlesBefore = -1;  // the count that `opened` counts from

// The process that started this one, opened, or null when it has ended. An
// id that names a process made after this one was passed on by the system to
// another: the parent has ended then too.
HANDLE openParent() {
    PROCESS_BASIC_INFORMATION basic = {};
    ULONG size = 0;
    if (NtQueryInformationProcess(GetCurrentProcess(), ProcessBasicInformation, &basic, sizeof basic, &size) != 0)
        return nullptr;
    const DWORD parentId = DWORD(basic.InheritedFromUniqueProcessId);
    HANDLE parent = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parentId);
    if (!parent) return nullptr;
    FILETIME parentMade, ownMade, unused1, unused2, unused3;
    if (GetProcessTimes(parent, &parentMade, &unused1, &unused2, &unused3) &&
        GetProcessTimes(GetCurrentProcess(), &ownMade, &unused1, &unused2, &unused3) &&
        CompareFileTime(&parentMade, &ownMade) > 0) {
        CloseHandle(parent);
        return nullptr;
    }
    return parent;
}

void waitForParent(DWORD bound) {
    if (HANDLE parent = openParent()) {
        if (WaitForSingleObject(parent, bound) != WAIT_OBJECT_0) log("parent still running");
        CloseHandle(parent);
    }
    handlesBefore = handlesToSelf();
}

void waitUntilOpened(long more, DWORD bound) {
    const DWORD began = GetTickCount();
    long now = handlesToSelf();
    while (now - handlesBefore < more && now >= 0 && timeLeft(began, bound)) {
        Sleep(kPollMilliseconds);
        now = handlesToSelf();
    }
    if (now - handlesBefore < more) log("not opened " + std::to_string(now - handlesBefore));
}

void runCommand(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream stream(line);
    for (std::string field; std::getline(stream, field, '\t');) fields.push_back(expand(field));
    if (fields.empty()) return;
    const std::string& name = fields[0];
    const std::string arg1 = fields.size() > 1 ? fields[1] : std::string();
    const std::string arg2 = fields.size() > 2 ? fields[2] : std::string();
    if (name == "sleep") {
        Sleep(std::strtoul(arg1.c_str(), nullptr, 10));
    } else if (name == "start" || name == "run") {
        startProcess(arg1, name == "run");
    } else if (name == "alive") {
        const DWORD pid = pidOfRun(std::atoi(arg1.c_str()));
        log("alive " + std::to_string(pid) + " " + (pid && isRunning(pid) ? "1" : "0"));
    } else if (name == "copy") {
        if (!CopyFileA(arg1.c_str(), arg2.c_str(), FALSE)) log("copy failed " + arg1);
    } else if (name == "delete") {
        DeleteFileA(arg1.c_str());
    } else if (name == "waitparent") {
        waitForParent(boundOf(arg1));
    } else if (name == "opened") {
        waitUntilOpened(std::atol(arg1.c_str()), boundOf(arg2));
    } else if (!name.empty()) {
        log("unknown command " + name);
    }
}

}  // namespace

// Its own path in the ANSI code page. A folder that code page cannot spell,
// or a path too long for the ANSI file calls, is named by its short form,
// so that the stand-in finds its files in any install.
std::string ownPath() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), DWORD(path.size())));
    BOOL lossy = FALSE;
    const std::string ansi = ansiOf(path, &lossy);
    if (!lossy && path.size() < MAX_PATH - 12) return ansi;
    const std::wstring::size_type slash = path.find_last_of(L'\\');
    if (slash == std::wstring::npos) return ansi;
    const std::wstring folder = (path.size() < MAX_PATH - 12 ? L"" : L"\\\\?\\") + path.substr(0, slash);
    std::wstring shortFolder = shortFormOf(folder);
    if (shortFolder.empty()) return ansi;
    if (shortFolder.compare(0, 4, L"\\\\?\\") == 0) shortFolder.erase(0, 4);
    return ansiOf(shortFolder + path.substr(slash));
}

int main() {
    const std::string own = ownPath();
    base = own;
    const std::string::size_type dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > base.find_last_of('\\')) base.erase(dot);
    dir = parentOf(own);
    root = parentOf(dir);

    const char* commandLine = GetCommandLineA();
    append(".received", std::string(commandLine, std::strlen(commandLine) + 1));

    int run = 1;
    for (const std::string& line : lines(base + ".log"))
        if (line.compare(0, 6, "start ") == 0) ++run;
    log("start " + std::to_string(run) + " " + std::to_string(GetCurrentProcessId()));
    handlesBefore = handlesToSelf();

    for (const std::string& line : lines(base + "." + std::to_string(run) + ".cmd")) runCommand(line);

    log("exit " + std::to_string(run));
    return 0;
}
