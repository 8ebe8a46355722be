// Appends its own command line, as received, to "received.txt" beside it,
// followed by a line feed.
#include <cstdio>
#include <string>

#include "core/paths.h"
#include "os/platform.h"

int main() {
    const std::string target = exeRelativePath("received.txt");
    std::FILE* file = defaultPlatform().openFile(target, "ab", xPathEncoding::Ansi);
    if (!file) return 1;
    const std::string line = defaultPlatform().commandLine() + "\n";
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
    return 0;
}
