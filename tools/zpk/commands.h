#pragma once
// The tool's commands. Each takes the arguments after its own name and
// returns the exit code: kOk, kFailed, or kUsage.

namespace zpk {

int runPack(int argc, char** argv, int first);
int runList(int argc, char** argv, int first);
int runExtract(int argc, char** argv, int first);
int runVerify(int argc, char** argv, int first);
int runStage(int argc, char** argv, int first);

// Help texts: the whole tool, and one command's.
void printHelp();
bool printCommandHelp(const char* command);

}  // namespace zpk
