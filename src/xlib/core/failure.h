#pragma once
// Why something failed, as one value: what failed, what the system said
// about it and the file it concerns. It is made where the failure happens,
// carried by value up to whoever reports it, and rendered there once per
// audience (the launcher's log and boxes in GBK Chinese, the package tool's
// console in English). Nothing takes a rendered text apart again. The
// renderers: zipFailureText (the package reader's own texts, behind
// getLastError), keptReasonText and the log's lines (app/update_log.h),
// messages::failureText (the launcher's boxes), zpk::failureText.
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
    // The writer's checks of an entry as it is added (detail: its name).
    EmptyEntryName,    // the name is empty
    NulInEntryName,    // the name holds a NUL byte
    EntryNameTooLong,  // the name has more bytes than a record holds
    TooManyEntries,    // the package holds as many entries as it can
    SameEntryNames,    // the reader cannot tell it from an earlier one (detail: the earlier name, NUL, the name)
    EmptyEntryBytes,   // an entry from memory has no bytes
    InputCannotOpen,   // its file cannot be opened
    InputTooLarge,     // its file is too large for a reader stream to measure
    EmptyInputFile,    // its file is empty
    // The writer's write (the package's own file: the safe writer's kinds).
    InputUnreadable,      // an input cannot be read whole (path: the input; detail: its entry)
    CompressFailed,       // an entry's piece does not compress (detail: its entry)
    TableCompressFailed,  // the record table does not compress
    DataAreaTooLarge,     // the compressed entries pass the most a package can hold
    PackageTooLarge,      // header, table and data pass it (detail: the size, in decimal)
    PackingOutOfMemory,   // a failed allocation
    PackingException,     // another exception (detail: its what())
    PackingUnexpected,    // something thrown that is no std::exception
    // The tool's stage journal (journaled_replace.h; path: the file).
    JournalCannotBeMade,       // no journal file can be created (path empty: none beside the list)
    JournalCannotBeWritten,    // the journal's bytes cannot be written and flushed
    UntrustedJournal,          // an earlier journal fails its checks (detail: why, in the local spelling)
    JournalWouldNotBeTrusted,  // the journal about to be written would fail them (detail: why, local)
    NameJournalCannotHold,     // a target's element is empty or holds '/' or a line end (detail: it, local)
    CannotRemove,              // a file of a run cannot be removed
    OldFileNotMovedBack,       // path: the target; detail: its old file set aside (local)
    OldFileThroughLink,        // the old file at the target is reached through a link
    OldFileNotSetAside,        // the old file at the target cannot be moved aside
    NewFileNotPlaced,          // the target's new file cannot replace it (the safe writer's failure)
    ListPathTooLong,           // the path of the last target cannot be made
    JournalPathTooLong,        // a path a journal names cannot be made
    PlanPathTooLong,           // a path of the plan cannot be made
    NoPlanToMove,              // move() without a plan written
    // The tool's commands, pack and stage (path: the local file or folder;
    // detail: a GBK name, or two parted by a NUL, unless said).
    NotAFolder,              // an operand names no folder
    LocalFileRefused,        // a file given cannot be read as one (detail: why, as local_system.h says it)
    NoFilesToStage,          // NEW_FILES_DIR holds no file
    StageLockFolderNotMade,  // the stage lock's folder or path cannot be made (path: the install)
    StageLockBusy,           // another stage holds the install's lock (path: the lock)
    StageLockNotMade,        // the lock cannot be had at all (path: the lock)
    ListFolderNotMade,       // the list's folder or path cannot be made (path: the install)
    NameNotGbk,              // a new file's name has no GBK spelling
    EntryNameNotGbk,         // an entry name has no GBK spelling (detail: the name, local)
    NotAWindowsFileName,     // an element of a new file's path is no plain file name
    BadEntryName,            // an entry name is no plain file name
    NoExtension,             // a destination has no extension (detail: the destination)
    PackageExtension,        // a destination ends in .zpk (detail: the destination)
    DestinationIsFolder,     // the install has a folder at a destination (detail: the destination)
    SameDestination,         // two new files are one destination (detail: both)
    SameFileNames,           // two entry names are one file once extracted (detail: both)
    NewFilePathTooLong,      // a path below NEW_FILES_DIR cannot be made
    DestinationPathTooLong,  // a destination's path in the install cannot be made (path: the install)
    FolderNotMade,           // a folder for a package cannot be made
    InstallPathTooLong,      // a package's path in the install cannot be made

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
    // What else the failure names, as its kind says: the inflate step's own
    // text, an entry's name, why a journal is refused; empty for most.
    std::string detail;

    bool failed() const { return what != xFailureKind::None; }
    explicit operator bool() const { return failed(); }
};

// A failure found by a check of the project's own.
inline xFailure failureOf(xFailureKind what, const std::string& path = std::string(),
                          const std::string& detail = std::string()) {
    xFailure failure;
    failure.what = what;
    failure.path = path;
    failure.detail = detail;
    return failure;
}

// Two names as a failure's detail holds them (two entries, two
// destinations): parted by a NUL, which no name holds.
inline std::string bothNames(const std::string& first, const std::string& second) {
    return first + '\0' + second;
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
