#include "app/launch_sequence.h"

#include <memory>
#include <string>
#include <vector>

#include "update/leftover_files.h"
#include "app/launch_failure.h"
#include "app/messages.h"
#include "app/pre_update.h"
#include "app/update_log.h"
#include "core/exception.h"
#include "core/file_names.h"
#include "core/paths.h"
#include "core/process.h"
#include "core/string_utils.h"

namespace {
// The one parameter set, constructed empty before the entry point runs and
// destroyed at exit. The launch sequence is its only user.
CmdParams gCmdParams;

// For the holder of the install lock: deletes what earlier runs left beside
// the launcher's own files whatever the list names: the temporary files of
// a log write cut short, and the old files of the log and of the launcher's
// own executable that were set aside while in use (a launcher that replaced
// itself leaves its old image, held until it ends); each is noted in the log.
void removeOwnLeftovers(UpdateLog& log, xPlatform& platform) {
    try {
        std::vector<LeftoverOwner> owners = {{exeRelativePath(kUpdateLogPath, platform), kUpdateLogPath}};
        std::string executable;
        if (platform.moduleFileName(executable))
            owners.push_back({executable, platform.stripPath(executable, xPathEncoding::Gbk)});
        reportLeftoverCleanUp(removeLeftoverFiles(owners, platform), log);
    } catch (...) {
    }
}

// Re-run only, once the named process has ended: the pre-update, inside a
// guard of its own. An xException (the list cannot be loaded) is shown with
// the caption "xLib异常" and the sequence goes on to start the patcher; any
// other exception passes on to the outer guard. A long apply shows its
// progress, and its window is closed before any box and before the patcher
// starts. What the apply did goes to the apply log (update_log.h) before any
// box holds the run.
//
// Another launcher that is applying the list already is waited for, at most
// kInstallLockWaitMilliseconds; if it is still at it, this one leaves the
// list to it and logs that it applied nothing. A lock file that cannot be
// made at all (no bin folder, say) does not stop the pre-update; but then
// another launcher may be writing temporary files, and none is taken for a
// leftover. A lock file reached through a link (itself one, or its folder)
// is such a lock: it is never taken (its file goes with the claim, and
// would take the file the link names), and the log says so. The lock is given up before any box waits for a person: a box
// nobody sees must not hold back every later update.
void applyPreUpdateStep(xPlatform& platform) {
    bool busy = false;
    const std::string lockPath = exeRelativePath(kInstallLockPath, platform);
    std::unique_ptr<xFileLock> lock =
        platform.lockFile(lockPath, xPathEncoding::Gbk, kInstallLockWaitMilliseconds, &busy);
    if (!lock && busy) {
        UpdateLog log(platform);
        log.lockBusy(kInstallLockWaitMilliseconds);
        log.finish();
        log.save();
        return;
    }

    UpdateLog log(platform);
    if (lock)
        removeOwnLeftovers(log, platform);
    else if (platform.reachedThroughLink(lockPath, xPathEncoding::Gbk))
        log.lockIsLink(kInstallLockPath);
    PreUpdateOptions options;
    options.report = &log;
    options.removeLeftovers = lock != nullptr;
    bool failed = false;
    std::string shown;
    try {
        const std::unique_ptr<xApplyProgress> progress = platform.progressWindow(
            messages::kProgressTitle, messages::kProgressText, kProgressWindowDelayMilliseconds);
        options.progress = progress.get();
        applyPreUpdate(platform, options);
    } catch (const xException& error) {
        failed = true;
        shown = error.what();
    } catch (...) {
        log.finish();
        log.save();
        throw;
    }
    log.finish();
    log.save();
    lock.reset();
    if (failed) platform.showErrorBox(shown, messages::kCaptionXLibException);
}

// The launcher finds every file of its own through its folder: one it
// cannot name (a character that GBK cannot spell, a path too long for the
// system's path functions) ends the run with a box that says which, before
// anything is written or started.
void requireOwnFolder(xPlatform& platform) {
    std::string path;
    if (!platform.moduleFileName(path)) {
        std::string folder = path;
        platform.removeFileSpec(folder, xPathEncoding::Gbk);
        throw launchException(failureOf(xFailureKind::OwnFolderUnusable, folder.empty() ? path : folder), __FILE__,
                              __LINE__);
    }
    std::string folder;
    if (!exeDirectory(folder, platform))
        throw launchException(failureOf(xFailureKind::PathTooLong, path), __FILE__, __LINE__);
}

// A file beside the launcher whose path the system cannot take is named in
// a box: without it the run would go on in silence.
std::string requireExeRelativePath(const char* relative, xPlatform& platform) {
    const std::string path = exeRelativePath(relative, platform);
    if (path.empty())
        throw launchException(failureOf(xFailureKind::PathTooLong, exeRelativePathShown(relative, platform)),
                              __FILE__, __LINE__);
    return path;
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
    requireOwnFolder(platform);
    // Below its own folder the launcher follows no link it did not make.
    confineToExeDirectory(platform);
    // The text as parsed, before any key is set or removed; a file that
    // cannot be written does not stop the run.
    gCmdParams.saveToFile(requireExeRelativePath(kParameterFilePath, platform), platform);

    const bool reRunMode = gCmdParams.reRunMode;
    const uint32_t processId = gCmdParams.processId;

    // A process that cannot be opened (none, no access, id 0) is not waited
    // for; an ended wait, a timeout and a failed wait all go on alike. The
    // launcher never waits for itself.
    if (reRunMode && processId != platform.currentProcessId())
        platform.waitForProcessExit(processId, kReRunWaitMilliseconds);

    const std::string arguments = patcherArguments(gCmdParams, reRunMode, platform.currentProcessId());

    if (reRunMode) applyPreUpdateStep(platform);

    // A patcher that cannot be started (missing, damaged, refused) or a
    // command line the system cannot pass whole is shown: a run that ends
    // with nothing started and nothing said leaves a player nothing to
    // report.
    const std::string patcher = requireExeRelativePath(kPatcherPath, platform);
    bool tooLong = false;
    if (startProcess(patcher, arguments, platform, &tooLong) != 0) return 0;
    if (tooLong)
        throw launchException(failureOf(xFailureKind::CommandLineTooLong, patcher), __FILE__, __LINE__);
    throw launchException(failureOfLastCall(platform, xFailureKind::PatcherNotStarted, patcher), __FILE__, __LINE__);
    return 0;
}
