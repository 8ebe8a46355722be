#include "failure_text.h"

#include "console.h"

namespace zpk {

namespace {

// The safe writer's kinds, `what` naming the file; false for any other kind.
bool safeWriteText(xFailureKind kind, const std::string& what, std::string& text) {
    switch (kind) {
        case xFailureKind::ReadOnlyTarget:
            text = what + " is read-only";
            return true;
        case xFailureKind::FolderTarget:
            text = what + " is a folder";
            return true;
        case xFailureKind::NoFolder:
            text = "cannot make the folder of " + what;
            return true;
        case xFailureKind::ThroughLink:
            text = what + " is reached through a link; nothing was written";
            return true;
        case xFailureKind::NoTemporaryFile:
            text = "cannot create a temporary file beside " + what;
            return true;
        case xFailureKind::Replace:
            text = "cannot replace " + what;
            return true;
        case xFailureKind::Write:
        case xFailureKind::Size:
        case xFailureKind::Flush:
        case xFailureKind::Close:
            text = "cannot write " + what;
            return true;
        default:
            return false;
    }
}

// The stage journal's.
bool journalFailureText(const xFailure& failure, std::string& text) {
    const std::string detail = shownPath(failure.detail);
    switch (failure.what) {
        case xFailureKind::JournalCannotBeMade:
            text = failure.path.empty() ? "a journal beside the list: cannot be made" : "cannot be made";
            return true;
        case xFailureKind::JournalCannotBeWritten:
            text = "cannot be written";
            return true;
        case xFailureKind::UntrustedJournal:
            text = "a stage journal that cannot be trusted: " + detail;
            return true;
        case xFailureKind::JournalWouldNotBeTrusted:
            text = "the stage's journal cannot be written: " + detail;
            return true;
        case xFailureKind::NameJournalCannotHold:
            text = detail + ": a name the journal cannot hold";
            return true;
        case xFailureKind::CannotRemove:
            text = "cannot be removed";
            return true;
        case xFailureKind::OldFileNotMovedBack:
            text = "its old file cannot be moved back from " + detail;
            return true;
        case xFailureKind::OldFileThroughLink:
            text = "the old file is reached through a link, and no link is moved";
            return true;
        case xFailureKind::OldFileNotSetAside:
            text = "the old file cannot be set aside";
            return true;
        case xFailureKind::NewFileNotMovedIn:
            text = "cannot replace the new file";
            return true;
        case xFailureKind::ListPathTooLong:
            text = "the list's path is too long";
            return true;
        case xFailureKind::JournalPathTooLong:
            text = "a path of the journal is too long";
            return true;
        case xFailureKind::PlanPathTooLong:
            text = "a path of the plan is too long";
            return true;
        case xFailureKind::NoPlanToMove:
            text = "no plan to move";
            return true;
        default:
            return false;
    }
}

}  // namespace

std::string consoleText(const xFailure& failure, const std::string& file) {
    if (!failure) return std::string();
    const std::string under = failure.path.empty() ? std::string() : shownPath(failure.path) + ": ";
    std::string text;
    if (safeWriteText(failure.what, file.empty() ? shownPath(failure.path) : file, text))
        return file.empty() ? text : under + text;
    if (journalFailureText(failure, text)) return under + text;
    // A kind no part of the tool makes: told as a failed write.
    return under + "cannot write " + (file.empty() ? std::string("the file") : file);
}

}  // namespace zpk
