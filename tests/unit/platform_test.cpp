// The running system's platform: what the fake cannot show.
#include "os/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "os/progress_window_timing.h"
#include "temp_dir.h"

namespace {

TEST(PlatformLockFile, OneHolderAtATimeAndTheWaitIsBounded) {
    testsupport::TempDir dir;
    xPlatform& platform = defaultPlatform();
    const std::string path = dir.file("install.lock");
    bool busy = true;
    // busy starts out true, so the check two lines down shows that a successful call writes false
    // to it. With a wait of 0 the free lock must be had at once.
    std::unique_ptr<xFileLock> first = platform.lockFile(path, xPathEncoding::Ansi, 0, &busy);
    ASSERT_TRUE(first);
    EXPECT_FALSE(busy);

    // The clock is read before the refused call, so the difference taken below covers the whole
    // wait of 200 ms. The holder is this same process, so the lock has to shut out a second
    // request from within it as well.
    const uint64_t start = platform.steadyMilliseconds();
    EXPECT_FALSE(platform.lockFile(path, xPathEncoding::Ansi, 200, &busy));
    EXPECT_TRUE(busy);
    EXPECT_GE(platform.steadyMilliseconds() - start, 200u);

    // Dropping the object is what releases the lock. The one taken on the next line is a
    // temporary, released again at the end of that statement.
    first.reset();
    EXPECT_TRUE(platform.lockFile(path, xPathEncoding::Ansi, 0, &busy));
    EXPECT_FALSE(busy);

    // A lock file that cannot be made is no other holder.
    EXPECT_FALSE(platform.lockFile(dir.file("missing") + "/x/install.lock", xPathEncoding::Ansi, 200, &busy));
    EXPECT_FALSE(busy);
}

// A lock given up leaves no file behind, a file that was there before too;
// the next taker makes it again.
TEST(PlatformLockFile, TheFileGoesWithTheClaim) {
    testsupport::TempDir dir;
    xPlatform& platform = defaultPlatform();
    const std::string path = dir.file("install.lock");
    std::ofstream(path, std::ios::binary) << "";
    for (int taker = 0; taker < 2; ++taker) {
        std::unique_ptr<xFileLock> lock = platform.lockFile(path, xPathEncoding::Ansi, 0);
        ASSERT_TRUE(lock);
        EXPECT_TRUE(std::filesystem::exists(path));
        lock.reset();
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

TEST(PlatformOpenFile, ReadingTakesRegularFilesOnlyAndFollowsLinks) {
    testsupport::TempDir dir;
    xPlatform& platform = defaultPlatform();
    const std::string file = dir.file("a.txt"), folder = dir.file("folder.txt");
    std::ofstream(file, std::ios::binary) << "abc";
    std::filesystem::create_directory(folder);

    std::FILE* opened = platform.openFile(file, "rb", xPathEncoding::Ansi);
    ASSERT_TRUE(opened);
    // One byte longer than the file and zeroed: reading 3 of 4 shows that the file ends there, and
    // the byte left over terminates the string for the comparison.
    char bytes[4] = {};
    EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, opened), 3u);
    EXPECT_STREQ(bytes, "abc");
    std::fclose(opened);
    // The C library on Linux opens a folder for reading without complaint and fails only at the
    // read, so this refusal has to come from the platform's own check.
    EXPECT_FALSE(platform.openFile(folder, "rb", xPathEncoding::Ansi));
    EXPECT_FALSE(platform.openFile(dir.file("missing.txt"), "rb", xPathEncoding::Ansi));

    std::error_code error;
    std::filesystem::create_symlink(file, dir.file("link.txt"), error);
    // Making links can need a privilege on Windows. The skip leaves the test here, after the
    // checks on plain files and folders have run.
    if (error) GTEST_SKIP() << "no symbolic links here";
    opened = platform.openFile(dir.file("link.txt"), "rb", xPathEncoding::Ansi);
    EXPECT_TRUE(opened);
    if (opened) std::fclose(opened);
}

// Only a file reached at its own path is plain: a link to a file elsewhere,
// a folder and a missing file are not.
TEST(PlatformIsPlainFile, OnlyTheFileItselfNotALinkToOne) {
    testsupport::TempDir dir;
    xPlatform& platform = defaultPlatform();
    std::filesystem::create_directory(dir.file("elsewhere"));
    std::filesystem::create_directory(dir.file("folder.txt"));
    std::ofstream(dir.file("a.txt"), std::ios::binary) << "abc";
    std::ofstream(dir.file("elsewhere/b.txt"), std::ios::binary) << "other";
    std::error_code error;
    std::filesystem::create_symlink(dir.file("elsewhere/b.txt"), dir.file("b.txt"), error);
    const bool links = !error;
    const struct {
        const char* name;
        bool plain;
    } cases[] = {
        {"a.txt", true},
        {"folder.txt", false},
        {"missing.txt", false},
        {"b.txt", false},  // a link to a file of the same name elsewhere
    };
    for (const auto& c : cases) {
        if (!links && std::string(c.name) == "b.txt") continue;
        EXPECT_EQ(platform.isPlainFile(dir.file(c.name), xPathEncoding::Ansi), c.plain) << c.name;
    }
    if (!links) GTEST_SKIP() << "no symbolic links here";
}

// The lock file goes with its claim: at a link it would take the file the
// link names. A link is refused, not busy, and the file it names stays.
TEST(PlatformLockFile, ALinkIsRefusedAndTheFileItNamesStays) {
    testsupport::TempDir dir;
    xPlatform& platform = defaultPlatform();
    const std::string notes = dir.file("notes.txt"), path = dir.file("install.lock");
    std::ofstream(notes, std::ios::binary) << "notes";
    std::error_code error;
    std::filesystem::create_symlink(notes, path, error);
    if (error) GTEST_SKIP() << "no symbolic links here";
    bool busy = true;
    EXPECT_FALSE(platform.lockFile(path, xPathEncoding::Ansi, 0, &busy));
    EXPECT_FALSE(busy);
    EXPECT_EQ(testsupport::contentOf(notes), "notes");
    EXPECT_TRUE(std::filesystem::is_symlink(path));
}

using testsupport::contentOf;

// The link-free root of the running system's platform for one test.
struct LinkFreeRoot {
    LinkFreeRoot(const std::string& root) { defaultPlatform().setLinkFreeRoot(root, xPathEncoding::Ansi); }
    ~LinkFreeRoot() { defaultPlatform().setLinkFreeRoot("", xPathEncoding::Ansi); }
};

// Below the root, a folder that is a link to another outside it and a file
// that is a link to a file there: nothing is deleted, made, written, locked
// or moved through either, each refusal tells a link, and the files
// outside stay as they were. A link at the place a file moves to is
// replaced itself, and a root that is itself a link is the player's.
TEST(PlatformLinkFreeRoot, NothingBelowTheRootIsReachedThroughALink) {
    testsupport::TempDir dir;
    xPlatform& platform = defaultPlatform();
    std::filesystem::create_directories(dir.file("install"));
    std::filesystem::create_directories(dir.file("outside"));
    const std::string install = dir.file("install"), victim = dir.file("outside") + "/x.txt";
    auto in = [&](const std::string& name) { return install + "/" + name; };
    std::ofstream(victim, std::ios::binary) << "outside";
    std::ofstream(in("plain.txt"), std::ios::binary) << "plain";
    std::error_code error;
    std::filesystem::create_directory_symlink(dir.file("outside"), in("folder"), error);
    if (!error) std::filesystem::create_symlink(victim, in("file.lnk"), error);
    if (!error) std::filesystem::create_directory_symlink(install, dir.file("alias"), error);
    if (error) GTEST_SKIP() << "no symbolic links here";
    const LinkFreeRoot root(install);
    const std::string through = in("folder") + "/x.txt";
    const struct {
        const char* name;
        std::function<bool()> act;
    } refused[] = {
        {"delete below a folder link", [&] { return platform.deleteFile(through, xPathEncoding::Ansi); }},
        {"delete a file link", [&] { return platform.deleteFile(in("file.lnk"), xPathEncoding::Ansi); }},
        {"make new below it", [&] { return bool(platform.createNewFile(in("folder") + "/new.txt", xPathEncoding::Ansi)); }},
        {"replace below it", [&] { return platform.replaceFile(in("plain.txt"), through, xPathEncoding::Ansi); }},
        {"move from below it", [&] { return platform.renameFile(through, in("moved.txt"), xPathEncoding::Ansi); }},
        {"move a file link", [&] { return platform.renameFile(in("file.lnk"), in("moved.txt"), xPathEncoding::Ansi); }},
        {"lock below it", [&] { return bool(platform.lockFile(in("folder") + "/x.lock", xPathEncoding::Ansi, 0)); }},
        {"write below it", [&] {
             std::FILE* file = platform.openFile(through, "wb", xPathEncoding::Ansi);
             if (file) std::fclose(file);
             return file != nullptr;
         }},
        {"write a file link", [&] {
             std::FILE* file = platform.openFile(in("file.lnk"), "wb", xPathEncoding::Ansi);
             if (file) std::fclose(file);
             return file != nullptr;
         }},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.act());
        EXPECT_TRUE(platform.lastSystemError().link);
    }
    EXPECT_EQ(contentOf(victim), "outside");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("outside")), {}), 1);
    EXPECT_TRUE(platform.reachedThroughLink(in("folder") + "/missing/deeper", xPathEncoding::Ansi));
    EXPECT_TRUE(platform.reachedThroughLink(in("file.lnk"), xPathEncoding::Ansi));
    EXPECT_FALSE(platform.reachedThroughLink(in("plain.txt"), xPathEncoding::Ansi));
    EXPECT_FALSE(platform.reachedThroughLink(install, xPathEncoding::Ansi));

    // Moved over, a link is replaced; the file it named stays.
    EXPECT_TRUE(platform.replaceFile(in("plain.txt"), in("file.lnk"), xPathEncoding::Ansi));
    EXPECT_FALSE(std::filesystem::is_symlink(in("file.lnk")));
    EXPECT_EQ(contentOf(in("file.lnk")), "plain");
    EXPECT_EQ(contentOf(victim), "outside");
    // A root reached through a link of the player's is used as it is.
    const LinkFreeRoot alias(dir.file("alias"));
    EXPECT_TRUE(platform.deleteFile(dir.file("alias") + "/file.lnk", xPathEncoding::Ansi));
    EXPECT_FALSE(std::filesystem::exists(in("file.lnk")));
}

// "wbx" makes a file and opens nothing that is there: a file, or a link
// whether or not its file exists.
TEST(PlatformOpenFile, MadeNewOpensNothingThatIsThere) {
    testsupport::TempDir dir;
    xPlatform& platform = defaultPlatform();
    std::ofstream(dir.file("there.txt"), std::ios::binary) << "there";
    std::FILE* made = platform.openFile(dir.file("new.txt"), "wbx", xPathEncoding::Ansi);
    ASSERT_TRUE(made);
    EXPECT_EQ(std::fwrite("abc", 1, 3, made), 3u);
    std::fclose(made);
    EXPECT_EQ(std::filesystem::file_size(dir.file("new.txt")), 3u);
    EXPECT_FALSE(platform.openFile(dir.file("there.txt"), "wbx", xPathEncoding::Ansi));
    EXPECT_EQ(std::filesystem::file_size(dir.file("there.txt")), 5u);

    std::error_code error;
    std::filesystem::create_symlink(dir.file("missing.txt"), dir.file("link.txt"), error);
    if (error) GTEST_SKIP() << "no symbolic links here";
    EXPECT_FALSE(platform.openFile(dir.file("link.txt"), "wbx", xPathEncoding::Ansi));
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing.txt")));
}

// Plain files only, the ending compared without regard to case; a folder
// or a link named like a match is never listed.
TEST(PlatformFileNamesEndingWith, PlainFilesWhoseNamesEndWithTheSuffix) {
    testsupport::TempDir dir;
    xPlatform& platform = defaultPlatform();
    // Three names match. ".part" is the suffix and nothing else, which is enough; "part" lacks the
    // dot, and the other two carry the suffix before their end.
    for (const char* name : {"a.dll.1-2.part", "B.DLL.3-4.PART", ".part", "c.part.txt", "d.parts", "part"})
        std::ofstream(dir.file(name), std::ios::binary) << name;
    std::filesystem::create_directory(dir.file("e.part"));
    // A match inside the folder e.part would turn up in the result if the listing went into
    // subfolders.
    std::ofstream(dir.file("e.part") + "/inside.part", std::ios::binary) << "inside";
    std::error_code error;
    // The error is ignored: without links the expected names are the same, and only the check that
    // links are left out falls away.
    std::filesystem::create_symlink(dir.file("a.dll.1-2.part"), dir.file("f.part"), error);
    std::filesystem::create_directory_symlink(dir.file("e.part"), dir.file("g.part"), error);

    std::vector<std::string> names = platform.fileNamesEndingWith(dir.path().string(), ".part", xPathEncoding::Ansi);
    std::sort(names.begin(), names.end());
    // In byte order, as std::sort leaves them: the dot comes before capitals, and capitals before
    // small letters.
    const std::vector<std::string> expected = {".part", "B.DLL.3-4.PART", "a.dll.1-2.part"};
    EXPECT_EQ(names, expected);

    // With a separator at the end, and with no suffix: every plain file.
    names = platform.fileNamesEndingWith(dir.path().string() + "/", "", xPathEncoding::Ansi);
    // The three matches plus c.part.txt, d.parts and part make 6. The folder and the links are not
    // counted, even without a suffix to filter by.
    EXPECT_EQ(names.size(), expected.size() + 3);
    EXPECT_TRUE(platform.fileNamesEndingWith(dir.file("missing"), ".part", xPathEncoding::Ansi).empty());
    EXPECT_TRUE(platform.fileNamesEndingWith(dir.file("c.part.txt"), "", xPathEncoding::Ansi).empty());
}

TEST(PlatformLastSystemError, TellsTheCodeAndTextOfTheFailedCall) {
    testsupport::TempDir dir;
    xPlatform& platform = defaultPlatform();
    EXPECT_FALSE(platform.deleteFile(dir.file("missing.txt"), xPathEncoding::Ansi));
    // Taken straight after the failed delete, before another system call can put its own error in
    // place.
    const xSystemError error = platform.lastSystemError();
    // ERROR_FILE_NOT_FOUND and ENOENT alike.
    EXPECT_EQ(error.code, 2u);
    EXPECT_FALSE(error.text.empty());
    // Windows ends its message texts with a line break, which has to be cut off.
    EXPECT_EQ(error.text.find_first_of("\r\n"), std::string::npos);
    EXPECT_FALSE(error.diskFull);
    // Asking again gives the same answer.
    EXPECT_EQ(platform.lastSystemError().code, 2u);
}

TEST(PlatformLocalTime, IsADateAndTimeOfDay) {
    const xLocalTime now = defaultPlatform().localTime();
    // A full year, not a count from 1900 as in the C library's tm.
    EXPECT_GE(now.year, 2024u);
    EXPECT_TRUE(now.month >= 1 && now.month <= 12);
    EXPECT_TRUE(now.day >= 1 && now.day <= 31);
    EXPECT_LE(now.hour, 23u);
    EXPECT_LE(now.minute, 59u);
    // 60 leaves room for a leap second.
    EXPECT_LE(now.second, 60u);
}


TEST(ProgressWindowTiming, ShowsOnlyWhatWillBeSeenLongEnough) {
    struct Case {
        uint64_t sinceOpened, sinceBegun, total, written;
        bool shown;
        const char* why;
    };
    // The time to go is the time so far scaled by what is left. After 500 ms, 250 of 1000 written
    // leaves 750 * 500 / 250 = 1500 ms, which is shown; 251 leaves 749 * 500 / 251, about 1492 ms,
    // which is not. With a total of 2^62, multiplying by 500 first would run past 64 bits.
    const uint64_t delay = 500;
    const Case cases[] = {
        {499, 499, 1000, 1, false, "before the delay, however slow"},
        {500, 500, 1000, 0, true, "nothing written to judge by"},
        {500, 500, 1000, 200, true, "2 s to go at this pace"},
        {500, 500, 1000, 250, true, "1.5 s to go"},
        {500, 500, 1000, 251, false, "just under 1.5 s to go"},
        {1000, 900, 1000, 1000, false, "all written: moving and flushing"},
        {1999, 1999, 1000, 999, false, "about to end"},
        {2000, 2000, 1000, 1000, true, "on for 2 s: shown whatever is left"},
        {500, 500, uint64_t(1) << 62, uint64_t(1) << 20, true, "huge totals do not overflow"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(progressWindowWorthShowing(c.sinceOpened, c.sinceBegun, delay, c.total, c.written), c.shown)
            << c.why;
}

}  // namespace
