// Takes a lock file as zpk stage takes its install's (xPlatform::lockFile)
// and holds it until told, so that a test can start a stage while another
// holds the install:
//
//   zpk_hold_lock PATH [MILLISECONDS]
//
// Waits at most MILLISECONDS (default 0) for the lock, prints "held" once it
// has it, and keeps it until its standard input gives a line or ends.
// Prints "busy" or "cannot lock" and exits with 1 when it does not get it.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "os/platform.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) return 2;
    const uint32_t wait = argc == 3 ? uint32_t(std::strtoul(argv[2], nullptr, 10)) : 0;
    bool busy = false;
    const std::unique_ptr<xFileLock> lock = defaultPlatform().lockFile(argv[1], xPathEncoding::Ansi, wait, &busy);
    std::puts(lock ? "held" : busy ? "busy" : "cannot lock");
    std::fflush(stdout);
    if (!lock) return 1;
    // A line, or the end of the input: either is the word to let go.
    char line[16];
    if (!std::fgets(line, sizeof line, stdin)) return 0;
    return 0;
}
