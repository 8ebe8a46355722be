#include "core/process.h"

std::string processCommandLine(const std::string& executable, const std::string& arguments) {
    std::string line = executable;
    if (!arguments.empty()) {
        line += " \"";
        line += arguments;
        line += '"';
    }
    return line;
}

uint32_t startProcess(const std::string& executable, const std::string& arguments, xPlatform& platform) {
    return platform.startProcess(executable, processCommandLine(executable, arguments));
}
