#include "app/launch_sequence.h"

#include "app/messages.h"
#include "app/pre_update.h"
#include "core/exception.h"
#include "core/paths.h"
#include "core/process.h"
#include "core/string_utils.h"

CmdParams gCmdParams;

namespace {
const char kParameterFile[] = "cmdparam.par";
const char kPatcher[] = "bin\\ZorPatch.dat";

// Re-run only, once the named process has ended: the pre-update, inside a
// guard of its own. An xException (the list cannot be loaded) is shown with
// the caption "xLib异常" and the sequence goes on to start the patcher; any
// other exception passes on to the outer guard.
void applyPreUpdateStep(xPlatform& platform) {
    try {
        applyPreUpdate(platform);
    } catch (const xException& error) {
        platform.showErrorBox(error.what(), messages::kCaptionXLibException);
    }
}
}  // namespace

std::string patcherArguments(CmdParams& params, bool reRunMode, uint32_t ownProcessId) {
    if (reRunMode) {
        params.remove(CmdParams::kReRunKey);
        return params.params;
    }
    const std::string id = unsignedToText(ownProcessId);
    params.set(CmdParams::kReRunKey, id);
    return CmdParams::kReRunText + id + " " + params.params;
}

int runLauncher(xPlatform& platform) {
    const std::string commandLine = platform.commandLine();
    gCmdParams.parseCommandLine(commandLine.c_str());
    // The text as parsed, before any key is set or removed; a file that
    // cannot be written does not stop the run.
    gCmdParams.saveToFile(exeRelativePath(kParameterFile, platform), platform);

    const bool reRunMode = gCmdParams.reRunMode;
    const uint32_t processId = gCmdParams.processId;

    // A process that cannot be opened (none, no access, id 0) is not waited
    // for; an ended wait, a timeout and a failed wait all go on alike.
    if (reRunMode) platform.waitForProcessExit(processId, kReRunWaitMilliseconds);

    const std::string arguments = patcherArguments(gCmdParams, reRunMode, platform.currentProcessId());

    if (reRunMode) applyPreUpdateStep(platform);

    // Whether the patcher starts is not reported.
    startProcess(exeRelativePath(kPatcher, platform), arguments, platform);
    return 0;
}
