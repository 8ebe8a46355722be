#include "core/safe_file_writer.h"

#include <atomic>

namespace {

// Names tried for a file beside a target before giving up: another name is
// taken only when an earlier one exists (a leftover of a process with the
// same id).
constexpr unsigned kNameTries = 16;

std::atomic<uint32_t> nextNumber{0};

}  // namespace

xSafeFileWriter::xSafeFileWriter(const std::string& target, xPathEncoding encoding, xPlatform& platform)
    : target_(target), encoding_(encoding), platform_(platform), ownPolicy_(platform), policy_(&ownPolicy_) {}

xSafeFileWriter::~xSafeFileWriter() { abandon(); }

bool xSafeFileWriter::fail(xFailure failure) {
    failure_ = std::move(failure);
    abandon();
    return false;
}

bool xSafeFileWriter::begin() {
    abandon();
    failure_ = xFailure();
    inUse_ = false;
    replacedInUse_ = false;
    targetIsOwnProgram_ = false;
    setAsideLeft_.clear();
    written_ = 0;
    const xPlatform::PathTraits target = platform_.pathTraits(target_, encoding_);
    if (target.readOnly) return fail(ownCheck(xFailureKind::ReadOnlyTarget));
    // Checked before anything is written: some systems move a file over a
    // folder, others refuse only at the end.
    if (target.directory) return fail(ownCheck(xFailureKind::FolderTarget));

    // Most targets' folders are there: the folder is looked at only when the
    // temporary file cannot be made, made when it is missing, and the file
    // tried again.
    file_ = createFileBeside(platform_, target_, kSafeWriterSuffix, encoding_, temporary_);
    if (file_) return true;
    if (lastCall(xFailureKind::NoTemporaryFile).system.link) return fail(ownCheck(xFailureKind::ThroughLink));
    bool ok = false;
    const std::filesystem::path folder = platform_.nativePath(target_, encoding_, ok).parent_path();
    if (!ok || (!folder.empty() && !platform_.makeDirectories(folder))) return fail(ownCheck(xFailureKind::NoFolder));
    file_ = createFileBeside(platform_, target_, kSafeWriterSuffix, encoding_, temporary_);
    if (file_) return true;
    xFailure failure = lastCall(xFailureKind::NoTemporaryFile);
    return fail(failure.system.link ? ownCheck(xFailureKind::ThroughLink) : std::move(failure));
}

bool xSafeFileWriter::write(const void* data, std::size_t size) {
    if (!file_) return false;
    if (size == 0) return true;
    if (!file_->write(data, size)) return fail(lastCall(xFailureKind::Write));
    written_ += size;
    return true;
}

bool xSafeFileWriter::commit() { return prepare() && replace(); }

bool xSafeFileWriter::prepare() {
    if (!file_) return false;
    const int64_t length = file_->size();
    if (length < 0) return fail(lastCall(xFailureKind::Size));
    if (uint64_t(length) != written_) return fail(ownCheck(xFailureKind::Size));
    if (!file_->sync()) return fail(lastCall(xFailureKind::Flush));
    if (!file_->close()) return fail(lastCall(xFailureKind::Close));
    file_.reset();
    return true;
}

bool xSafeFileWriter::replace() {
    if (file_ || temporary_.empty()) return false;
    using Try = xRetryPolicy::Try;
    bool first = true;
    xFailure refused;
    const Try outcome = policy_->run([&] {
        bool transient = false;
        if (platform_.replaceFile(temporary_, target_, encoding_, &transient)) return Try::Done;
        // Taken before the look at the executable makes calls of its own.
        refused = lastCall(xFailureKind::Replace);
        // The image this very process runs does not pass: no pauses.
        if (first && (targetIsOwnProgram_ = targetIsRunningExecutable())) return Try::HeldForGood;
        first = false;
        return transient ? Try::Held : Try::Failed;
    });
    if (outcome == Try::Held) return replaceInUse();
    if (outcome != Try::Done) return fail(std::move(refused));
    temporary_.clear();
    return true;
}

bool xSafeFileWriter::targetIsRunningExecutable() {
    std::string executable;
    return platform_.moduleFileName(executable) &&
           platform_.nameKey(executable, xPathEncoding::Gbk) == platform_.nameKey(target_, encoding_);
}

bool xSafeFileWriter::replaceInUse() {
    const std::string aside = setAsidePathOf(temporary_);
    if (aside.empty() || !platform_.renameFile(target_, aside, encoding_)) {
        // A holder that allows no renaming either (open without
        // FILE_SHARE_DELETE): the target stays as it was. Tried once: the
        // policy's pauses for this hold were spent on the replace.
        inUse_ = !targetIsOwnProgram_;
        return fail(lastCall(xFailureKind::Replace));
    }
    // Until the next move the old bytes lie only under the set-aside name:
    // nothing may come between the two.
    if (!platform_.replaceFile(temporary_, target_, encoding_)) {
        xFailure failure = lastCall(xFailureKind::Replace);
        if (!platform_.renameFile(aside, target_, encoding_)) setAsideLeft_ = aside;
        return fail(std::move(failure));
    }
    temporary_.clear();
    replacedInUse_ = true;
    // The plain file just moved there; never a link (deleteFile refuses one).
    if (!policy_->deleteFile(aside, encoding_)) setAsideLeft_ = aside;
    return true;
}

void xSafeFileWriter::abandon() {
    file_.reset();
    if (temporary_.empty()) return;
    policy_->deleteFile(temporary_, encoding_);
    temporary_.clear();
}

std::unique_ptr<xWritableFile> createFileBeside(xPlatform& platform, const std::string& target, const char* suffix,
                                                xPathEncoding encoding, std::string& path) {
    for (unsigned i = 0; i < kNameTries; ++i) {
        path = besideName(target, platform.currentProcessId(), nextNumber++, suffix);
        if (std::unique_ptr<xWritableFile> file = platform.createNewFile(path, encoding)) return file;
        // A folder reached through a link refuses every name.
        if (failureOfLastCall(platform, xFailureKind::NoTemporaryFile, path).system.link) break;
    }
    path.clear();
    return nullptr;
}

bool replaceFileSafely(const std::string& target, const void* data, std::size_t size, xPathEncoding encoding,
                       xPlatform& platform, xFailure* failure) {
    xSafeFileWriter writer(target, encoding, platform);
    const bool written = writer.begin() && writer.write(data, size) && writer.commit();
    if (failure) *failure = writer.failure();
    return written;
}
