// zpk's console texts of failures, byte for byte: what a publisher reads.
// Paths are ASCII, which every console spelling leaves as it is.
#include "failure_text.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "entry_names.h"

namespace {

using zpk::failureText;
using K = xFailureKind;

// One failure and its expected console text. path and detail are stored in the failure itself,
// while file is handed to failureText separately as the caller's name for the file. The rows fill
// the fields by position and four of them are strings, so swapping two fields here would still
// compile and silently change what each row means.
struct Case {
    xFailureKind what;
    std::string path, detail, file;
    std::string text;
};

void expectTexts(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // EXPECT rather than ASSERT, so one wrong text does not hide the rows after it. The kind
        // is printed as a number beside the path because many rows have an empty path and would
        // otherwise be hard to find.
        EXPECT_EQ(failureText(failureOf(c.what, c.path, c.detail), c.file), c.text) << int(c.what) << " " << c.path << " " << c.file;
    }
}

const std::string kGbkName = "\xD6\xD0\xCE\xC4.txt";  // 中文.txt
// The explicit length is needed: built from "\0" alone, the string would end at the zero and be
// empty. The rows use it in two ways, as a forbidden byte inside one entry name and as the
// separator between two names packed into one detail.
const std::string kNul("\0", 1);

TEST(FailureText, TheSafeWritersFailuresNameTheFileAsTheCallerCallsIt) {
    // With both a path and a file name, the text is the path, a colon, then the sentence about the
    // file. With an empty path the sentence stands alone, and with an empty file name the path
    // takes the file's place in it. Write, Size, Flush and Close share one wording, and None gives
    // an empty text.
    expectTexts({
        {K::None, "bin/preUpd.xml", "", "the list", ""},
        {K::ReadOnlyTarget, "bin/preUpd.xml", "", "the list", "bin/preUpd.xml: the list is read-only"},
        {K::FolderTarget, "bin/preUpd.xml", "", "the list", "bin/preUpd.xml: the list is a folder"},
        {K::NoFolder, "bin/preUpd.xml", "", "the list", "bin/preUpd.xml: cannot make the folder of the list"},
        {K::ThroughLink, "bin/preUpd.xml", "", "the list",
         "bin/preUpd.xml: the list is reached through a link; nothing was written"},
        {K::NoTemporaryFile, "bin/preUpd.xml", "", "the list",
         "bin/preUpd.xml: cannot create a temporary file beside the list"},
        {K::Replace, "bin/preUpd.xml", "", "the list", "bin/preUpd.xml: cannot replace the list"},
        {K::Write, "bin/preUpd.xml", "", "the list", "bin/preUpd.xml: cannot write the list"},
        {K::Size, "bin/preUpd.xml", "", "the list", "bin/preUpd.xml: cannot write the list"},
        {K::Flush, "bin/preUpd.xml", "", "the list", "bin/preUpd.xml: cannot write the list"},
        {K::Close, "bin/preUpd.xml", "", "the list", "bin/preUpd.xml: cannot write the list"},
        // The package writer's own file: no path, the caller names it.
        {K::ReadOnlyTarget, "", "", "the package file", "the package file is read-only"},
        {K::Write, "", "", "the package file", "cannot write the package file"},
        // No name given: the path is the file's name.
        {K::Replace, "out/a.txt", "", "", "cannot replace out/a.txt"},
        {K::ThroughLink, "out/a.txt", "", "", "out/a.txt is reached through a link; nothing was written"},
    });
}

TEST(FailureText, ThePackageWritersFailuresQuoteTheEntry) {
    // The detail carries the entry name, or for SameEntryNames two names split at the NUL. Numbers
    // in the text come from the detail too: 128 letters give "128 bytes long", one above the 127
    // that fit, and PackageTooLarge takes its size as decimal text, 2147483700 against the limit
    // 2147483647. Rows that pass "the package file" show that these kinds leave the caller's file
    // name out of the text.
    expectTexts({
        {K::EmptyEntryName, "", "", "", "an entry name is empty"},
        {K::NulInEntryName, "", "a" + kNul + "b", "", "entry name \"a" + kNul + "b\" holds a NUL byte"},
        {K::EntryNameTooLong, "", std::string(128, 'a'), "",
         "entry name \"" + std::string(128, 'a') + "\" is 128 bytes long; at most 127 fit"},
        {K::TooManyEntries, "", "", "", "a package holds at most 65535 entries"},
        {K::SameEntryNames, "", "Setup.EXE" + kNul + "setup.exe", "",
         "entry names \"Setup.EXE\" and \"setup.exe\" are the same to the reader (it ignores the case of A-Z)"},
        {K::EmptyEntryBytes, "", kGbkName, "",
         "entry \"" + kGbkName + "\" is empty; a package cannot carry an empty file"},
        {K::InputCannotOpen, "", "a", "", "cannot open the file for entry \"a\""},
        {K::InputTooLarge, "", "a", "", "the file for entry \"a\" is too large for a package"},
        {K::EmptyInputFile, "", "a", "", "the file for entry \"a\" is empty; a package cannot carry an empty file"},
        {K::InputUnreadable, "in/b.bin", "b.bin", "the package file",
         "in/b.bin: cannot read the file for entry \"b.bin\""},
        {K::CompressFailed, "", kGbkName, "the package file", "cannot compress entry \"" + kGbkName + "\""},
        {K::TableCompressFailed, "", "", "", "cannot compress the record table"},
        {K::DataAreaTooLarge, "", "", "",
         "the package would be more than 2147483647 bytes long, the most that can be read"},
        {K::PackageTooLarge, "", "2147483700", "",
         "the package would be 2147483700 bytes long; at most 2147483647 can be read"},
        {K::PackingOutOfMemory, "", "", "", "out of memory while writing the package"},
        {K::PackingException, "", "vector::reserve", "", "vector::reserve"},
        {K::PackingUnexpected, "", "", "", "an unexpected error while writing the package"},
    });
}

TEST(FailureText, TheStageJournalsFailuresAreToldUnderTheirFile) {
    // The name has the shape that file_names_test.cpp checks for besideName: the file, then
    // process id 7, number 1 and the move suffix.
    const std::string move = "inst/bin/preUpd.xml.7-1.move";
    // What the detail means depends on the kind: the reason for an untrusted journal, the place an
    // old file was moved to, or the name that cannot be held. A journal that could not be made may
    // have no path yet, and the text then speaks of "a journal beside the list".
    expectTexts({
        {K::JournalCannotBeMade, "", "", "", "a journal beside the list: cannot be made"},
        {K::JournalCannotBeMade, move, "", "", move + ": cannot be made"},
        {K::JournalCannotBeWritten, move, "", "", move + ": cannot be written"},
        {K::UntrustedJournal, move, "it names bin/a.zpk twice", "",
         move + ": a stage journal that cannot be trusted: it names bin/a.zpk twice"},
        {K::JournalWouldNotBeTrusted, "", "it names bin/game.exe, which no stage of this install makes", "",
         "the stage's journal cannot be written: it names bin/game.exe, which no stage of this install makes"},
        {K::NameJournalCannotHold, "", "a/b", "", "a/b: a name the journal cannot hold"},
        {K::CannotRemove, "inst/a.zpk.7-1.old", "", "", "inst/a.zpk.7-1.old: cannot be removed"},
        {K::OldFileNotMovedBack, "inst/a.zpk", "inst/a.zpk.7-1.old", "",
         "inst/a.zpk: its old file cannot be moved back from inst/a.zpk.7-1.old"},
        {K::OldFileThroughLink, "inst/a.zpk", "", "",
         "inst/a.zpk: the old file is reached through a link, and no link is moved"},
        {K::OldFileNotSetAside, "inst/a.zpk", "", "", "inst/a.zpk: the old file cannot be set aside"},
        {K::NewFileNotPlaced, "inst/a.zpk", "", "", "inst/a.zpk: cannot replace the new file"},
        {K::ListPathTooLong, "", "", "", "the list's path is too long"},
        {K::JournalPathTooLong, "", "", "", "a path of the journal is too long"},
        {K::PlanPathTooLong, "", "", "", "a path of the plan is too long"},
        {K::NoPlanToMove, "", "", "", "no plan to move"},
    });
}

#ifndef _WIN32
// Under a UTF-8 locale, a journal's line is shown in GBK where all of it has
// a GBK spelling, and all in the local spelling where a name it quotes (read
// back from the journal) has none: never GBK in one part and UTF-8 in another.
TEST(FailureText, AJournalsLineIsShownInOneSpelling) {
    const char* before = std::getenv("LC_ALL");
    // Copied before setenv, which may invalidate the pointer getenv returned. From here on, before
    // serves just to tell a variable that was unset from one that was set, perhaps to nothing.
    const std::string kept = before ? before : "";
    // LC_ALL takes precedence over LANG and the other LC_ variables, so the outcome does not
    // depend on the locale of the machine running the test.
    setenv("LC_ALL", "C.UTF-8", 1);
    const std::string local = "inst/\xE5\xAE\x89\xE8\xA3\x85/preUpd.xml.7-1.move";  // 安装, UTF-8
    const std::string gbk = "inst/\xB0\xB2\xD7\xB0/preUpd.xml.7-1.move";
    const std::string plain = "it names bin/a.zpk twice";
    // A four-byte UTF-8 character without a GBK spelling, placed in the detail while the path
    // stays convertible, so the two parts of the line pull in different directions.
    const std::string noGbk = "it names bin/\xF0\x9F\x98\x80.zpk twice";  // an emoji
    const std::string told = ": a stage journal that cannot be trusted: ";
    // An ASCII detail reads the same in either spelling, so the whole line can be GBK: the six
    // UTF-8 bytes of the folder name become four.
    EXPECT_EQ(failureText(failureOf(K::UntrustedJournal, local, plain)), gbk + told + plain);
    // The same path now keeps its UTF-8 bytes, because the choice is made for the whole line and
    // the detail cannot follow it into GBK.
    EXPECT_EQ(failureText(failureOf(K::UntrustedJournal, local, noGbk)), local + told + noGbk);
    // Puts the environment back for the tests that run later in this process. The checks above are
    // EXPECTs, which do not leave the function on failure, so this is reached even when one of
    // them fails.
    if (before)
        setenv("LC_ALL", kept.c_str(), 1);
    else
        unsetenv("LC_ALL");
}
#endif

TEST(FailureText, TheCommandsChecksNameWhatTheyRefuse) {
    const std::string lock = "inst/bin/zpk-stage.lock";
    // The wording of the name rules is taken from flatNameRule and oneFileRule, so these rows
    // check where a rule appears and not what it says. Those literals are wrapped in std::string
    // because two character pointers cannot be added. Some kinds are given the install folder and
    // spell out the file inside it themselves, as in "inst: cannot make bin\zpk-stage.lock", while
    // the busy lock is given its own full path.
    expectTexts({
        {K::NotAFolder, "new", "", "", "new: not a folder"},
        {K::LocalFileRefused, "new/fifo", "is not a regular file (a FIFO, socket or device)", "",
         "new/fifo: is not a regular file (a FIFO, socket or device)"},
        {K::NoFilesToStage, "new", "", "", "new: holds no files to stage"},
        {K::StageLockFolderNotMade, "inst", "", "", "inst: cannot make bin\\zpk-stage.lock"},
        {K::StageLockBusy, lock, "", "",
         lock + ": another zpk stage of this install is running and holds this lock; nothing was changed"},
        {K::StageLockNotMade, lock, "", "", lock + ": the stage's lock cannot be made"},
        {K::ListFolderNotMade, "inst", "", "", "inst: cannot write bin\\preUpd.xml"},
        {K::NameNotGbk, "new/x", "", "", "new/x: the name has characters that GBK (code page 936) cannot hold"},
        {K::EntryNameNotGbk, "in/x", "x", "",
         "in/x: the entry name x has characters that GBK (code page 936) cannot hold"},
        {K::NotAWindowsFileName, "new/con.txt", "con.txt", "",
         "new/con.txt: \"con.txt\" cannot be a file name on Windows"},
        {K::BadEntryName, "in/a", "a:b", "", std::string("in/a: bad entry name \"a:b\": ") + zpk::flatNameRule()},
        {K::NoExtension, "", "bin\\readme", "",
         "bin\\readme: a file without an extension cannot be updated by the launcher"},
        {K::PackageExtension, "", "bin\\a.zpk", "", "bin\\a.zpk: a .zpk file would be taken for a package"},
        {K::DestinationIsFolder, "", kGbkName, "", kGbkName + ": is a folder in the install; a file cannot replace it"},
        {K::SameDestination, "", "a.txt" + kNul + "A.TXT", "",
         std::string("a.txt and A.TXT are one file in the install: ") + zpk::oneFileRule()},
        {K::SameFileNames, "in/b", "a.txt" + kNul + "A.TXT", "",
         std::string("in/b: entry names \"a.txt\" and \"A.TXT\" are one file: ") + zpk::oneFileRule()},
        {K::NewFilePathTooLong, "new", "", "", "new: a path inside is too long"},
        {K::DestinationPathTooLong, "inst", "bin\\a.txt", "", "inst: the path of bin\\a.txt in it is too long"},
        {K::FolderNotMade, "inst/bin", "", "the package file", "inst/bin: cannot make this folder"},
        {K::InstallPathTooLong, "", "", "the package file", "the path in the install is too long"},
    });
}

}  // namespace
