#include "stage_writing.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "console.h"
#include "core/task_pool.h"
#include "local_system.h"
#include "path_join.h"
#include "writer_progress.h"

namespace zpk {

MadeFolders::~MadeFolders() {
    for (auto folder = made_.rbegin(); folder != made_.rend(); ++folder) removeEmptyLocalFolder(*folder, platform_);
}

bool MadeFolders::make(const std::string& base, const std::vector<std::string>& parts, std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    return joinPath(platform_, xPathEncoding::Ansi, base, parts, path, [this](const std::string& folder) {
        const bool existed = isLocalFolder(folder, platform_);
        if (!makeLocalFolder(folder, platform_)) return false;
        if (!existed) made_.push_back(folder);
        return true;
    });
}

namespace {

// One package written whole under a temporary name beside its place; why
// it was not.
xFailure writePackage(xPlatform& platform, Package& package, const std::string& install, MadeFolders& folders) {
    std::string folder, path;
    if (!folders.make(install, package.localFolder, folder)) return failureOf(xFailureKind::FolderNotMade, folder);
    if (!platform.combinePath(path, folder, package.localFile)) return failureOf(xFailureKind::InstallPathTooLong);
    package.file = std::make_unique<xSafeFileWriter>(path, xPathEncoding::Ansi, platform);
    if (package.writer->prepareFile(*package.file)) return xFailure();
    // A refusal is never taken for success, whatever the writer said.
    const xFailure& failure = package.writer->failure();
    return failure ? failure : failureOf(xFailureKind::Write);
}

// Several packages, each a task of one pool of up to `threads`.
xFailure writeSeveralPackages(xPlatform& platform, const std::vector<Package*>& work, unsigned threads,
                              const std::string& install, MadeFolders& folders, ProgressLine& line,
                              const Package*& failed) {
    std::mutex mutex;
    xFailure failure;
    std::atomic<bool> anyFailed{false};
    std::atomic<std::size_t> done{0};
    xTaskPool pool(unsigned(std::min<std::size_t>(threads, work.size())));
    for (Package* package : work) {
        package->writer->setThreads(1);
        pool.submit([&, package] {
            if (anyFailed) return;
            xFailure error = writePackage(platform, *package, install, folders);
            ++done;
            if (!error) return;
            std::lock_guard<std::mutex> lock(mutex);
            if (!failure) {
                failure = std::move(error);
                failed = package;
            }
            anyFailed = true;
        });
    }
    // An exception in a task comes back here, and on to main's report.
    while (!pool.waitFor(std::chrono::milliseconds(100)))
        line.update("writing packages " + std::to_string(done) + "/" + std::to_string(work.size()));
    return failure;
}

}  // namespace

xFailure writePackages(xPlatform& platform, const std::vector<Package*>& work, unsigned threads,
                       const std::string& install, MadeFolders& folders, const Package*& failed) {
    ProgressLine line;
    xFailure failure;
    failed = nullptr;
    if (work.size() == 1) {
        Package& package = *work.front();
        package.writer->setThreads(threads);
        package.writer->setProgress([&](const xZipWriterProgress& p) { showProgress(line, "compressing", p); });
        failure = writePackage(platform, package, install, folders);
        if (failure) failed = &package;
    } else if (work.size() > 1) {
        failure = writeSeveralPackages(platform, work, threads, install, folders, line, failed);
    }
    line.finish();
    return failure;
}

}  // namespace zpk
