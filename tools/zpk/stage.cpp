// zpk stage [OPTIONS] INSTALL_DIR NEW_FILES_DIR
//
// Every file under NEW_FILES_DIR is a new version of the file at the same
// relative path in the install. The launcher, in its re-run, finds the new
// content of a destination in the package beside it, and the destinations
// in the list (archive/pre_update_layout.h). With --changed, a file whose
// bytes are those of the file now at its destination is left out.
//
// The command takes the install's stage lock, settles a stage of the
// install that was cut off, plans every package (stage_plan.h), records
// the stage in a journal, writes the packages and the list whole under
// temporary names (stage_writing.h), and only then moves them into place,
// the list last.
#include <algorithm>
#include <string>
#include <vector>

#include "update/pre_update_layout.h"
#include "arguments.h"
#include "commands.h"
#include "console.h"
#include "core/file_names.h"
#include "core/safe_file_writer.h"
#include "core/task_pool.h"
#include "failure_text.h"
#include "journaled_replace.h"
#include "local_system.h"
#include "stage_package_paths.h"
#include "stage_plan.h"
#include "stage_writing.h"

namespace zpk {

namespace {

// The command line; kOk when it holds a stage to make, else the exit code,
// the fault reported.
int parseStageArguments(int argc, char** argv, int first, StageArguments& stage) {
    Arguments args(argc, argv, first);
    std::vector<std::string> operands;
    while (!args.done()) {
        if (args.endOfOptions()) continue;
        if (args.flag("", "--changed")) {
            stage.changedOnly = true;
            continue;
        }
        std::string error;
        if (stage.compression.take(args, error)) {
            if (!error.empty()) return usageError(error);
            continue;
        }
        if (args.atOption()) return usageError("stage: unknown option '" + args.take() + "'");
        operands.push_back(args.take());
    }
    if (operands.size() != 2) return usageError("stage wants INSTALL_DIR and NEW_FILES_DIR");
    for (const std::string& folder : operands) {
        if (!isLocalFolder(folder)) {
            printError(failureText(failureOf(xFailureKind::NotAFolder, folder)));
            return kFailed;
        }
    }
    stage.install = operands[0];
    stage.newFiles = operands[1];
    return kOk;
}

// The install's stage lock (kStageLockName, in the list's folder: the
// system gives it up with the process, however that ends), its folder made; null (told) when another stage
// holds it, or when it cannot be had at all.
std::unique_ptr<xFileLock> lockInstall(xPlatform& platform, const std::string& install, MadeFolders& folders) {
    std::string bin, path;
    if (!folders.make(install, {kPreUpdateListFolder}, bin) ||
        !platform.combinePath(path, bin, kStageLockName)) {
        printError(failureText(failureOf(xFailureKind::StageLockFolderNotMade, install)));
        return nullptr;
    }
    bool busy = false;
    std::unique_ptr<xFileLock> lock = platform.lockFile(path, xPathEncoding::Ansi, 0, &busy);
    if (!lock)
        printError(failureText(busy ? failureOf(xFailureKind::StageLockBusy, path)
                                    : failureOfLastCall(platform, xFailureKind::StageLockNotMade, path)));
    return lock;
}

// Whether a path below the install (local elements) is one where a stage
// lays a package: the files other than the list that a journal may name.
bool isStagePackage(const JournaledReplace::Relative& local) {
    std::vector<std::string> gbk;
    for (const std::string& element : local) {
        gbk.emplace_back();
        if (!gbkFromLocalName(element, gbk.back())) return false;
    }
    return isStagePackagePath(gbk);
}

// Finishes or undoes a stage of the install that was cut off; false (told)
// when that cannot be done, or when a journal beside the list cannot be
// trusted (then nothing was changed).
bool settleCutOffStage(JournaledReplace& journal) {
    JournaledReplace::Recovery recovery;
    xFailure problem;
    const bool settled = journal.recover(recovery, problem);
    for (const std::string& path : recovery.notJournals)
        printLine("left " + shownPath(path) + " as it is: named like a stage journal, but not one");
    for (const auto& run : recovery.settled)
        printLine(std::string(run.finished ? "finished" : "undid") + " a stage that was cut off (" +
                  shownPath(run.journal) + ")");
    if (!settled && recovery.refused)
        printError(failureText(problem) + "; nothing was changed");
    else if (!settled)
        printError(failureText(problem) + "; a stage that was cut off cannot be settled");
    return settled;
}

// The packages of every file under NEW_FILES_DIR; false (told) when there
// is none, or one cannot be staged.
bool planNewFiles(xPlatform& platform, const StageArguments& stage, StagePlan& plan) {
    std::vector<std::vector<std::string>> files;
    std::string fault, reason;
    if (!listFilesRecursive(stage.newFiles, files, fault, reason)) {
        printError(failureText(failureOf(xFailureKind::LocalFileRefused, fault, reason)));
        return false;
    }
    if (files.empty()) {
        printError(failureText(failureOf(xFailureKind::NoFilesToStage, stage.newFiles)));
        return false;
    }
    return planPackages(platform, stage, files, plan);
}

std::vector<Package*> packagesOf(StagePlan& plan) {
    std::vector<Package*> work;
    for (auto& entry : plan.packages) work.push_back(&entry.second);
    return work;
}

// Where the list goes (its folder made), the packages of the earlier list
// that go, and the journal of every target written before any is; false
// (told) when that cannot be done.
bool journalStage(xPlatform& platform, const std::string& install, StagePlan& plan, JournaledReplace& journal,
                  MadeFolders& folders, std::string& list) {
    std::string bin;
    if (!folders.make(install, {kPreUpdateListFolder}, bin) ||
        !platform.combinePath(list, bin, kPreUpdateListName)) {
        printError(failureText(failureOf(xFailureKind::ListFolderNotMade, install)));
        return false;
    }
    planStaleRemovals(platform, list, journal, plan);
    std::vector<JournaledReplace::Relative> placed;
    for (const Package* package : packagesOf(plan)) {
        placed.push_back(package->localFolder);
        placed.back().push_back(package->localFile);
    }
    xFailure problem;
    if (!journal.plan(placed, plan.stale, problem)) {
        printError(failureText(problem));
        return false;
    }
    return true;
}

// Every package and the list are written whole under temporary names
// first; only then are they moved into place, the list last. A failure
// before that leaves the previous stage as it was; a move that fails puts
// back the files moved before it. False (told) on a failure.
bool writeAndPlace(xPlatform& platform, const StageArguments& stage, StagePlan& plan, const std::string& list,
                   JournaledReplace& journal, MadeFolders& folders) {
    const unsigned threads = xTaskPool::threadsFor(stage.compression.threads);
    const std::vector<Package*> work = packagesOf(plan);
    const Package* failed = nullptr;
    const xFailure failure = writePackages(platform, work, threads, stage.install, folders, failed);
    if (failure) {
        printError(packageFailureText(failure, failed ? failed->shown : std::string()));
        return false;
    }
    const std::string xml = preUpdateListText(plan.destinations);
    xSafeFileWriter listFile(list, xPathEncoding::Ansi, platform);
    if (!listFile.begin() || !listFile.write(xml.data(), xml.size()) || !listFile.prepare()) {
        printError(failureText(listFile.failure(), "the list"));
        return false;
    }
    std::vector<xSafeFileWriter*> prepared;
    for (Package* package : work) prepared.push_back(package->file.get());
    xFailure problem, notPutBack;
    if (!journal.move(prepared, listFile, problem, notPutBack)) {
        const std::string undo = notPutBack ? "; not put back: " + failureText(notPutBack) : std::string();
        printError(failureText(problem) + undo + "; the previous stage is kept");
        return false;
    }
    return true;
}

void reportStage(const StageArguments& stage, const StagePlan& plan, const std::string& list) {
    for (const std::string& shown : plan.staleShown) printLine("removed " + shown + ": the list no longer names it");
    for (const std::string& shown : plan.staleThroughLink)
        printLine("left " + shown + " as it is: the list no longer names it, but it is reached through a link");
    const std::size_t staged = plan.destinations.size(), packages = plan.packages.size();
    const std::string skipped = stage.changedOnly ? "; skipped " + std::to_string(plan.unchanged) + " unchanged" : "";
    printLine("staged " + std::to_string(staged) + " file" + (staged == 1 ? "" : "s") + " in " +
              std::to_string(packages) + " package" + (packages == 1 ? "" : "s") + skipped + "; wrote " +
              shownPath(list));
}

}  // namespace

int runStage(xPlatform& platform, int argc, char** argv, int first) {
    StageArguments stage;
    if (const int code = parseStageArguments(argc, argv, first, stage); code != kOk) return code;
    // Nothing in the install is deleted, written or moved through a link.
    platform.setLinkFreeRoot(stage.install, xPathEncoding::Ansi);

    MadeFolders folders(platform);  // outlives the lock, the journal and the packages' temporary files
    const std::unique_ptr<xFileLock> lock = lockInstall(platform, stage.install, folders);
    if (!lock) return kFailed;
    // A stage of this install that was cut off is finished or undone first.
    JournaledReplace journal(platform, xPathEncoding::Ansi, stage.install,
                             {kPreUpdateListFolder, kPreUpdateListName}, isStagePackage);
    if (!settleCutOffStage(journal)) return kFailed;

    StagePlan plan;
    std::string list;
    if (!planNewFiles(platform, stage, plan) || !journalStage(platform, stage.install, plan, journal, folders, list) ||
        !writeAndPlace(platform, stage, plan, list, journal, folders))
        return kFailed;
    folders.keep();
    reportStage(stage, plan, list);
    return kOk;
}

}  // namespace zpk
