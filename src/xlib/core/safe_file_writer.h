#pragma once
// Writing a file so that it holds, at every moment, either its old bytes or
// all of its new ones. The new bytes go to a temporary file beside the target
// whose name no other writer uses, through one handle; the length is checked
// on that handle, the bytes are flushed to disk on it, it is closed, and the
// temporary file is moved over the target in one step. On any failure the
// target is untouched and the temporary file is removed (the one exception:
// setAsideLeft()).
//
// A replace that another program's passing hold on a file refuses (an
// antivirus or an indexer looking at it) is tried again for about one and a
// half seconds, or for what is left of the budget of a retry policy that a
// caller shares among many writers (os/retry_policy.h); so is the delete
// of an old file set aside and of an abandoned temporary file. A target still in use after that (a program runs it
// or has it loaded), or at once when it is this process's own executable,
// is moved aside in its folder ("<target>.<id>.inuse", file_names.h)
// and the new file moved in: Windows lets a file in use be renamed though
// not replaced. The holder keeps the old bytes under the new name; the
// next start of the program at the target gets the new file. A holder that
// allows no renaming either leaves the target as it was. A link at the
// target is replaced, never written through; a target whose folder is
// reached through a link below the platform's link-free root is not
// written at all (xPlatform, Links). A read-only target is
// refused: the system would refuse to replace it on Windows, and an
// administrator (or root under POSIX) must not overwrite it either.
#include <cstdint>
#include <string>

#include "core/failure.h"
#include "core/file_names.h"
#include "os/platform.h"
#include "os/retry_policy.h"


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
    // target in one step; for a target in use, its old file moved aside
    // and then the new one in, two steps with nothing between them, and the
    // old file deleted at once where the system allows it. A move in that
    // fails after the old file went aside puts the old file back.
    bool replace();
    // Closes and removes the temporary file; the target stays as it was.
    void abandon();
    // The replace's and the deletes' tries go through `policy` (it must
    // outlive the writer, on the writer's platform); null: a policy of the
    // writer's own, with all of its pauses.
    void useRetryPolicy(xRetryPolicy* policy) { policy_ = policy ? policy : &ownPolicy_; }

    // Why the last begin(), write(), prepare() or replace() failed: the
    // step (None after a success), the target as path, and what the system
    // said about the call that failed (code 0 when a check of the writer's
    // own found it: a read-only target, a length that differs).
    const xFailure& failure() const { return failure_; }
    // A replace that failed because another program held a file through
    // every try (a sharing violation that did not pass) and would not let
    // it be moved aside either.
    bool inUse() const { return inUse_; }
    // The target was in use and was replaced all the same: its old file
    // was moved aside and the new one moved in.
    bool replacedInUse() const { return replacedInUse_; }
    // The target is the running program's own executable; known once a
    // move over the target was refused.
    bool targetIsOwnProgram() const { return targetIsOwnProgram_; }
    // The set-aside old file that is still there, or empty: after a replace
    // in use, one that its holder keeps from being deleted; after a failed
    // replace, the target's old bytes when they could not be moved back (the
    // target is then missing, and the launcher's next start puts it right).
    const std::string& setAsideLeft() const { return setAsideLeft_; }
    const std::string& target() const { return target_; }
    xPathEncoding encoding() const { return encoding_; }
    uint64_t bytesWritten() const { return written_; }

private:
    // Keeps `failure` (taken before the clean-up makes calls of its own)
    // and abandons the write.
    bool fail(xFailure failure);
    // A failure found by a check of the writer's own, and one of the system
    // call just made.
    xFailure ownCheck(xFailureKind what) const { return failureOf(what, target_); }
    xFailure lastCall(xFailureKind what) const { return failureOfLastCall(platform_, what, target_); }
    // Whether the target is the executable of this process.
    bool targetIsRunningExecutable();
    // The target moved aside, the new file moved in.
    bool replaceInUse();

    std::string target_;
    xPathEncoding encoding_;
    xPlatform& platform_;
    std::string temporary_;
    std::unique_ptr<xWritableFile> file_;
    uint64_t written_ = 0;
    xFailure failure_;
    bool inUse_ = false;
    bool replacedInUse_ = false;
    bool targetIsOwnProgram_ = false;
    std::string setAsideLeft_;
    xRetryPolicy ownPolicy_;
    xRetryPolicy* policy_;
};

// Creates a file beside `target` whose name no other writer uses:
// "<target>.<process id>-<number><suffix>", made exclusively; `path` gets its
// name. Null (and `path` empty) when none can be made.
std::unique_ptr<xWritableFile> createFileBeside(xPlatform& platform, const std::string& target, const char* suffix,
                                                xPathEncoding encoding, std::string& path);

// The whole sequence for bytes in memory; `failure` (when given) says why it
// failed.
bool replaceFileSafely(const std::string& target, const void* data, std::size_t size, xPathEncoding encoding,
                       xPlatform& platform = defaultPlatform(), xFailure* failure = nullptr);
