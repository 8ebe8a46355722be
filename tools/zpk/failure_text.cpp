#include "failure_text.h"

#include <optional>

#include "archive/zip_format.h"
#include "archive/zip_writer.h"
#include "console.h"
#include "core/file_names.h"
#include "core/string_utils.h"
#include "entry_names.h"

namespace zpk {

namespace {

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// The first and the second of two names a detail holds (bothNames).
std::string firstOf(const std::string& both) { return both.substr(0, both.find('\0')); }
std::string secondOf(const std::string& both) {
    const std::size_t parting = both.find('\0');
    return parting == std::string::npos ? std::string() : both.substr(parting + 1);
}

// The safe writer's kinds, `what` naming the file; none for any other kind.
std::optional<std::string> safeWriteText(xFailureKind kind, const std::string& what) {
    switch (kind) {
        case xFailureKind::ReadOnlyTarget:
            return what + " is read-only";
        case xFailureKind::FolderTarget:
            return what + " is a folder";
        case xFailureKind::NoFolder:
            return "cannot make the folder of " + what;
        case xFailureKind::ThroughLink:
            return what + " is reached through a link; nothing was written";
        case xFailureKind::NoTemporaryFile:
            return "cannot create a temporary file beside " + what;
        case xFailureKind::Replace:
            return "cannot replace " + what;
        case xFailureKind::Write:
        case xFailureKind::Size:
        case xFailureKind::Flush:
        case xFailureKind::Close:
            return "cannot write " + what;
        default:
            return std::nullopt;
    }
}

// The package writer's checks of an entry as it is added.
std::optional<std::string> entryText(const xFailure& failure) {
    const std::string& name = failure.detail;
    switch (failure.what) {
        case xFailureKind::EmptyEntryName:
            return "an entry name is empty";
        case xFailureKind::NulInEntryName:
            return "entry name " + quoted(name) + " holds a NUL byte";
        case xFailureKind::EntryNameTooLong:
            return "entry name " + quoted(name) + " is " + unsignedToText(name.size()) + " bytes long; at most " +
                   unsignedToText(kZipMaxNameLength) + " fit";
        case xFailureKind::TooManyEntries:
            return "a package holds at most " + unsignedToText(kZipMaxRecords) + " entries";
        case xFailureKind::SameEntryNames:
            return "entry names " + quoted(firstOf(name)) + " and " + quoted(secondOf(name)) +
                   " are the same to the reader (it ignores the case of A-Z)";
        case xFailureKind::EmptyEntryBytes:
            return "entry " + quoted(name) + " is empty; a package cannot carry an empty file";
        case xFailureKind::InputCannotOpen:
            return "cannot open the file for entry " + quoted(name);
        case xFailureKind::InputTooLarge:
            return "the file for entry " + quoted(name) + " is too large for a package";
        case xFailureKind::EmptyInputFile:
            return "the file for entry " + quoted(name) + " is empty; a package cannot carry an empty file";
        default:
            return std::nullopt;
    }
}

// The package writer's write.
std::optional<std::string> packingText(const xFailure& failure) {
    switch (failure.what) {
        case xFailureKind::InputUnreadable:
            return "cannot read the file for entry " + quoted(failure.detail);
        case xFailureKind::CompressFailed:
            return "cannot compress entry " + quoted(failure.detail);
        case xFailureKind::TableCompressFailed:
            return "cannot compress the record table";
        case xFailureKind::DataAreaTooLarge:
            return "the package would be more than " + std::to_string(kZipWriterMaxPackageSize) +
                   " bytes long, the most that can be read";
        case xFailureKind::PackageTooLarge:
            return "the package would be " + failure.detail + " bytes long; at most " +
                   std::to_string(kZipWriterMaxPackageSize) + " can be read";
        case xFailureKind::PackingOutOfMemory:
            return "out of memory while writing the package";
        case xFailureKind::PackingException:
            return failure.detail;
        case xFailureKind::PackingUnexpected:
            return "an unexpected error while writing the package";
        default:
            return std::nullopt;
    }
}

// The stage journal's, in the local spelling: its details are local names.
std::optional<std::string> journalFailureText(const xFailure& failure) {
    const std::string& detail = failure.detail;
    switch (failure.what) {
        case xFailureKind::JournalCannotBeMade:
            return failure.path.empty() ? "a journal beside the list: cannot be made" : "cannot be made";
        case xFailureKind::JournalCannotBeWritten:
            return "cannot be written";
        case xFailureKind::UntrustedJournal:
            return "a stage journal that cannot be trusted: " + detail;
        case xFailureKind::JournalWouldNotBeTrusted:
            return "the stage's journal cannot be written: " + detail;
        case xFailureKind::NameJournalCannotHold:
            return detail + ": a name the journal cannot hold";
        case xFailureKind::CannotRemove:
            return "cannot be removed";
        case xFailureKind::OldFileNotMovedBack:
            return "its old file cannot be moved back from " + detail;
        case xFailureKind::OldFileThroughLink:
            return "the old file is reached through a link, and no link is moved";
        case xFailureKind::OldFileNotSetAside:
            return "the old file cannot be set aside";
        case xFailureKind::NewFileNotPlaced:
            return "cannot replace the new file";
        case xFailureKind::ListPathTooLong:
            return "the list's path is too long";
        case xFailureKind::JournalPathTooLong:
            return "a path of the journal is too long";
        case xFailureKind::PlanPathTooLong:
            return "a path of the plan is too long";
        case xFailureKind::NoPlanToMove:
            return "no plan to move";
        default:
            return std::nullopt;
    }
}

// The checks of what pack and stage were given.
std::optional<std::string> inputText(const xFailure& failure) {
    const std::string& detail = failure.detail;
    switch (failure.what) {
        case xFailureKind::NotAFolder:
            return "not a folder";
        case xFailureKind::LocalFileRefused:
            return detail;
        case xFailureKind::NoFilesToStage:
            return "holds no files to stage";
        case xFailureKind::NameNotGbk:
            return "the name has characters that GBK (code page 936) cannot hold";
        case xFailureKind::EntryNameNotGbk:
            return "the entry name " + shownPath(detail) + " has characters that GBK (code page 936) cannot hold";
        case xFailureKind::NotAWindowsFileName:
            return quoted(detail) + " cannot be a file name on Windows";
        case xFailureKind::BadEntryName:
            return "bad entry name " + quoted(detail) + ": " + flatNameRule();
        case xFailureKind::SameFileNames:
            return "entry names " + quoted(firstOf(detail)) + " and " + quoted(secondOf(detail)) +
                   " are one file: " + oneFileRule();
        case xFailureKind::NewFilePathTooLong:
            return "a path inside is too long";
        default:
            return std::nullopt;
    }
}

// The stage's own steps in the install.
std::optional<std::string> installText(const xFailure& failure) {
    const std::string& detail = failure.detail;
    switch (failure.what) {
        case xFailureKind::StageLockFolderNotMade:
            return std::string("cannot make ") + kPreUpdateListFolder + "\\" + kStageLockName;
        case xFailureKind::StageLockBusy:
            return "another zpk stage of this install is running and holds this lock; nothing was changed";
        case xFailureKind::StageLockNotMade:
            return "the stage's lock cannot be made";
        case xFailureKind::ListFolderNotMade:
            return std::string("cannot write ") + kPreUpdateListPath;
        case xFailureKind::NoExtension:
            return detail + ": a file without an extension cannot be updated by the launcher";
        case xFailureKind::PackageExtension:
            return detail + ": a .zpk file would be taken for a package";
        case xFailureKind::DestinationIsFolder:
            return detail + ": is a folder in the install; a file cannot replace it";
        case xFailureKind::SameDestination:
            return firstOf(detail) + " and " + secondOf(detail) + " are one file in the install: " + oneFileRule();
        case xFailureKind::DestinationPathTooLong:
            return "the path of " + detail + " in it is too long";
        case xFailureKind::FolderNotMade:
            return "cannot make this folder";
        case xFailureKind::InstallPathTooLong:
            return "the path in the install is too long";
        default:
            return std::nullopt;
    }
}

}  // namespace

std::string failureText(const xFailure& failure, const std::string& file) {
    if (!failure) return std::string();
    const std::string under = failure.path.empty() ? std::string() : shownPath(failure.path) + ": ";
    if (const auto text = safeWriteText(failure.what, file.empty() ? shownPath(failure.path) : file))
        return file.empty() ? *text : under + *text;
    // A journal's text is local through and through (its path, the names
    // and reasons it quotes), and is shown whole: one line never mixes the
    // GBK of one part with the local spelling of another.
    if (const auto text = journalFailureText(failure))
        return shownPath(failure.path.empty() ? *text : failure.path + ": " + *text);
    for (auto told : {entryText, packingText, inputText, installText})
        if (const auto text = told(failure)) return under + *text;
    // A kind no part of the tool makes: told as a failed write.
    return under + "cannot write " + (file.empty() ? std::string("the file") : file);
}

std::string packageFailureText(const xFailure& failure, const std::string& shownPackage) {
    const bool under = failure.path.empty() && !shownPackage.empty();
    return (under ? shownPackage + ": " : std::string()) + failureText(failure, "the package file");
}

}  // namespace zpk
