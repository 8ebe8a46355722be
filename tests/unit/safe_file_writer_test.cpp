/*
 * Checks that replacing a file leaves either the old bytes or the new ones, on a fake platform
 * that can refuse a chosen call, hold a file or run out of space. A writer goes through begin(),
 * write() and commit(), or through prepare() and replace() in place of commit(); the new bytes
 * gather in a temporary file beside the target and are moved over it at the end.
 * replaceFileSafely() does the whole sequence in one call. The tests then look at the target's
 * content, the files left in its folder, the reported failure and the time slept, including the
 * route where a target in use is first renamed aside.
 */
#include "core/safe_file_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fake_platform.h"

namespace {

using testsupport::FakePlatform;
using Call = FakePlatform::Call;

// Declared at namespace scope because the lambdas in the tables convert to plain function pointers
// and so cannot capture anything.
const std::string kTarget = "C:\\Game\\bin\\a.dll";

// Each case makes one step of the replace fail. The temporary file's path begins with the target's
// path, so a failure planted for kTarget is also met by the calls made on the temporary file.
TEST(SafeFileWriter, TargetHoldsOldOrNewBytesAndNoTemporaryFileStays) {
    const struct {
        const char* name;
        bool existing;  // the target holds "old" before
        void (*arrange)(FakePlatform&);
        xFailureKind failure;
    } cases[] = {
        {"new file in a missing folder", false, [](FakePlatform&) {}, xFailureKind::None},
        {"existing file", true, [](FakePlatform&) {}, xFailureKind::None},
        {"read-only target", true, [](FakePlatform& p) { p.setReadOnly(kTarget); }, xFailureKind::ReadOnlyTarget},
        {"target is a folder", false,
         [](FakePlatform& p) {
             // A folder planted at the target's own path. It is not listed as a file, so this case
             // expects an empty listing afterwards.
             bool ok = false;
             p.makeDirectories(p.nativePath(kTarget, xPathEncoding::Gbk, ok));
         },
         xFailureKind::FolderTarget},
        {"folder cannot be made", false, [](FakePlatform& p) { p.failOn(Call::MakeFolder, "C:\\Game\\bin"); },
         xFailureKind::NoFolder},
        {"temporary file cannot be made", true, [](FakePlatform& p) { p.failOn(Call::CreateFile, kTarget); },
         xFailureKind::NoTemporaryFile},
        {"write fails", true, [](FakePlatform& p) { p.failOn(Call::Write, kTarget); }, xFailureKind::Write},
        {"disk full", true, [](FakePlatform& p) { p.diskSpace = 2; }, xFailureKind::Write},
        {"length unknown", true, [](FakePlatform& p) { p.failOn(Call::Size, kTarget); }, xFailureKind::Size},
        {"flush fails", true, [](FakePlatform& p) { p.failOn(Call::Sync, kTarget); }, xFailureKind::Flush},
        {"close fails", true, [](FakePlatform& p) { p.failOn(Call::Close, kTarget); }, xFailureKind::Close},
        {"target in use", true, [](FakePlatform& p) { p.failOn(Call::Replace, kTarget); },
         xFailureKind::Replace},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        if (c.existing) platform.putFile(kTarget, "old");
        c.arrange(platform);
        // Starts as a real failure kind, so a successful call passes only if it sets the result
        // back to None.
        xFailure failure = failureOf(xFailureKind::Close);
        const bool written = replaceFileSafely(kTarget, "new bytes", 9, xPathEncoding::Gbk, platform, &failure);
        EXPECT_EQ(written, c.failure == xFailureKind::None);
        EXPECT_EQ(failure.what, c.failure);
        EXPECT_EQ(failure.path, written ? "" : kTarget);
        // A marker that no case writes. It must still be there after reading a target that does
        // not exist, which tells a missing file from an empty one.
        std::string content = "(none)";
        platform.readFile(kTarget, content);
        EXPECT_EQ(content, written ? "new bytes" : c.existing ? "old" : "(none)");
        const std::vector<std::string> expected = {"a.dll"};
        // The temporary file must be gone after a success and after every failure. Only a.dll may
        // remain, and only if it was there before or has been written.
        EXPECT_EQ(platform.filesUnder("C:\\Game\\bin"), written || c.existing ? expected : std::vector<std::string>());
    }
}

// A refused replace is tried again after pauses of 50, 100, 200, 400 and 800 milliseconds. Three
// holds use up the first three tries, so the fourth succeeds after 350 milliseconds; a hundred
// holds outlast all six tries and the old bytes stay.
TEST(SafeFileWriter, APassingHoldOnTheTargetIsWaitedOutBriefly) {
    const struct {
        const char* name;
        unsigned holds;  // replaces refused as by another program's passing hold
        bool readOnly;
        bool written;
        uint64_t slept;
    } cases[] = {
        {"held for three tries", 3, false, true, 50 + 100 + 200},
        {"held for good", 100, false, false, 50 + 100 + 200 + 400 + 800},
        {"read-only is never retried", 100, true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        platform.putFile(kTarget, "old");
        platform.holdBriefly(kTarget, c.holds);
        // The hold is planted as well, so a slept total of 0 shows that the read-only check
        // settles the matter before any waiting.
        if (c.readOnly) platform.setReadOnly(kTarget);
        EXPECT_EQ(replaceFileSafely(kTarget, "new", 3, xPathEncoding::Gbk, platform), c.written);
        EXPECT_EQ(platform.slept, c.slept);
        std::string content;
        ASSERT_TRUE(platform.readFile(kTarget, content));
        EXPECT_EQ(content, c.written ? "new" : "old");
    }
    // A replace that fails for good otherwise is not tried again.
    FakePlatform platform;
    // Access denied is not a passing hold, so it must not cost the caller 1550 milliseconds of
    // pauses.
    platform.failOn(Call::Replace, kTarget);
    EXPECT_FALSE(replaceFileSafely(kTarget, "new", 3, xPathEncoding::Gbk, platform));
    EXPECT_EQ(platform.slept, 0u);
}

// The failure keeps the system's error code and text from the step that failed. Only a sharing
// violation counts as in use: a replace refused with access denied has the same failure kind, but
// inUse() stays false.
TEST(SafeFileWriter, KeepsWhatTheSystemSaidAboutTheFailure) {
    const struct {
        const char* name;
        void (*arrange)(FakePlatform&);
        xFailureKind failure;
        uint32_t code;
        bool diskFull;
        bool inUse;
    } cases[] = {
        {"write fails", [](FakePlatform& p) { p.failOn(Call::Write, kTarget); }, xFailureKind::Write,
         FakePlatform::kAccessDenied, false, false},
        {"disk full", [](FakePlatform& p) { p.diskSpace = 2; }, xFailureKind::Write, FakePlatform::kDiskFull,
         true, false},
        {"no temporary file", [](FakePlatform& p) { p.failOn(Call::CreateFile, kTarget, 80); },
         xFailureKind::NoTemporaryFile, 80, false, false},
        {"flush fails", [](FakePlatform& p) { p.failOn(Call::Sync, kTarget, 1117); }, xFailureKind::Flush,
         1117, false, false},
        {"held for good", [](FakePlatform& p) { p.holdBriefly(kTarget, 100); }, xFailureKind::Replace,
         FakePlatform::kSharingViolation, false, true},
        {"replace refused", [](FakePlatform& p) { p.failOn(Call::Replace, kTarget); }, xFailureKind::Replace,
         FakePlatform::kAccessDenied, false, false},
        {"length unknown", [](FakePlatform& p) { p.failOn(Call::Size, kTarget); }, xFailureKind::Size,
         FakePlatform::kAccessDenied, false, false},
        // Found by the writer's own check: the system said nothing.
        {"read-only", [](FakePlatform& p) { p.setReadOnly(kTarget); }, xFailureKind::ReadOnlyTarget, 0, false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        platform.putFile(kTarget, "old");
        c.arrange(platform);
        // An earlier failure of another file must not show through.
        platform.failOn(Call::Delete, "C:\\Game\\other", 999);
        platform.deleteFile("C:\\Game\\other", xPathEncoding::Gbk);
        xSafeFileWriter writer(kTarget, xPathEncoding::Gbk, platform);
        // The chain stops at the first step that fails, so one expression serves the cases that
        // fail in begin(), in write() and in commit().
        EXPECT_FALSE(writer.begin() && writer.write("new bytes", 9) && writer.commit());
        EXPECT_EQ(writer.failure().what, c.failure);
        EXPECT_EQ(writer.inUse(), c.inUse);
        EXPECT_EQ(writer.failure().system.diskFull, c.diskFull);
        EXPECT_EQ(writer.failure().system.code, c.code);
        EXPECT_EQ(writer.failure().system.text, c.code ? FakePlatform::errorText(c.code) : "");
    }
}

// The files in the target's folder other than the target, by their endings
// after it: ".<id>.part", ".<id>.inuse".
std::vector<std::string> besideTarget(const FakePlatform& platform, const std::string& folder,
                                      const std::string& name) {
    std::vector<std::string> endings;
    for (const std::string& file : platform.filesUnder(folder)) {
        // Compares with the name and a dot, so that a.dll does not also match a file such as
        // a.dllx.
        if (file == name || file.compare(0, name.size() + 1, name + ".") != 0) continue;
        const std::string::size_type suffix = file.find_last_of('.');
        // Keeps the last ending only, because the id before it differs from file to file:
        // a.dll.1234-5.inuse gives ".inuse".
        endings.push_back(file.substr(suffix));
    }
    return endings;
}

// A target that stays in use through all the pauses is renamed to an .inuse name and the new file
// moved into its place. What then becomes of the old file depends on the holder: a loaded image
// stays under the new name, a file opened with delete sharing can be deleted at once, and a holder
// that refuses renaming keeps the target as it was.
TEST(SafeFileWriter, ATargetInUseIsMovedAsideAndReplacedWhenItsHolderAllowsRenaming) {
    // The running program's own file. Its hold cannot pass while the program runs, so the writer
    // goes without pauses here, and the slept total is 0 whether the rename works or not.
    const std::string kOwn = "C:\\Game\\launcher.exe";
    const struct {
        const char* name;
        std::string target;
        void (*arrange)(FakePlatform&, const std::string&);
        bool written;
        bool ownProgram;
        bool inUse;                  // kept: another program holds it
        std::vector<std::string> beside;  // left beside the target
        uint64_t slept;
    } cases[] = {
        {"a library another program has loaded: the old image stays held under its new name", kTarget,
         [](FakePlatform& p, const std::string& t) { p.holdAsImage(t); }, true, false, false, {".inuse"},
         50 + 100 + 200 + 400 + 800},
        {"this process's own executable, at once", kOwn,
         [](FakePlatform& p, const std::string& t) { p.holdAsImage(t); }, true, true, false, {".inuse"}, 0},
        {"a file open with delete sharing: the old file is deleted at once", kTarget,
         [](FakePlatform& p, const std::string& t) { p.holdSharingDelete(t); }, true, false, false, {},
         50 + 100 + 200 + 400 + 800},
        {"a holder that allows no renaming: kept", kTarget,
         [](FakePlatform& p, const std::string& t) { p.holdBriefly(t, 100); }, false, false, true, {},
         50 + 100 + 200 + 400 + 800},
        {"this process's own executable that cannot be renamed: kept, without pauses", kOwn,
         [](FakePlatform& p, const std::string& t) { p.holdBriefly(t, 100); }, false, true, false, {}, 0},
        {"the new file cannot be moved in: the old one is moved back", kTarget,
         [](FakePlatform& p, const std::string& t) {
             p.holdAsImage(t);
             // Refuses only the move into the target. The move back is a rename, which this leaves
             // alone, so the old bytes return to their place and no .inuse file stays.
             p.failOn(Call::Replace, t);
         },
         false, false, false, {}, 50 + 100 + 200 + 400 + 800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        platform.putFile(c.target, "old");
        c.arrange(platform, c.target);
        const std::string folder = c.target.substr(0, c.target.find_last_of('\\'));
        // Skips the backslash after the folder: "C:\Game\bin\a.dll" gives the folder "C:\Game\bin"
        // and the name "a.dll".
        const std::string name = c.target.substr(folder.size() + 1);
        xSafeFileWriter writer(c.target, xPathEncoding::Gbk, platform);
        EXPECT_EQ(writer.begin() && writer.write("new", 3) && writer.commit(), c.written);
        // Equal to the written flag because every case here holds its target, so a write can only
        // succeed by way of the move aside.
        EXPECT_EQ(writer.replacedInUse(), c.written);
        EXPECT_EQ(writer.targetIsOwnProgram(), c.ownProgram);
        // False for the launcher's own file even when it is kept, since the holder is this process
        // and not another program.
        EXPECT_EQ(writer.inUse(), c.inUse);
        EXPECT_EQ(platform.slept, c.slept);
        EXPECT_EQ(platform.contentOf(c.target), c.written ? "new" : "old");
        EXPECT_EQ(besideTarget(platform, folder, name), c.beside);
        if (c.beside.empty()) {
            EXPECT_EQ(writer.setAsideLeft(), "");
        } else {
            // The holder's old bytes, under the id of the temporary file that took their place.
            ASSERT_NE(writer.setAsideLeft(), "");
            // The six extra characters are ".1234-": a dot, the fake process id and a dash. The
            // number after them varies with the files made so far and is not compared.
            EXPECT_EQ(writer.setAsideLeft().compare(0, c.target.size() + 6, c.target + ".1234-"), 0)
                << writer.setAsideLeft();
            EXPECT_EQ(platform.contentOf(writer.setAsideLeft()), "old");
        }
    }
}

TEST(SafeFileWriter, AnInUseReplaceIsTwoMovesWithNothingBetweenThem) {
    FakePlatform platform;
    platform.putFile(kTarget, "old");
    platform.holdSharingDelete(kTarget);
    xSafeFileWriter writer(kTarget, xPathEncoding::Gbk, platform);
    ASSERT_TRUE(writer.begin() && writer.write("new", 3) && writer.prepare());
    // Taken after prepare(), so the operations counted from here belong to replace() alone.
    const std::size_t before = platform.operations.size();
    ASSERT_TRUE(writer.replace());
    std::vector<std::pair<Call, std::string>> moves;
    for (std::size_t i = before; i < platform.operations.size(); ++i)
        moves.emplace_back(platform.operations[i].call, platform.operations[i].path);
    // The order matters: the old file is deleted only once the new one is in place, so a failure
    // between the two moves still leaves the old bytes to put back. The target's name is missing
    // only between the first move and the second.
    ASSERT_EQ(moves.size(), 3u);
    EXPECT_EQ(moves[0].first, Call::Rename);
    EXPECT_EQ(moves[1], std::make_pair(Call::Replace, kTarget));
    EXPECT_EQ(moves[2], std::make_pair(Call::Delete, moves[0].second));
    // The set-aside name is the temporary file's with the other ending.
    const std::string& aside = moves[0].second;
    EXPECT_EQ(aside.substr(aside.size() - 6), ".inuse");
    EXPECT_EQ(aside.compare(0, kTarget.size() + 1, kTarget + "."), 0) << aside;
}

TEST(SafeFileWriter, AnOldFileThatCannotBeMovedBackIsTheOneLeftBehind) {
    // Moved aside, then neither the new file nor the old one can be moved
    // in: the target is missing, its old bytes lie under the set-aside name
    // that the writer tells.
    FakePlatform platform;
    platform.putFile(kTarget, "old");
    platform.holdSharingDelete(kTarget);
    platform.failOn(Call::Replace, kTarget);
    // Matched against the path that is moved. The move aside starts from the target itself and
    // passes; the move back starts from the target's name with a dot and more after it, and is
    // refused.
    platform.failOn(Call::Rename, kTarget + ".");
    xSafeFileWriter writer(kTarget, xPathEncoding::Gbk, platform);
    EXPECT_FALSE(writer.begin() && writer.write("new", 3) && writer.commit());
    EXPECT_EQ(writer.failure().what, xFailureKind::Replace);
    EXPECT_FALSE(platform.exists(kTarget));
    ASSERT_NE(writer.setAsideLeft(), "");
    EXPECT_EQ(platform.contentOf(writer.setAsideLeft()), "old");
    // The temporary file is gone: the next start puts the old file back.
    EXPECT_EQ(besideTarget(platform, "C:\\Game\\bin", "a.dll"), std::vector<std::string>{".inuse"});
}

// A link at a target in use is never moved aside (under Wine the move
// would take the file it names), nor deleted through: the target is kept.
TEST(SafeFileWriter, ALinkInUseIsNeitherMovedAsideNorDeletedThrough) {
    FakePlatform platform;
    platform.putFile("C:\\outside\\victim.txt", "keep");
    // Creating a symbolic link can be refused by the host system, in which case there is nothing
    // to test.
    if (!platform.plantLink(kTarget, "C:\\outside\\victim.txt")) GTEST_SKIP() << "no symbolic links here";
    platform.holdSharingDelete(kTarget);
    xSafeFileWriter writer(kTarget, xPathEncoding::Gbk, platform);
    EXPECT_FALSE(writer.begin() && writer.write("new", 3) && writer.commit());
    EXPECT_EQ(writer.failure().what, xFailureKind::Replace);
    EXPECT_FALSE(writer.replacedInUse());
    EXPECT_EQ(writer.setAsideLeft(), "");
    EXPECT_EQ(platform.contentOf("C:\\outside\\victim.txt"), "keep");
    // Looks at the link itself and does not follow it, so it shows that the link was not swapped
    // for a plain file.
    EXPECT_TRUE(std::filesystem::is_symlink(platform.hostPath(kTarget)));
    EXPECT_EQ(besideTarget(platform, "C:\\Game\\bin", "a.dll"), std::vector<std::string>{});
}

// prepare() closes the temporary file while the target still has its old bytes; replace() alone
// changes the target. Writes can therefore be prepared first and moved in later without keeping
// files open in between.
TEST(SafeFileWriter, APreparedWriteHoldsNoFileAndLeavesTheTargetUntilReplaced) {
    FakePlatform platform;
    platform.putFile(kTarget, "old");
    xSafeFileWriter writer(kTarget, xPathEncoding::Gbk, platform);
    ASSERT_TRUE(writer.begin() && writer.write("new", 3));
    EXPECT_EQ(platform.openWritableFiles, 1u);
    ASSERT_TRUE(writer.prepare());
    EXPECT_EQ(platform.openWritableFiles, 0u);
    EXPECT_EQ(platform.contentOf(kTarget), "old");
    ASSERT_TRUE(writer.replace());
    EXPECT_EQ(platform.contentOf(kTarget), "new");
    EXPECT_EQ(platform.filesUnder("C:\\Game\\bin"), std::vector<std::string>{"a.dll"});
}

TEST(SafeFileWriter, StreamsInPiecesAndAnAbandonedWriteLeavesTheTargetAlone) {
    FakePlatform platform;
    platform.putFile(kTarget, "old");
    {
        // Goes out of scope without a commit: its destructor has to remove the temporary file and
        // leave the target alone. Inside the block the folder holds two files, the target and the
        // temporary one.
        xSafeFileWriter writer(kTarget, xPathEncoding::Gbk, platform);
        ASSERT_TRUE(writer.begin());
        ASSERT_TRUE(writer.write("half", 4));
        EXPECT_EQ(platform.filesUnder("C:\\Game\\bin").size(), 2u);
    }
    std::string content;
    ASSERT_TRUE(platform.readFile(kTarget, content));
    EXPECT_EQ(content, "old");
    EXPECT_EQ(platform.filesUnder("C:\\Game\\bin"), std::vector<std::string>{"a.dll"});

    xSafeFileWriter writer(kTarget, xPathEncoding::Gbk, platform);
    ASSERT_TRUE(writer.begin());
    // An empty piece is a success that adds nothing, so the total is 4 + 0 + 3 = 7 bytes.
    ASSERT_TRUE(writer.write("one ", 4) && writer.write("", 0) && writer.write("two", 3));
    ASSERT_TRUE(writer.commit());
    EXPECT_EQ(writer.bytesWritten(), 7u);
    ASSERT_TRUE(platform.readFile(kTarget, content));
    EXPECT_EQ(content, "one two");
}

// Both writers belong to one process and are open together, so the process id alone would not keep
// their temporary names apart. Each commit moves in its own complete file, and the later commit
// decides the content.
TEST(SafeFileWriter, TwoWritersOfOneTargetUseTwoTemporaryFiles) {
    FakePlatform platform;
    xSafeFileWriter first(kTarget, xPathEncoding::Gbk, platform), second(kTarget, xPathEncoding::Gbk, platform);
    ASSERT_TRUE(first.begin() && second.begin());
    ASSERT_TRUE(first.write("first", 5) && second.write("second", 6));
    ASSERT_TRUE(second.commit());
    ASSERT_TRUE(first.commit());
    std::string content;
    ASSERT_TRUE(platform.readFile(kTarget, content));
    EXPECT_EQ(content, "first");
}

// The replace acts on the name and not on the file the link points to: afterwards the target is a
// plain file with the new bytes, and the file outside the folder is unchanged.
TEST(SafeFileWriter, ALinkAtTheTargetIsReplacedNotWrittenThrough) {
    FakePlatform platform;
    platform.putFile("C:\\outside\\victim.txt", "keep");
    if (!platform.plantLink(kTarget, "C:\\outside\\victim.txt")) GTEST_SKIP() << "no symbolic links here";
    ASSERT_TRUE(replaceFileSafely(kTarget, "new", 3, xPathEncoding::Gbk, platform));
    std::string content;
    ASSERT_TRUE(platform.readFile("C:\\outside\\victim.txt", content));
    EXPECT_EQ(content, "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(platform.hostPath(kTarget)));
    ASSERT_TRUE(platform.readFile(kTarget, content));
    EXPECT_EQ(content, "new");
}

}  // namespace
