// Holds a file open the way a running program holds its own files: shared for
// reading and writing, not for deletion or renaming.
//
//   hold.exe <path> <release file>
//
// Writes "<path>.held" once the file is open, holds it until <release file>
// exists (or the holder is ended), then closes it and exits with 0. Exits
// with 1 when the file cannot be opened. The test says when the file is let
// go: a holder that is not told lets go after ten minutes, only so that a
// test that died leaves no holder behind for ever.
#include <windows.h>

#include <string>

#include "ready_file.h"

namespace {
constexpr DWORD kPollMilliseconds = 10;
constexpr DWORD kAbandonedMilliseconds = 600000;
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    HANDLE file = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    const std::string marker = std::string(argv[1]) + ".held";
    makeReadyFile(marker);
    const DWORD began = GetTickCount();
    while (GetFileAttributesA(argv[2]) == INVALID_FILE_ATTRIBUTES && GetTickCount() - began < kAbandonedMilliseconds)
        Sleep(kPollMilliseconds);
    CloseHandle(file);
    return 0;
}
