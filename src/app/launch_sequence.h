#pragma once
// The launch sequence: the whole life of one launcher run. It parses the
// command line into the global parameter set, records the parameter text in
// "cmdparam.par", waits in re-run mode for the process that the marker names,
// and starts the patcher "bin\ZorPatch.dat" with the argument text below.
// Every file is resolved against the executable's own directory.
#include <cstdint>
#include <string>

#include "app/cmd_params.h"
#include "os/platform.h"

// Longest wait for the process named by the re-run marker.
constexpr uint32_t kReRunWaitMilliseconds = 600000;
// Longest wait for another launcher that is applying the pre-update list.
constexpr uint32_t kInstallLockWaitMilliseconds = 30000;
// The soonest a pre-update shows its progress window: one that has not
// ended this long after it began, and is not about to.
constexpr uint32_t kProgressWindowDelayMilliseconds = 500;

// The argument text handed to the patcher. Re-run: the re-run key is removed
// from `params` and its text is used (unchanged when the marker came only as
// text). First start: the re-run key is set to `ownProcessId` and the text is
// "reRun prcId=<id> " followed by the rebuilt parameter text.
std::string patcherArguments(CmdParams& params, bool reRunMode, uint32_t ownProcessId);

// Runs the sequence once on `platform`; returns 0. Exceptions pass to the
// caller's guard: among them an xException (code 2) when the patcher's
// command line is longer than the system passes.
int runLauncher(xPlatform& platform = defaultPlatform());
