// Holds a file open the way a running program holds its own files: shared for
// reading and writing, not for deletion or renaming.
//
//   hold.exe <path> <milliseconds>
//
// Writes "<path>.held" once the file is open, sleeps, then closes it.
// Exits with 1 when the file cannot be opened.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "ready_file.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    HANDLE file = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    const std::string marker = std::string(argv[1]) + ".held";
    makeReadyFile(marker);
    Sleep(std::strtoul(argv[2], nullptr, 10));
    CloseHandle(file);
    return 0;
}
