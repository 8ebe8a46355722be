#pragma once
// Applying the pre-update list "bin\preUpd.xml" in re-run mode: every listed
// destination is replaced from the package beside it (its path with the
// extension replaced by ".zpk"), and a package is deleted once every
// destination it serves has been replaced. Every file is reached through
// `platform`.
//
// The apply goes in two steps, so that a run cut short (killed, the power
// gone) leaves a mix of old and new files only when cut in the second:
//   1. every destination's new content is inflated into a temporary file
//      beside it, flushed and closed; nothing is replaced yet;
//   2. the temporary files are moved over their destinations, one quick
//      rename each; a destination in use (a program runs it or has it
//      loaded, the launcher's own executable) is moved aside first and the
//      new file moved in (safe_file_writer.h), and a run cut off between
//      those two moves is put right by the next one before anything else
//      (leftover_files.h).
// When the disk runs out of room in the first step, the apply starts over
// in smaller groups, each still written whole before it is moved: a
// package's destinations together, or where those do not fit either, one
// destination at a time, so that an update that fits file by file is
// applied in one run. Then each package whose destinations were all
// replaced is deleted. A destination whose new content cannot be prepared,
// or whose move fails, keeps its old content, and its package stays for the
// next run, which finishes what a cut run left.
#include <cstdint>
#include <string>

#include "update/leftover_files.h"
#include "archive/zip_failure.h"
#include "core/safe_file_writer.h"
#include "core/shared_ptr.h"
#include "os/platform.h"
#include "stream/in_stream.h"

// Why a destination was passed over without being tried.
enum class PreUpdateSkip {
    NoPackage,     // no package beside it
    UnusablePath,  // too long to join or take apart, or the path of a package
    DeviceName,    // a device (CON, NUL.dll, COM1, ...), not a file
};

// Why a destination kept its old content.
struct PreUpdateFailure {
    // What the package reader said of the entry (xZipArchive::lastFailure):
    // reason None when it inflated whole, SinkRefused when the writing
    // failed, the load's reason when the package itself could not be loaded;
    // its text empty where the reader sets none for that reason.
    xZipFailureReport reader;
    // The safe writer's reason, whether another program held the file
    // through every try, and what the system said.
    xSafeWriteFailure write = xSafeWriteFailure::None;
    bool inUse = false;
    xSystemError system;
    // The destination is the running launcher's own executable.
    bool ownProgram = false;
    // Where the destination's old bytes lie when they were moved aside and
    // neither the new file nor they could be moved in after (as the list's
    // dstPath with the set-aside file's ending): the destination is missing
    // until the next start puts it right. Empty otherwise.
    std::string setAsideLeft;
};

// A destination replaced while it was in use: whether the launcher's own
// executable was it, and the old file still held under its set-aside name
// (as the list's dstPath with that file's ending; empty when the old file
// could be deleted at once).
struct PreUpdateInUse {
    bool ownProgram = false;
    std::string setAsideLeft;
};

// What the apply reports as it goes, for the support log. Paths are the
// list's dstPath bytes as given (packages and temporary files: that path
// with its ending changed). Implementations must not throw.
class PreUpdateReport {
public:
    virtual ~PreUpdateReport() = default;
    // Whether the list could be read; a list that loaded but is damaged is
    // told by listDamaged instead.
    virtual void listLoaded(bool loaded) = 0;
    // The list loaded, but its parse stopped before its end, on line `line`
    // (xml_document.h): what it read before the damage is applied as any
    // list is, and each destination the damaged part names is told by
    // notRead, before anything else is done.
    virtual void listDamaged(std::size_t line) = 0;
    // A destination named in the damaged part of the list
    // (unread_destinations.h): not read, so not applied.
    virtual void notRead(const std::string& dstPath) = 0;
    // A temporary file of an earlier run, found beside a destination and deleted.
    virtual void leftoverRemoved(const std::string& path) = 0;
    // A destination that an earlier run, cut off between the two moves of a
    // replace in use, left missing beside its old file set aside, put right
    // before anything else: its new file moved in (`newFile`) or its old
    // one back.
    virtual void interruptedReplaceRestored(const std::string& dstPath, bool newFile) = 0;
    // An old file that an earlier run set aside, deleted once its holder let go.
    virtual void setAsideRemoved(const std::string& path) = 0;
    virtual void passedOver(const std::string& dstPath, PreUpdateSkip why) = 0;
    virtual void kept(const std::string& dstPath, const PreUpdateFailure& why) = 0;
    virtual void applied(const std::string& dstPath, uint64_t size) = 0;
    // Applied, though the destination was in use: its old file moved aside.
    virtual void appliedInUse(const std::string& dstPath, uint64_t size, const PreUpdateInUse& how) = 0;
    // The disk had no room for every new file beside its old one: what was
    // written is dropped and the apply goes on a package at a time, and
    // within a package that still does not fit, one file at a time.
    virtual void appliedInSmallerGroups() = 0;
    // A package after the apply: deleted, kept for a destination that was
    // not replaced, left because the delete failed (`system` says why), or
    // left because it is a link (a delete would take the file it names).
    // ThroughLink: left because a folder on its path below the install is a
    // link.
    enum class PackageFate { Deleted, Kept, NotDeleted, Link, ThroughLink };
    virtual void packageDone(const std::string& packagePath, PackageFate fate, const xSystemError& system) = 0;
};

struct PreUpdateOptions {
    // Where to report; none when null.
    PreUpdateReport* report = nullptr;
    // Whether the caller holds the install lock, so that the files beside
    // the listed destinations named "<name>.<digits>-<digits>.part" or
    // ".inuse" can only be leftovers of runs that ended or let go of them:
    // first a destination left missing between two moves is put right, then
    // they are deleted (leftover_files.h).
    bool removeLeftovers = false;
    // Told what the apply writes (apply_progress.h): begin with the sizes of
    // the entries it will write, each destination by its dstPath as its new
    // content is written, its pieces as the writer takes them, and end once
    // the used packages are deleted. None when null.
    xApplyProgress* progress = nullptr;
};

// Throws xException (code 1) when the list cannot be loaded. Anything that
// goes wrong with one destination leaves it and its package as they were.
void applyPreUpdate(xPlatform& platform = defaultPlatform(), const PreUpdateOptions& options = PreUpdateOptions());

// Tells `report` what a clean-up of leftovers did: the destinations put
// right first, then the files deleted.
void reportLeftoverCleanUp(const LeftoverCleanUp& done, PreUpdateReport& report);

// The file beside the executable, opened through the GBK file-stream family.
xSharedPtr<xInStream> openExeRelativeInput(const std::string& relative, xPlatform& platform = defaultPlatform());

enum class PreUpdateResult {
    NoPackage,  // no package beside the destination: nothing to do
    Applied,    // the destination now holds the entry, written whole
    Failed,     // the destination kept its old content; the package must stay
};

struct PreUpdateOutcome {
    PreUpdateResult result;
    std::string packagePath;
};

// One destination, given as the list's dstPath bytes, written and replaced
// at once.
PreUpdateOutcome applyPreUpdateFile(const std::string& dstPath, xPlatform& platform = defaultPlatform());
