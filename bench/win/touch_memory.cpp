// Checks the peak memory figure: takes N MiB, writes to every page, holds
// them for a moment (so that a sampling observer sees the peak), and exits.
//
//   bench_touch.exe <MiB> [hold ms]
#include <windows.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    const std::size_t mebibytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
    const DWORD hold = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 100;
    const std::size_t size = mebibytes << 20;
    char* block = static_cast<char*>(std::malloc(size));
    if (!block) return 1;
    for (std::size_t at = 0; at < size; at += 4096) block[at] = char(at >> 12);
    Sleep(hold);
    volatile char sum = 0;
    for (std::size_t at = 0; at < size; at += 1 << 20) sum = char(sum + block[at]);
    std::free(block);
    return sum == 42 ? 2 : 0;
}
