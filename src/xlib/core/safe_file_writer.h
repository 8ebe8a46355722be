#pragma once
// Writing a file so that it holds, at every moment, either its old bytes or
// all of its new ones. The new bytes go to a temporary file beside the target
// whose name no other writer uses, through one handle; the length is checked
// on that handle, the bytes are flushed to disk on it, it is closed, and the
// temporary file is moved over the target in one step. On any failure the
// target is untouched and the temporary file is removed.
//
// A replace that another program's passing hold on a file refuses (an
// antivirus or an indexer looking at it) is tried again for about one and a
// half seconds, or for what is left of a retry budget that a caller shares
// among many writers. A link at the target is replaced, never written
// through. A read-only target is refused: the system would refuse to replace
// it on Windows, and an administrator (or root under POSIX) must not
// overwrite it either.
#include <cstdint>
#include <string>

#include "os/platform.h"

enum class xSafeWriteFailure {
    None,
    ReadOnlyTarget,  // the target carries the read-only attribute
    FolderTarget,    // the target is a folder
    NoFolder,        // the target's folder is missing and cannot be made
    NoTemporaryFile, // no temporary file can be created beside the target
    Write,           // a write failed (a full disk, for one)
    Size,            // the file is not as long as what was written
    Flush,           // the bytes could not be pushed to the disk
    Close,
    Replace,         // the target cannot be replaced (in use for long, a folder, ...)
};

// The time that a run's writers may spend, together, waiting for passing
// holds to pass: with many files held for long (a second running client),
// a run keeps them after a few seconds in all, not after a second and a
// half each.
class xRetryBudget {
public:
    explicit xRetryBudget(uint32_t milliseconds) : left_(milliseconds) {}
    // A pause of at most `milliseconds`, taken from what is left; 0 when
    // the budget is spent.
    uint32_t take(uint32_t milliseconds) {
        const uint32_t granted = milliseconds < left_ ? milliseconds : left_;
        left_ -= granted;
        return granted;
    }
    uint32_t left() const { return left_; }

private:
    uint32_t left_;
};

class xSafeFileWriter {
public:
    xSafeFileWriter(const std::string& target, xPathEncoding encoding, xPlatform& platform = defaultPlatform());
    // Abandons a write that was begun and not committed.
    ~xSafeFileWriter();
    xSafeFileWriter(const xSafeFileWriter&) = delete;
    xSafeFileWriter& operator=(const xSafeFileWriter&) = delete;

    // Refuses a read-only target and a folder, makes the missing folders
    // above it, and creates the temporary file.
    bool begin();
    // Appends to the temporary file; false (and abandoned) on failure.
    bool write(const void* data, std::size_t size);
    // Finishes: prepare(), then replace(). False, with the target untouched
    // and the temporary file gone, on any failure.
    bool commit();
    // The first half of commit(): length check, flush and close, leaving the
    // new bytes on disk under the temporary name. A prepared writer holds no
    // open file, only the two names.
    bool prepare();
    // The second half, after prepare(): the temporary file moved over the
    // target in one step.
    bool replace();
    // Closes and removes the temporary file; the target stays as it was.
    void abandon();
    // The replace's pauses are taken from `budget` (it must outlive the
    // writer); null: the writer's own pauses.
    void shareRetryBudget(xRetryBudget* budget) { retryBudget_ = budget; }

    xSafeWriteFailure failure() const { return failure_; }
    // What the system said about the call that failed; code 0 when the
    // failure was found by a check of the writer's own (a read-only target,
    // a length that differs) or the system said nothing.
    const xSystemError& systemError() const { return systemError_; }
    // A replace that failed because another program held a file through
    // every try (a sharing violation that did not pass).
    bool inUse() const { return inUse_; }
    const std::string& target() const { return target_; }
    xPathEncoding encoding() const { return encoding_; }
    uint64_t bytesWritten() const { return written_; }

private:
    // `fromSystem`: the failure is a system call's, whose error is kept.
    bool fail(xSafeWriteFailure failure, bool fromSystem = false);

    std::string target_;
    xPathEncoding encoding_;
    xPlatform& platform_;
    std::string temporary_;
    std::unique_ptr<xWritableFile> file_;
    uint64_t written_ = 0;
    xSafeWriteFailure failure_ = xSafeWriteFailure::None;
    xSystemError systemError_;
    bool inUse_ = false;
    xRetryBudget* retryBudget_ = nullptr;
};

// How the safe writer's temporary file beside its target ends:
// "<target>.<process id>-<number>.part" (createFileBeside).
constexpr const char kSafeWriterSuffix[] = ".part";

// Creates a file beside `target` whose name no other writer uses:
// "<target>.<process id>-<number><suffix>", made exclusively; `path` gets its
// name. Null (and `path` empty) when none can be made.
std::unique_ptr<xWritableFile> createFileBeside(xPlatform& platform, const std::string& target, const char* suffix,
                                                xPathEncoding encoding, std::string& path);

// Why a write of `what` (a file named in a message: "the package file", a
// path) failed, as a person reads it: "... is read-only", "cannot replace ...".
std::string safeWriteFailureText(xSafeWriteFailure failure, const std::string& what);

// The whole sequence for bytes in memory; `failure` (when given) says why it
// failed.
bool replaceFileSafely(const std::string& target, const void* data, std::size_t size, xPathEncoding encoding,
                       xPlatform& platform = defaultPlatform(), xSafeWriteFailure* failure = nullptr);
