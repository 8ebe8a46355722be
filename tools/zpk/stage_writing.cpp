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
    for (auto folder = made_.rbegin(); folder != made_.rend(); ++folder) removeEmptyLocalFolder(*folder);
}

bool MadeFolders::make(const std::string& base, const std::vector<std::string>& parts, std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    return joinPath(platform_, xPathEncoding::Ansi, base, parts, path, [this](const std::string& folder) {
        const bool existed = isLocalFolder(folder);
        if (!makeLocalFolder(folder)) return false;
        if (!existed) made_.push_back(folder);
        return true;
    });
}

namespace {

// One package written whole under a temporary name beside its place; the
// failure's text, or empty.
std::string writePackage(xPlatform& platform, Package& package, const std::string& install, MadeFolders& folders) {
    std::string folder, path;
    if (!folders.make(install, package.localFolder, folder)) return shownPath(folder) + ": cannot make this folder";
    if (!platform.combinePath(path, folder, package.localFile))
        return package.shown + ": the path in the install is too long";
    package.file = std::make_unique<xSafeFileWriter>(path, xPathEncoding::Ansi, platform);
    if (!package.writer->prepareFile(*package.file)) {
        const std::string& input = package.writer->failedInput();
        return (input.empty() ? package.shown : shownPath(input)) + ": " + package.writer->getLastError();
    }
    return std::string();
}

// Several packages, each a task of one pool of up to `threads`.
std::string writeSeveralPackages(xPlatform& platform, const std::vector<Package*>& work, unsigned threads,
                                 const std::string& install, MadeFolders& folders, ProgressLine& line) {
    std::mutex mutex;
    std::string failure;
    std::atomic<bool> failed{false};
    std::atomic<std::size_t> done{0};
    xTaskPool pool(unsigned(std::min<std::size_t>(threads, work.size())));
    for (Package* package : work) {
        package->writer->setThreads(1);
        pool.submit([&, package] {
            if (failed) return;
            const std::string error = writePackage(platform, *package, install, folders);
            ++done;
            if (error.empty()) return;
            std::lock_guard<std::mutex> lock(mutex);
            if (!failed) failure = error;
            failed = true;
        });
    }
    // An exception in a task comes back here, and on to main's report.
    while (!pool.waitFor(std::chrono::milliseconds(100)))
        line.update("writing packages " + std::to_string(done) + "/" + std::to_string(work.size()));
    return failure;
}

}  // namespace

std::string writePackages(xPlatform& platform, const std::vector<Package*>& work, unsigned threads,
                          const std::string& install, MadeFolders& folders) {
    ProgressLine line;
    std::string failure;
    if (work.size() == 1) {
        Package& package = *work.front();
        package.writer->setThreads(threads);
        package.writer->setProgress([&](const xZipWriterProgress& p) { showProgress(line, "compressing", p); });
        failure = writePackage(platform, package, install, folders);
    } else if (work.size() > 1) {
        failure = writeSeveralPackages(platform, work, threads, install, folders, line);
    }
    line.finish();
    return failure;
}

}  // namespace zpk
