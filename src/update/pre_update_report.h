#pragma once
// What the apply of a pre-update reports as it goes, for the support log,
// and why a destination was passed over or kept.
#include <cstdint>
#include <string>

#include "core/failure.h"
#include "update/leftover_files.h"

// Why a destination was passed over without being tried.
enum class PreUpdateSkip {
    NoPackage,     // no package beside it
    UnusablePath,  // too long to join or take apart, or the path of a package
    DeviceName,    // a device (CON, NUL.dll, COM1, ...), not a file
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
    // A destination that kept its old content, and why: the package
    // reader's failure (its load's, for a package that could not be loaded;
    // path: the package), the safe writer's, or the launcher's own kinds for
    // a file in use (NewFileNotMovedIn: the destination is missing until the
    // next start puts it right; path: where its old bytes lie, as the list's
    // dstPath with the set-aside file's ending). `why.system` is what the
    // system said to the writer.
    virtual void kept(const std::string& dstPath, const xFailure& why) = 0;
    virtual void applied(const std::string& dstPath, uint64_t size) = 0;
    // Applied, though the destination was in use: its old file moved aside.
    virtual void appliedInUse(const std::string& dstPath, uint64_t size, const PreUpdateInUse& how) = 0;
    // The disk had no room for every new file beside its old one: what was
    // written is dropped and the apply goes on a package at a time, and
    // within a package that still does not fit, one file at a time.
    virtual void appliedInSmallerGroups() = 0;
    // A package after the apply: deleted, kept for a destination that was
    // not replaced, left because the delete failed (`why` says why; what
    // None for every other fate), or left because it is a link (a delete
    // would take the file it names). ThroughLink: left because a folder on
    // its path below the install is a link.
    enum class PackageFate { Deleted, Kept, NotDeleted, Link, ThroughLink };
    virtual void packageDone(const std::string& packagePath, PackageFate fate, const xFailure& why) = 0;
};

// Where the apply reports when its caller wants no report.
class NoPreUpdateReport : public PreUpdateReport {
public:
    void listLoaded(bool) override {}
    void listDamaged(std::size_t) override {}
    void notRead(const std::string&) override {}
    void leftoverRemoved(const std::string&) override {}
    void interruptedReplaceRestored(const std::string&, bool) override {}
    void setAsideRemoved(const std::string&) override {}
    void passedOver(const std::string&, PreUpdateSkip) override {}
    void kept(const std::string&, const xFailure&) override {}
    void applied(const std::string&, uint64_t) override {}
    void appliedInUse(const std::string&, uint64_t, const PreUpdateInUse&) override {}
    void appliedInSmallerGroups() override {}
    void packageDone(const std::string&, PackageFate, const xFailure&) override {}
};

// Tells `report` what a clean-up of leftovers did: the destinations put
// right first, then the files deleted.
void reportLeftoverCleanUp(const LeftoverCleanUp& done, PreUpdateReport& report);
