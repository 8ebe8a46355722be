#include "app/launch_sequence.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "app/messages.h"
#include "app/outer_guard.h"
#include "fake_platform.h"
#include "gbk_samples.h"
#include "zip_test_package.h"

namespace {

using testsupport::FakePlatform;

// The launcher's own id in these examples.
constexpr uint32_t kOwnId = 1234;

TEST(PatcherArguments, FromTheParsedCommandLine) {
    // Parameters come from the quoted part, so an unquoted -url x is not passed on. On a first
    // start the marker goes in front and the id joins the other keys, as in -lang, -rerun, -url.
    // In re-run mode the marker text is dropped only when a -rerun key is there too; "reRun
    // prcId=777 -url u1" comes through whole. The key matches in any case and even with the value
    // abc. A trailing space in an expected string counts.
    const struct {
        const char* commandLine;
        bool reRunMode;
        std::string arguments;
    } cases[] = {
        // Started from the shell: the path is the text, and no key.
        {"\"C:\\Game\\launcher.exe\"", false, "reRun prcId=1234 -rerun 1234 "},
        {"C:\\Game\\launcher.exe \"-url u1 -lang cn\"", false, "reRun prcId=1234 -lang cn -rerun 1234 -url u1"},
        {"C:\\Game\\launcher.exe -url x", false, "reRun prcId=1234 -rerun 1234 "},
        // A key marker without a value: re-run with id 0.
        {"x \"-rerun\"", true, ""},
        {"C:\\Game\\launcher.exe \"reRun prcId=777 -rerun 777 -url u1\"", true, "-url u1"},
        {"C:\\Game\\launcher.exe \"reRun prcId=777 -url u1\"", true, "reRun prcId=777 -url u1"},
        {"C:\\Game\\launcher.exe \"-rerun abc -url u1\"", true, "-url u1"},
        {"C:\\Game\\launcher.exe \"-ReRun 777\"", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commandLine);
        CmdParams params;
        params.parseCommandLine(c.commandLine);
        // The mode is an input to the next call, so a wrong one ends the test here instead of
        // causing a second, misleading mismatch.
        ASSERT_EQ(params.reRunMode, c.reRunMode);
        EXPECT_EQ(patcherArguments(params, params.reRunMode, kOwnId), c.arguments);
    }
}

TEST(PatcherArguments, FirstStartStoresTheOwnIdUnderTheReRunKey) {
    CmdParams params;
    params.parse("-url u1 -rerun 99");
    // parse saw -rerun: a caller that decided "first start" anyway still
    // replaces the old id.
    EXPECT_EQ(patcherArguments(params, false, 4294967295u), "reRun prcId=4294967295 -rerun 4294967295 -url u1");
    // The call also changes params itself: the 99 is gone, and a lookup spelled reRun finds the
    // value printed after -rerun.
    EXPECT_EQ(params.get("reRun"), "4294967295");
}

// Lies under C:\Game, where the fake's default module file is. The install folder comes from that
// module path and not from the command line, which is why a test can use "x" as the program name.
const std::string kPatcher = "C:\\Game\\bin\\ZorPatch.dat";

TEST(RunLauncher, FirstStartRecordsTheTextAndStartsThePatcherWithTheMarker) {
    FakePlatform platform;
    platform.commandLineText = "C:\\Game\\launcher.exe \"-url u1 -lang cn\"";
    EXPECT_EQ(runLauncher(platform), 0);
    // The file holds the text as typed plus a closing zero byte: 16 + 1 = 17. The length is given
    // because a string built from the bare literal would stop at the zero.
    EXPECT_EQ(platform.contentOf("C:\\Game\\cmdparam.par"), std::string("-url u1 -lang cn\0", 17));
    EXPECT_TRUE(platform.waits.empty());
    ASSERT_EQ(platform.starts.size(), 1u);
    EXPECT_EQ(platform.starts[0].executable, kPatcher);
    // Unlike the recorded file, this text is rebuilt from the parsed keys, so -lang now comes
    // before -url.
    EXPECT_EQ(platform.starts[0].commandLine, kPatcher + " \"reRun prcId=1234 -lang cn -rerun 1234 -url u1\"");
    EXPECT_TRUE(platform.boxes.empty());
}

TEST(RunLauncher, ReRunWaitsAppliesTheListAndStartsThePatcherWithoutTheMarker) {
    FakePlatform platform;
    platform.commandLineText = "C:\\Game\\launcher.exe \"reRun prcId=777 -rerun 777 -url u1\"";
    ziptest::HandPackage package;
    package.entries.emplace_back("a.dll", "new");
    platform.putFile("C:\\Game\\bin\\a.dll", "old");
    platform.putFile("C:\\Game\\bin\\a.zpk", package.build());
    // The listed path is relative to the install folder, and the package is found beside the
    // target with .zpk in place of .dll.
    platform.putFile("C:\\Game\\bin\\preUpd.xml", "<preUpd><flist><file dstPath=\"bin\\a.dll\"/></flist></preUpd>");
    EXPECT_EQ(runLauncher(platform), 0);
    EXPECT_EQ(platform.waits, (std::vector<std::pair<uint32_t, uint32_t>>{{777, kReRunWaitMilliseconds}}));
    EXPECT_EQ(platform.contentOf("C:\\Game\\bin\\a.dll"), "new");
    EXPECT_FALSE(platform.exists("C:\\Game\\bin\\a.zpk"));
    ASSERT_EQ(platform.starts.size(), 1u);
    // Both the marker and the -rerun key are used up by the launcher; the patcher gets what is
    // left.
    EXPECT_EQ(platform.starts[0].commandLine, kPatcher + " \"-url u1\"");
    EXPECT_TRUE(platform.boxes.empty());
}

TEST(RunLauncher, AListThatCannotBeLoadedIsShownAndThePatcherStillStarts) {
    FakePlatform platform;
    platform.commandLineText = "x \"reRun prcId=777 -url u1\"";
    // No outer guard here: the box must come from runLauncher itself, which catches the failed
    // load and carries on to the start.
    EXPECT_EQ(runLauncher(platform), 0);
    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_EQ(platform.boxes[0].caption, messages::kCaptionXLibException);
    // Ends at "at " because the source position that follows changes whenever the throwing code
    // moves; the comparison below covers just this prefix.
    const std::string expected =
        "xLib EXCEPTION(1): " + messages::listLoadFailed("C:\\Game\\bin\\preUpd.xml") + " in [unknown] at ";
    EXPECT_EQ(platform.boxes[0].text.compare(0, expected.size(), expected), 0) << platform.boxes[0].text;
    ASSERT_EQ(platform.starts.size(), 1u);
    // With no -rerun key in the text the marker is not removed, as in the PatcherArguments table.
    EXPECT_EQ(platform.starts[0].commandLine, kPatcher + " \"reRun prcId=777 -url u1\"");
}

TEST(RunLauncher, AParameterFileThatCannotBeWrittenIsNotShownButAPatcherThatCannotStartIs) {
    FakePlatform platform;
    platform.failOn(FakePlatform::Call::OpenFile, "C:\\Game\\cmdparam.par");
    EXPECT_EQ(runInOuterGuard(runLauncher, platform), 0);
    EXPECT_FALSE(platform.exists("C:\\Game\\cmdparam.par"));
    EXPECT_EQ(platform.starts.size(), 1u);
    EXPECT_TRUE(platform.boxes.empty());

    // A process id of 0 makes the fake report a failed start. The same platform is used again, so
    // the single box counted below relies on the first run having shown none.
    platform.startedProcessId = 0;
    // The result is still 0: the user learns of the failure from the box, not from the exit code.
    EXPECT_EQ(runInOuterGuard(runLauncher, platform), 0);
    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_EQ(platform.boxes[0].caption, messages::kCaptionXLibException);
    const std::string expected =
        "xLib EXCEPTION(4): " + messages::patcherNotStarted(kPatcher, 2, "error 2") + " in [unknown] at ";
    EXPECT_EQ(platform.boxes[0].text.compare(0, expected.size(), expected), 0) << platform.boxes[0].text;
}

// An install with bin\a.dll staged, started in re-run mode by `marker`.
struct StagedReRun : FakePlatform {
    // An empty marker gives the quoted text "", which has no key and therefore makes a first start
    // in spite of the struct's name.
    explicit StagedReRun(const std::string& marker) {
        commandLineText = "C:\\Game\\launcher.exe \"" + marker + "\"";
        ziptest::HandPackage package;
        package.entries.emplace_back("a.dll", "new");
        putFile("C:\\Game\\bin\\a.dll", "old");
        putFile("C:\\Game\\bin\\a.zpk", package.build());
        putFile("C:\\Game\\bin\\preUpd.xml", "<preUpd><flist><file dstPath=\"bin\\a.dll\"/></flist></preUpd>");
    }
    // The target starts as "old" and the package holds "new", so the content alone tells whether
    // the list was applied.
    bool applied() const { return contentOf("C:\\Game\\bin\\a.dll") == "new"; }
};

// A folder of 300 characters in all with its launcher.exe, in elements
// that a file system takes.
std::string folderOf300() {
    std::string folder = "C:\\Games";
    while (folder.size() + 1 + 60 + std::string("\\launcher.exe").size() < 300) folder += "\\" + std::string(60, 'd');
    folder += "\\" + std::string(300 - folder.size() - 1 - std::string("\\launcher.exe").size(), 'e');
    return folder;
}

TEST(RunLauncher, AnInstallFolderOfAnyNameIsFoundOrNamedInABox) {
    const std::string yun = "C:\\\xC3\xFC\xDF\x5C";  // C:\命運: 運 ends in the byte of '\'
    const std::string deep = folderOf300();
    const std::string beyond = "C:\\" + std::string(32760, 'g');  // its patcher's path: past the system's longest
    const struct {
        const char* name;
        std::string module;
        bool inGbk;
        std::string folder;  // the parameter file is written there and the patcher started from there, or none
        std::string box;     // the start of the box text, or none
    } cases[] = {
        {"a folder whose name ends in a second byte 0x5C", yun + "\\launcher.exe", true, yun, ""},
        {"a folder that GBK cannot spell, named by its short form", "C:\\Users\\FRAN~2RD\\launcher.exe", true,
         "C:\\Users\\FRAN~2RD", ""},
        {"a folder of 300 characters", deep + "\\launcher.exe", true, deep, ""},
        {"a folder that GBK cannot spell, without a short form", "C:\\??\\launcher.exe", false, "",
         "xLib EXCEPTION(3): " + messages::ownFolderUnusable("C:\\??")},
        {"a folder too deep for any path", beyond + "\\launcher.exe", true, "",
         "xLib EXCEPTION(3): " + messages::pathTooLong(beyond + "\\cmdparam.par")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        platform.moduleFile = c.module;
        platform.moduleFileInGbk = c.inGbk;
        if (!c.folder.empty()) platform.putFile(c.module, "the launcher");
        platform.commandLineText = "x \"-url u1\"";
        EXPECT_EQ(runInOuterGuard(runLauncher, platform), 0);
        if (c.box.empty()) {
            EXPECT_EQ(platform.contentOf(c.folder + "\\cmdparam.par"), std::string("-url u1\0", 8));
            EXPECT_TRUE(platform.boxes.empty());
            ASSERT_EQ(platform.starts.size(), 1u);
            EXPECT_EQ(platform.starts[0].executable, c.folder + "\\bin\\ZorPatch.dat");
            EXPECT_EQ(platform.starts[0].commandLine,
                      c.folder + "\\bin\\ZorPatch.dat \"reRun prcId=1234 -rerun 1234 -url u1\"");
        } else {
            EXPECT_TRUE(platform.starts.empty());
            ASSERT_EQ(platform.boxes.size(), 1u);
            EXPECT_EQ(platform.boxes[0].caption, messages::kCaptionXLibException);
            EXPECT_EQ(platform.boxes[0].text.compare(0, c.box.size(), c.box), 0) << platform.boxes[0].text.substr(0, 200);
        }
    }
}

// A re-run in such a folder applies a list that names a destination with a
// Chinese name, removes what a killed run left beside it, and logs both.
TEST(RunLauncher, AReRunAppliesInAFolderOfAnyName) {
    const std::string folders[] = {"C:\\Users\\FRAN~2RD", folderOf300()};
    for (const std::string& folder : folders) {
        SCOPED_TRACE(folder);
        FakePlatform platform;
        platform.moduleFile = folder + "\\launcher.exe";
        platform.putFile(platform.moduleFile, "the launcher");
        platform.commandLineText = platform.moduleFile + " \"reRun prcId=777 -rerun 777\"";
        const std::string destination = "bin\\" GBK_JIAN ".dll";
        ziptest::HandPackage package;
        package.entries.emplace_back(GBK_JIAN ".dll", "new");
        platform.putFile(folder + "\\" + destination, "old");
        platform.putFile(folder + "\\bin\\" GBK_JIAN ".zpk", package.build());
        platform.putFile(folder + "\\" + destination + ".55-1.part", "left by a killed run");
        platform.putFile(folder + "\\bin\\preUpd.xml",
                         "<preUpd><flist><file dstPath=\"" + destination + "\"/></flist></preUpd>");
        EXPECT_EQ(runInOuterGuard(runLauncher, platform), 0);
        EXPECT_TRUE(platform.boxes.empty());
        EXPECT_EQ(platform.contentOf(folder + "\\" + destination), "new");
        EXPECT_FALSE(platform.exists(folder + "\\bin\\" GBK_JIAN ".zpk"));
        EXPECT_FALSE(platform.exists(folder + "\\" + destination + ".55-1.part"));
        const std::string log = platform.contentOf(folder + "\\bin\\preUpd.log");
        EXPECT_NE(log.find(destination + ".55-1.part"), std::string::npos) << log;
        EXPECT_NE(log.find(destination + "\xA3\xA8" "3"), std::string::npos) << log;  // "（3 字节）"
        ASSERT_EQ(platform.starts.size(), 1u);
        EXPECT_EQ(platform.starts[0].executable, folder + "\\bin\\ZorPatch.dat");
    }
}

TEST(RunLauncher, NeverWaitsForItself) {
    // 1234 is the id the fake gives the launcher itself. Windows reuses process ids, so a marker
    // can name the current process, and waiting for that could only run into the time limit.
    StagedReRun platform("reRun prcId=1234 -rerun 1234");
    EXPECT_EQ(runInOuterGuard(runLauncher, platform), 0);
    EXPECT_TRUE(platform.waits.empty());
    EXPECT_TRUE(platform.applied());
    EXPECT_EQ(platform.starts.size(), 1u);
}

TEST(RunLauncher, LeavesTheListToALauncherThatIsApplyingIt) {
    StagedReRun platform("reRun prcId=777 -rerun 777");
    bool busy = false;
    // Must stay alive across the run, since the lock lasts as long as this object.
    const std::unique_ptr<xFileLock> other =
        platform.lockFile("C:\\Game\\bin\\preUpd.lock", xPathEncoding::Gbk, 0, &busy);
    ASSERT_TRUE(other);
    EXPECT_EQ(runInOuterGuard(runLauncher, platform), 0);
    EXPECT_FALSE(platform.applied());
    EXPECT_TRUE(platform.exists("C:\\Game\\bin\\a.zpk"));
    // The launcher spends the whole wait on the lock, then leaves the list alone and starts the
    // patcher without a box.
    EXPECT_EQ(platform.slept, kInstallLockWaitMilliseconds);
    EXPECT_TRUE(platform.boxes.empty());
    EXPECT_EQ(platform.starts.size(), 1u);
}

TEST(RunLauncher, LeftoverTemporaryFilesAreRemovedOnlyUnderTheInstallLock) {
    for (const bool lockable : {true, false}) {
        SCOPED_TRACE(lockable ? "lock held" : "no lock file can be made");
        StagedReRun platform("reRun prcId=777 -rerun 777");
        platform.putFile("C:\\Game\\bin\\a.dll.55-1.part", "left by a killed run");
        // A lock that cannot be made is not the same as one held by another launcher: the list is
        // still applied.
        if (!lockable) platform.failOn(FakePlatform::Call::Lock, "C:\\Game\\bin\\preUpd.lock");
        EXPECT_EQ(runInOuterGuard(runLauncher, platform), 0);
        EXPECT_TRUE(platform.applied());
        EXPECT_FALSE(platform.exists("C:\\Game\\bin\\a.zpk"));
        // Without the lock, the .part file could belong to another launcher still at work, so it
        // has to stay.
        EXPECT_EQ(platform.exists("C:\\Game\\bin\\a.dll.55-1.part"), !lockable);
        EXPECT_EQ(platform.starts.size(), 1u);
    }
}

// Links another user of the machine left in the install: the file each
// names, outside it, stays as it was, and the run goes on.
TEST(RunLauncher, NothingIsDeletedOrWrittenThroughALinkInTheInstall) {
    const std::string kNotes = "C:\\Users\\player\\Documents\\notes.txt";
    const struct {
        const char* name;
        const char* link;  // in the install, to kNotes
        const char* marker;
        bool applied;
        std::string logLine;  // in bin\preUpd.log; empty: no log is looked at
        bool leftoversRemoved;
    } cases[] = {
        {"the package", "C:\\Game\\bin\\a.zpk", "reRun prcId=777 -rerun 777", true,
         messages::packageIsLink("bin\\a.zpk"), true},
        {"the install lock", "C:\\Game\\bin\\preUpd.lock", "reRun prcId=777 -rerun 777", true,
         messages::lockIsLink("bin\\preUpd.lock"), false},
        {"the parameter file", "C:\\Game\\cmdparam.par", "-url u1", false, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StagedReRun platform(c.marker);
        platform.putFile("C:\\Game\\bin\\a.dll.55-1.part", "left by a killed run");
        ziptest::HandPackage package;
        package.entries.emplace_back("a.dll", "new");
        const std::string notes = package.build();
        platform.putFile(kNotes, notes);
        std::filesystem::remove(platform.hostNative(c.link));
        if (!platform.plantLink(c.link, kNotes)) GTEST_SKIP() << "no symbolic links here";
        EXPECT_EQ(runInOuterGuard(runLauncher, platform), 0);
        EXPECT_EQ(platform.contentOf(kNotes), notes);
        EXPECT_EQ(platform.applied(), c.applied);
        EXPECT_EQ(platform.starts.size(), 1u);
        EXPECT_TRUE(platform.boxes.empty());
        EXPECT_EQ(platform.exists("C:\\Game\\bin\\a.dll.55-1.part"), !c.leftoversRemoved);
        if (!c.logLine.empty()) {
            EXPECT_TRUE(std::filesystem::is_symlink(platform.hostNative(c.link)));
            EXPECT_NE(platform.contentOf("C:\\Game\\bin\\preUpd.log").find(c.logLine + "\r\n"), std::string::npos)
                << platform.contentOf("C:\\Game\\bin\\preUpd.log");
        } else {
            EXPECT_FALSE(std::filesystem::is_symlink(platform.hostNative(c.link)));
            EXPECT_EQ(platform.contentOf(c.link), std::string("-url u1\0", 8));
        }
    }
}

// Every file below C:\Outside, with its bytes.
std::map<std::string, std::string> filesOutside(const FakePlatform& platform) {
    std::map<std::string, std::string> files;
    for (const std::string& file : platform.filesUnder("C:\\Outside")) files[file] = platform.contentOf("C:\\Outside\\" + file);
    return files;
}

// A folder in the install that is a link to C:\Outside, another user's
// folder: nothing below it is written, deleted or moved, and the log says
// so; the rest of the install is updated all the same. A link at the
// install's own folder is the player's, and followed.
TEST(RunLauncher, NothingBelowAFolderLinkInTheInstallIsWrittenOrDeleted) {
    const std::string kKept = "\xCE\xB4\xB8\xFC\xD0\xC2 ";  // "未更新 "
    const std::string kColon = "\xA3\xBA";                  // "："
    const struct {
        const char* name;
        const char* link;     // in the install, to C:\Outside
        const char* dstPath;  // listed beside bin\a.dll, through the link
        bool applied;         // bin\a.dll
        std::vector<std::string> logLines;  // none: the log itself lies beyond the link
    } cases[] = {
        {"a destination's folder", "C:\\Game\\data", "data\\a.dll", true,
         {kKept + "data\\a.dll" + kColon + messages::kDestinationReachedThroughLink,
          messages::packageReachedThroughLink("data\\a.zpk")}},
        {"a folder further up", "C:\\Game\\data", "data\\sub\\a.dll", true,
         {kKept + "data\\sub\\a.dll" + kColon + messages::kDestinationReachedThroughLink,
          messages::packageReachedThroughLink("data\\sub\\a.zpk")}},
        {"the list's, log's and lock's folder", "C:\\Game\\bin", "bin\\a.dll", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StagedReRun platform("reRun prcId=777 -rerun 777");
        const std::string below = std::string(c.dstPath).substr(std::string(c.dstPath).find('\\') + 1);
        const std::string folder = below.find('\\') == std::string::npos ? "" : below.substr(0, below.rfind('\\') + 1);
        if (std::string(c.link) == "C:\\Game\\bin")
            std::filesystem::rename(platform.hostNative("C:\\Game\\bin"), platform.hostNative("C:\\Outside"));
        ziptest::HandPackage package;
        package.entries.emplace_back("a.dll", "new");
        platform.putFile("C:\\Outside\\" + folder + "a.dll", "outside");
        platform.putFile("C:\\Outside\\" + folder + "a.zpk", package.build());
        platform.putFile("C:\\Outside\\" + folder + "a.dll.55-1.part", "another's");
        if (std::string(c.link) != "C:\\Game\\bin")
            platform.putFile("C:\\Game\\bin\\preUpd.xml", "<preUpd><flist><file dstPath=\"bin\\a.dll\"/><file dstPath=\"" +
                                                              std::string(c.dstPath) + "\"/></flist></preUpd>");
        if (!platform.plantLink(c.link, "C:\\Outside")) GTEST_SKIP() << "no symbolic links here";
        const std::map<std::string, std::string> before = filesOutside(platform);
        EXPECT_EQ(runInOuterGuard(runLauncher, platform), 0);
        EXPECT_EQ(filesOutside(platform), before);
        EXPECT_EQ(platform.applied(), c.applied);
        EXPECT_TRUE(std::filesystem::is_symlink(platform.hostNative(c.link)));
        EXPECT_EQ(platform.starts.size(), 1u);
        EXPECT_TRUE(platform.boxes.empty());
        const std::string log = platform.contentOf("C:\\Game\\bin\\preUpd.log");
        for (const std::string& line : c.logLines) EXPECT_NE(log.find(line + "\r\n"), std::string::npos) << log;
        if (c.logLines.empty()) {
            EXPECT_FALSE(platform.exists("C:\\Outside\\preUpd.log"));
        }
        // No temporary file of the launcher's is left anywhere.
        for (const auto& [file, bytes] : filesOutside(platform)) EXPECT_EQ(file.find(".1234-"), std::string::npos) << file;
    }
}

TEST(RunLauncher, TheOldLauncherSetAsideIsRemovedByALaterReRunWhateverTheListNames) {
    // An earlier re-run replaced launcher.exe while running it: its old image
    // stayed under the set-aside name. The list now names only bin\a.dll.
    for (const bool lockable : {true, false}) {
        SCOPED_TRACE(lockable ? "lock held" : "no lock file can be made");
        StagedReRun platform("reRun prcId=777 -rerun 777");
        platform.putFile("C:\\Game\\launcher.exe", "the launcher");
        platform.putFile("C:\\Game\\launcher.exe.55-3.inuse", "the old launcher");
        platform.putFile("C:\\Game\\launcher.exe.56-1.inuse", "another launcher still running it");
        platform.holdAsImage("C:\\Game\\launcher.exe.56-1.inuse");
        if (!lockable) platform.failOn(FakePlatform::Call::Lock, "C:\\Game\\bin\\preUpd.lock");
        EXPECT_EQ(runInOuterGuard(runLauncher, platform), 0);
        EXPECT_TRUE(platform.applied());
        EXPECT_EQ(platform.exists("C:\\Game\\launcher.exe.55-3.inuse"), !lockable);
        EXPECT_TRUE(platform.exists("C:\\Game\\launcher.exe.56-1.inuse"));
        const std::string line = messages::setAsideRemoved("launcher.exe.55-3.inuse") + "\r\n";
        EXPECT_EQ(platform.contentOf("C:\\Game\\bin\\preUpd.log").find(line) != std::string::npos, lockable);
    }
}

TEST(RunLauncher, APatcherCommandLineTheSystemCannotPassIsShown) {
    // The command line would be 24 for the path, 1 space, 2 quotes and 205 for the arguments: 232
    // against the limit of 150 set below.
    StagedReRun platform("reRun prcId=777 -rerun 777 -url " + std::string(200, 'u'));
    platform.maxCommandLine = 150;
    EXPECT_EQ(runInOuterGuard(runLauncher, platform), 0);
    EXPECT_TRUE(platform.starts.empty());
    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_EQ(platform.boxes[0].caption, messages::kCaptionXLibException);
    const std::string expected =
        "xLib EXCEPTION(2): " + messages::patcherCommandLineTooLong(kPatcher) + " in [unknown] at ";
    EXPECT_EQ(platform.boxes[0].text.compare(0, expected.size(), expected), 0) << platform.boxes[0].text;
    // The pre-update ran before: the files are new.
    EXPECT_TRUE(platform.applied());
}

TEST(RunLauncher, OnlyAReRunThatAppliesTheListShowsItsProgressAndClosesItBeforeAnythingElse) {
    const struct {
        const char* name;
        const char* marker;  // empty: a first start
        // What stands in the way while the launcher runs.
        std::unique_ptr<xFileLock> (*arrange)(FakePlatform&);
        bool window;
        // The 3 in "begin 3" and "advance 3" fits the three bytes of "new".
        std::vector<std::string> calls;
    } cases[] = {
        {"first start", "", [](FakePlatform&) { return std::unique_ptr<xFileLock>(); }, false, {}},
        {"re-run", "reRun prcId=777 -rerun 777", [](FakePlatform&) { return std::unique_ptr<xFileLock>(); }, true,
         {"begin 3", "file bin\\a.dll", "advance 3", "end"}},
        // The window is gone before the box shows.
        {"list that cannot be loaded", "reRun prcId=777 -rerun 777",
         [](FakePlatform& p) {
             // Overwrites the staged list with an empty file, which fails to load. The window
             // exists by then but goes away before any progress call, hence the empty list of
             // calls.
             p.putFile("C:\\Game\\bin\\preUpd.xml", "");
             return std::unique_ptr<xFileLock>();
         },
         true, {}},
        {"another launcher applies the list", "reRun prcId=777 -rerun 777",
         [](FakePlatform& p) { return p.lockFile("C:\\Game\\bin\\preUpd.lock", xPathEncoding::Gbk, 0, nullptr); },
         false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StagedReRun platform(c.marker);
        // Keeps a lock made by arrange until this case ends; it is declared after platform and so
        // is released before it.
        const std::unique_ptr<xFileLock> inTheWay = c.arrange(platform);
        EXPECT_EQ(runInOuterGuard(runLauncher, platform), 0);
        EXPECT_EQ(platform.starts.size(), 1u);
        // Has to stop the test on a mismatch, because the first window is indexed below.
        ASSERT_EQ(platform.progressWindows.size(), c.window ? 1u : 0u);
        if (!c.window) continue;
        const FakePlatform::ProgressWindow& window = platform.progressWindows[0];
        EXPECT_EQ(window.title, messages::kProgressTitle);
        EXPECT_EQ(window.text, messages::kProgressText);
        EXPECT_EQ(window.delayMilliseconds, kProgressWindowDelayMilliseconds);
        EXPECT_EQ(window.calls, c.calls);
        EXPECT_TRUE(window.destroyed);
        // One start was recorded in total, so a count of 0 at destruction proves that the window
        // closed first.
        EXPECT_EQ(window.startsBeforeDestroyed, 0u);
        EXPECT_EQ(window.boxesBeforeDestroyed, 0u);
    }
}

}  // namespace
