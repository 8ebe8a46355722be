#pragma once
// Starting another executable with one quoted argument text.
#include <cstdint>
#include <string>

#include "os/platform.h"

// The command line that startProcess hands over: the executable path as given
// (unquoted), then, for non-empty arguments, a space and the arguments in
// double quotes. The receiving program reads exactly these bytes.
std::string processCommandLine(const std::string& executable, const std::string& arguments);

// Starts `executable`, named explicitly so that no prefix of a path with
// spaces can run in its place. Returns the new process id, or 0 when the
// process cannot be started or the command line is longer than the system
// passes; `tooLong` (when given) tells the second case from the first.
uint32_t startProcess(const std::string& executable, const std::string& arguments,
                      xPlatform& platform = defaultPlatform(), bool* tooLong = nullptr);
