// Runs as a game does while an update is applied: the program itself runs
// from its file, and it has a library of its own loaded.
//
//   load.exe <library> <stop file>
//
// Loads the library (held_library.dll, or a copy), asks it for its answer,
// makes "<stop file>.ready", and waits until the stop file exists. Then it
// asks the library again, through the image it loaded at the start, and
// exits with that answer (42): a replace of the files under it left the
// running program and its library unaffected. 1: the library cannot be
// loaded; 3: it answered otherwise.
#include <windows.h>

#include <string>

#include "ready_file.h"

namespace {
// How often the stop file is looked for.
constexpr DWORD kPollMilliseconds = 20;
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    // A game is on the desktop before any update comes: under Wine the
    // desktop's own process is started by the first program that asks for
    // it, and takes that program's output along. Asked here, it is this
    // program's (none), not that of a launcher whose output the rig reads
    // to its end.
    GetDesktopWindow();
    HMODULE library = LoadLibraryA(argv[1]);
    if (!library) return 1;
    using Answer = int (*)();
    const auto answer = reinterpret_cast<Answer>(reinterpret_cast<void*>(GetProcAddress(library, "heldLibraryAnswer")));
    if (!answer || answer() != 42) return 3;
    const std::string stop = argv[2];
    if (!makeReadyFile(stop + ".ready")) return 1;
    while (GetFileAttributesA(stop.c_str()) == INVALID_FILE_ATTRIBUTES) Sleep(kPollMilliseconds);
    const int last = answer();
    FreeLibrary(library);
    return last == 42 ? last : 3;
}
