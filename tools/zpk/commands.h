#pragma once
// The tool's commands. Each takes the system it works on (main hands over
// defaultPlatform()) and the arguments after its own name, and returns the
// exit code: kOk, kFailed, or kUsage.
#include "os/platform.h"

namespace zpk {

int runPack(xPlatform& platform, int argc, char** argv, int first);
int runList(xPlatform& platform, int argc, char** argv, int first);
int runExtract(xPlatform& platform, int argc, char** argv, int first);
int runVerify(xPlatform& platform, int argc, char** argv, int first);
int runStage(xPlatform& platform, int argc, char** argv, int first);

// Help texts: the whole tool, and one command's.
void printHelp();
bool printCommandHelp(const char* command);

}  // namespace zpk
