/*
 * Builds the command line and starts the process only when the platform accepts its length.
 */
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

uint32_t startProcess(const std::string& executable, const std::string& arguments, xPlatform& platform,
                      bool* tooLong) {
    const std::string commandLine = processCommandLine(executable, arguments);
    const bool fits = platform.commandLineFits(commandLine);
    if (tooLong) *tooLong = !fits;
    // A line that does not fit is never handed over, so 0 with `*tooLong` false means the start
    // itself failed.
    return fits ? platform.startProcess(executable, commandLine) : 0;
}
