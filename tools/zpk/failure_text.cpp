#include "failure_text.h"

#include "archive/zip_format.h"
#include "archive/zip_writer.h"
#include "console.h"
#include "core/file_names.h"
#include "core/string_utils.h"
#include "entry_names.h"

namespace zpk {

namespace {

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// The first and the second of two names parted by a NUL.
std::string firstOf(const std::string& both) { return both.substr(0, both.find('\0')); }
std::string secondOf(const std::string& both) {
    const std::size_t parting = both.find('\0');
    return parting == std::string::npos ? std::string() : both.substr(parting + 1);
}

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

// The package writer's checks of an entry as it is added.
bool entryText(const xFailure& failure, std::string& text) {
    const std::string& name = failure.detail;
    switch (failure.what) {
        case xFailureKind::EmptyEntryName:
            text = "an entry name is empty";
            return true;
        case xFailureKind::NulInEntryName:
            text = "entry name " + quoted(name) + " holds a NUL byte";
            return true;
        case xFailureKind::EntryNameTooLong:
            text = "entry name " + quoted(name) + " is " + unsignedToText(name.size()) + " bytes long; at most " +
                   unsignedToText(kZipMaxNameLength) + " fit";
            return true;
        case xFailureKind::TooManyEntries:
            text = "a package holds at most " + unsignedToText(kZipMaxRecords) + " entries";
            return true;
        case xFailureKind::SameEntryNames:
            text = "entry names " + quoted(firstOf(name)) + " and " + quoted(secondOf(name)) +
                   " are the same to the reader (it ignores the case of A-Z)";
            return true;
        case xFailureKind::EmptyEntryBytes:
            text = "entry " + quoted(name) + " is empty; a package cannot carry an empty file";
            return true;
        case xFailureKind::InputCannotOpen:
            text = "cannot open the file for entry " + quoted(name);
            return true;
        case xFailureKind::InputTooLarge:
            text = "the file for entry " + quoted(name) + " is too large for a package";
            return true;
        case xFailureKind::EmptyInputFile:
            text = "the file for entry " + quoted(name) + " is empty; a package cannot carry an empty file";
            return true;
        default:
            return false;
    }
}

// The package writer's write.
bool packingText(const xFailure& failure, std::string& text) {
    switch (failure.what) {
        case xFailureKind::InputUnreadable:
            text = "cannot read the file for entry " + quoted(failure.detail);
            return true;
        case xFailureKind::CompressFailed:
            text = "cannot compress entry " + quoted(failure.detail);
            return true;
        case xFailureKind::TableCompressFailed:
            text = "cannot compress the record table";
            return true;
        case xFailureKind::DataAreaTooLarge:
            text = "the package would be more than " + std::to_string(kZipWriterMaxPackageSize) +
                   " bytes long, the most that can be read";
            return true;
        case xFailureKind::PackageTooLarge:
            text = "the package would be " + failure.detail + " bytes long; at most " +
                   std::to_string(kZipWriterMaxPackageSize) + " can be read";
            return true;
        case xFailureKind::PackingOutOfMemory:
            text = "out of memory while writing the package";
            return true;
        case xFailureKind::PackingException:
            text = failure.detail;
            return true;
        case xFailureKind::PackingUnexpected:
            text = "an unexpected error while writing the package";
            return true;
        default:
            return false;
    }
}

// The stage journal's, in the local spelling: its details are local names.
bool journalFailureText(const xFailure& failure, std::string& text) {
    const std::string& detail = failure.detail;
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
        case xFailureKind::NewFileNotPlaced:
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

// The checks of what pack and stage were given.
bool inputText(const xFailure& failure, std::string& text) {
    const std::string& detail = failure.detail;
    switch (failure.what) {
        case xFailureKind::NotAFolder:
            text = "not a folder";
            return true;
        case xFailureKind::LocalFileRefused:
            text = detail;
            return true;
        case xFailureKind::NoFilesToStage:
            text = "holds no files to stage";
            return true;
        case xFailureKind::NameNotGbk:
            text = "the name has characters that GBK (code page 936) cannot hold";
            return true;
        case xFailureKind::EntryNameNotGbk:
            text = "the entry name " + shownPath(detail) + " has characters that GBK (code page 936) cannot hold";
            return true;
        case xFailureKind::NotAWindowsFileName:
            text = quoted(detail) + " cannot be a file name on Windows";
            return true;
        case xFailureKind::BadEntryName:
            text = "bad entry name " + quoted(detail) + ": " + flatNameRule();
            return true;
        case xFailureKind::SameFileNames:
            text = "entry names " + quoted(firstOf(detail)) + " and " + quoted(secondOf(detail)) +
                   " are one file: " + oneFileRule();
            return true;
        case xFailureKind::NewFilePathTooLong:
            text = "a path inside is too long";
            return true;
        default:
            return false;
    }
}

// The stage's own steps in the install.
bool installText(const xFailure& failure, std::string& text) {
    const std::string& detail = failure.detail;
    switch (failure.what) {
        case xFailureKind::StageLockFolderNotMade:
            text = std::string("cannot make ") + kPreUpdateListFolder + "\\" + kStageLockName;
            return true;
        case xFailureKind::StageLockBusy:
            text = "another zpk stage of this install is running and holds this lock; nothing was changed";
            return true;
        case xFailureKind::StageLockNotMade:
            text = "the stage's lock cannot be made";
            return true;
        case xFailureKind::ListFolderNotMade:
            text = std::string("cannot write ") + kPreUpdateListPath;
            return true;
        case xFailureKind::NoExtension:
            text = detail + ": a file without an extension cannot be updated by the launcher";
            return true;
        case xFailureKind::PackageExtension:
            text = detail + ": a .zpk file would be taken for a package";
            return true;
        case xFailureKind::DestinationIsFolder:
            text = detail + ": is a folder in the install; a file cannot replace it";
            return true;
        case xFailureKind::SameDestination:
            text = firstOf(detail) + " and " + secondOf(detail) + " are one file in the install: " + oneFileRule();
            return true;
        case xFailureKind::DestinationPathTooLong:
            text = "the path of " + detail + " in it is too long";
            return true;
        case xFailureKind::FolderNotMade:
            text = "cannot make this folder";
            return true;
        case xFailureKind::InstallPathTooLong:
            text = "the path in the install is too long";
            return true;
        default:
            return false;
    }
}

}  // namespace

std::string failureText(const xFailure& failure, const std::string& file) {
    if (!failure) return std::string();
    const std::string under = failure.path.empty() ? std::string() : shownPath(failure.path) + ": ";
    std::string text;
    if (safeWriteText(failure.what, file.empty() ? shownPath(failure.path) : file, text))
        return file.empty() ? text : under + text;
    // A journal's text is local through and through (its path, the names
    // and reasons it quotes), and is shown whole: one line never mixes the
    // GBK of one part with the local spelling of another.
    if (journalFailureText(failure, text))
        return shownPath(failure.path.empty() ? text : failure.path + ": " + text);
    if (entryText(failure, text) || packingText(failure, text) || inputText(failure, text) ||
        installText(failure, text))
        return under + text;
    // A kind no part of the tool makes: told as a failed write.
    return under + "cannot write " + (file.empty() ? std::string("the file") : file);
}

std::string bothNames(const std::string& first, const std::string& second) { return first + '\0' + second; }

}  // namespace zpk
