/*
 * Each successful place() records in placed_ where a target's old file went; finish() and
 * rollBack() work from that record and both empty it. The destructor's roll-back therefore finds
 * nothing to undo after finish(). Failed restores collect in stranded_, which is never cleared.
 */
#include "core/replace_all_or_none.h"

xReplaceAllOrNone::xReplaceAllOrNone(xPlatform& platform) : platform_(platform) {}

xReplaceAllOrNone::~xReplaceAllOrNone() { rollBack(); }

bool xReplaceAllOrNone::place(xSafeFileWriter& prepared) {
    const std::string& target = prepared.target();
    const xPathEncoding encoding = prepared.encoding();
    Placed entry{target, std::string(), encoding};
    if (platform_.pathExists(target, encoding)) {
        // A fresh name is claimed by creating the file, then the old file is
        // moved over that empty one.
        std::unique_ptr<xWritableFile> claim = createFileBeside(platform_, target, ".old", encoding, entry.setAside);
        // Closed before the move, because an open handle can make Windows refuse to replace the
        // file.
        const bool claimed = claim && claim->close();
        claim.reset();
        if (!claimed || !platform_.replaceFile(target, entry.setAside, encoding)) {
            // Only the empty claim is deleted here: the old file has not left the target.
            if (!entry.setAside.empty()) platform_.deleteFile(entry.setAside, encoding);
            prepared.abandon();
            rollBack();
            return false;
        }
    }
    if (!prepared.replace()) {
        // This target is not in placed_ yet, so rollBack() would miss it; its old file goes back
        // here first.
        if (!entry.setAside.empty() && !platform_.replaceFile(entry.setAside, target, encoding))
            stranded_.push_back(target + " (its old file is " + entry.setAside + ")");
        rollBack();
        return false;
    }
    placed_.push_back(std::move(entry));
    return true;
}

void xReplaceAllOrNone::finish() {
    for (const Placed& entry : placed_)
        if (!entry.setAside.empty()) platform_.deleteFile(entry.setAside, entry.encoding);
    placed_.clear();
}

void xReplaceAllOrNone::rollBack() {
    // Newest first, so a target placed twice ends with its first file: the second entry restores
    // the first new file, then the first entry restores the original.
    for (auto entry = placed_.rbegin(); entry != placed_.rend(); ++entry) {
        const bool restored = entry->setAside.empty()
                                  ? platform_.deleteFile(entry->target, entry->encoding)
                                  : platform_.replaceFile(entry->setAside, entry->target, entry->encoding);
        if (!restored)
            stranded_.push_back(entry->setAside.empty() ? entry->target + " (new, could not be removed)"
                                                        : entry->target + " (its old file is " + entry->setAside + ")");
    }
    placed_.clear();
}
