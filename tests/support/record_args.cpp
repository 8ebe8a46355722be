// Appends its own command line, as received, to "received.txt" beside it,
// followed by a line feed.
#include <cstdio>
#include <string>

#include "core/paths.h"
#include "os/os.h"

int main() {
    const std::string target = exeRelativePath("received.txt");
    std::FILE* file = os::openFileAnsi(target, "ab");
    if (!file) return 1;
    const std::string line = std::string(os::commandLine()) + "\n";
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
    return 0;
}
