#pragma once
// Why something failed, as one value: what failed, what the system said
// about it and the file it concerns. It is made where the failure happens,
// carried by value up to whoever reports it, and rendered there once per
// audience (the launcher's log and boxes in GBK Chinese, the package tool's
// console in English). Nothing takes a rendered text apart again.
//
// The kinds are grouped by the part that finds them; a kind names the one
// check or step that failed, never how it is shown.
#include <string>

#include "os/platform.h"

enum class xFailureKind {
    None,  // nothing failed (or nothing has been tried yet)

    // The package reader: a load (_loadInfo).
    NotSelf,                 // asked to load a node other than the archive
    CannotOpen,              // the package file cannot be opened
    TooSmall,                // the file is shorter than the header
    BadHeader,               // the header is not valid, or packageSize is not the file's length
    TableTooLong,            // the stored table cannot be read whole
    StoredTableOutOfMemory,  // storage for the stored table cannot be had
    TableInflate,            // the stored table does not inflate to exactly tableSize
    TableOutOfMemory,        // storage for the inflated table cannot be had
    OverlappingRecords,      // the stored bytes of two readable records overlap
    // The package reader: an entry.
    NoSuchEntry,             // no record under the entry's name
    CannotReopen,            // the package file, loaded before, cannot be opened for the entry
    RangeOutsideFile,        // offset + storedSize lies beyond the file's end
    EmptyStored,             // storedSize is 0
    SizeBeyondDeflateBound,  // size exceeds what deflate can make of storedSize bytes
    ShortRead,               // the stored bytes cannot be read whole
    EmptyEntry,              // size is 0
    DestinationOutOfMemory,  // storage for the inflated bytes of the stream opened cannot be had
    OutOfMemory,             // storage to read and inflate the stored bytes, or the stream opened, cannot be had
    InflateFailed,           // the stored bytes do not inflate to exactly size bytes
    SinkRefused,             // the sink refused to begin or to take bytes

    // The safe writer (safe_file_writer.h).
    ReadOnlyTarget,   // the target carries the read-only attribute
    FolderTarget,     // the target is a folder
    NoFolder,         // the target's folder is missing and cannot be made
    ThroughLink,      // the target's folder is reached through a link
    NoTemporaryFile,  // no temporary file can be created beside the target
    Write,            // a write failed (a full disk, for one)
    Size,             // the file is not as long as what was written
    Flush,            // the bytes could not be pushed to the disk
    Close,
    Replace,  // the target cannot be replaced (in use for long, a folder, ...)

    // The package writer (zip_writer.h) and the package tool.

    // The launcher's start: each ends the run with a box.
    ListNotLoaded,        // the pre-update list cannot be loaded (path: the list, as shown)
    CommandLineTooLong,   // the patcher's command line is longer than the system passes (path: the patcher)
    OwnFolderUnusable,    // the launcher's folder has no GBK spelling, not even a short form (path: as shown)
    PathTooLong,          // a path the launcher needs is past the system's longest path
    PatcherNotStarted,    // the system refused to start the patcher (path: the patcher)

    // The launcher and its apply.
    InUse,              // another program held the destination through every try and allowed no move aside
    OwnProgramInUse,    // the destination is the running launcher's own executable, and was not replaced
    NewFileNotMovedIn,  // the old file was set aside and the new one not moved in (path: where the old bytes lie)
    PackageNotDeleted,  // a package whose destinations were all replaced could not be deleted

    // (each group ends with a blank line)
};

struct xFailure {
    xFailureKind what = xFailureKind::None;
    // What the system said about the call that failed; code 0 when the
    // failure was found by a check of the project's own, or the system said
    // nothing.
    xSystemError system;
    // The file the failure concerns, as the caller named it; empty when it
    // concerns none.
    std::string path;
    // What a library below said beyond the system (the inflate step's own
    // text); empty mostly.
    std::string detail;

    bool failed() const { return what != xFailureKind::None; }
    explicit operator bool() const { return failed(); }
};

// A failure found by a check of the project's own.
inline xFailure failureOf(xFailureKind what, const std::string& path = std::string()) {
    xFailure failure;
    failure.what = what;
    failure.path = path;
    return failure;
}

// A system call on `platform` that reported failure, taken right after it:
// the one place that asks the platform why (xPlatform::lastSystemError is
// meaningful only right after the call), so no caller orders its calls
// around that.
inline xFailure failureOfLastCall(xPlatform& platform, xFailureKind what, const std::string& path = std::string()) {
    xFailure failure = failureOf(what, path);
    failure.system = platform.lastSystemError();
    return failure;
}
