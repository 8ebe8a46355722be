/*
 * Runs the launcher's staged update against a fake Windows file system and checks both the files
 * that remain and the order of what was done. Each test stages destinations, the packages beside
 * them and the list bin\preUpd.xml, may inject a fault, a hold or a limit, then runs the apply and
 * compares contents, listings, counters and report lines. The small fixtures are platforms
 * themselves, so a test can go on arranging faults on them before it applies. RecordedReport and
 * progressOf turn callbacks into plain strings, which lets whole runs be compared as one vector.
 * Tests of interrupted runs throw out of the fake's operation hook, drop the hook, and apply again
 * on the same files.
 */
#include "app/pre_update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/exception.h"
#include "fake_platform.h"
#include "gbk_samples.h"
#include "zip_test_package.h"

namespace {

using testsupport::FakePlatform;
using Call = FakePlatform::Call;

// Builds the bytes of a package in memory, with the entries in the order given. The result is
// handed to putFile as a file's content, so a test can also keep it and compare it later to show
// that a package was left untouched.
std::string package(const std::vector<std::pair<std::string, std::string>>& entries) {
    ziptest::HandPackage hand;
    for (const auto& [name, data] : entries) hand.entries.emplace_back(name, data);
    return hand.build();
}

// Bytes that do not compress: a package of them is about as long.
std::string noise(std::size_t length, uint32_t seed) {
    // The same length and seed give the same bytes each time, so a test can call this again to get
    // the expected content instead of keeping megabytes of it around.
    std::string bytes(length, '\0');
    // The seed is unsigned, so the multiplication wraps modulo 2^32 by definition. The top byte is
    // taken because the low bits of such a generator repeat after short cycles, and a repeating
    // pattern would compress.
    for (char& c : bytes) c = char((seed = seed * 1103515245u + 12345u) >> 24);
    return bytes;
}

// Writes each destination into the attribute as it stands, with no XML escaping, so callers must
// pass names without &, < or double quotes. Bytes outside ASCII are taken as GBK through the
// declared encoding. An empty vector still gives a flist element, just without file elements.
std::string fileList(const std::vector<std::string>& destinations) {
    std::string list = "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<preUpd><flist>\n";
    for (const std::string& destination : destinations) list += "<file dstPath=\"" + destination + "\"/>\n";
    return list + "</flist></preUpd>\n";
}

// An install with bin\a.dll and bin\b.dll staged from their own packages.
struct TwoStagedFiles : FakePlatform {
    // The entry for a.dll is stored as A.DLL on purpose: tests that see "new a" arrive also show
    // that an entry is matched to its destination without regard to case. Each package lies beside
    // its destination under the same name with the extension zpk.
    TwoStagedFiles() {
        putFile("C:\\Game\\bin\\a.dll", "old a");
        putFile("C:\\Game\\bin\\b.dll", "old b");
        putFile("C:\\Game\\bin\\a.zpk", package({{"A.DLL", "new a"}}));
        putFile("C:\\Game\\bin\\b.zpk", package({{"b.dll", "new b"}}));
        // The list is written as preUpd.xml but shows up as preupd.xml in the expected listings,
        // because the fake gives file names in lower case.
        putFile("C:\\Game\\bin\\preUpd.xml", fileList({"bin\\a.dll", "bin\\b.dll"}));
    }
};

// What the apply reported, one line per event.
struct RecordedReport : PreUpdateReport {
    // Holds the events in the order they were reported. Tests compare the whole vector, so a
    // changed order, an extra event or a missing one fails them just as a wrong text does.
    std::vector<std::string> lines;
    // Leaves no line, so the exact comparisons say nothing about whether or how the list's loading
    // was reported.
    void listLoaded(bool) override {}
    void listDamaged(std::size_t line) override { lines.push_back("damaged from line " + std::to_string(line)); }
    void notRead(const std::string& dstPath) override { lines.push_back("not read " + dstPath); }
    void leftoverRemoved(const std::string& path) override { lines.push_back("removed " + path); }
    void interruptedReplaceRestored(const std::string& dstPath, bool newFile) override {
        // The suffix tells which bytes the missing destination got back: "new" when the cut-off
        // replace was completed, "old" when it was undone.
        lines.push_back("restored " + dstPath + (newFile ? " new" : " old"));
    }
    void setAsideRemoved(const std::string& path) override { lines.push_back("removed old " + path); }
    void passedOver(const std::string& dstPath, PreUpdateSkip why) override {
        // Reasons other than a missing package and a device name come out as "unusable", so a
        // newly added reason would be recorded under that word until it gets a branch here.
        lines.push_back("passed " + dstPath +
                        (why == PreUpdateSkip::NoPackage    ? " no package"
                         : why == PreUpdateSkip::DeviceName ? " device"
                                                            : " unusable"));
    }
    void kept(const std::string& dstPath, const xFailure& why) override {
        // Two kinds of failure add a suffix: the launcher's own program being in use, and a new
        // file that could not be moved in after the old one had been set aside. In the second case
        // the failure's path says where the old bytes are now. Other failures are recorded as a
        // bare "kept".
        lines.push_back("kept " + dstPath + (why.what == xFailureKind::OwnProgramInUse ? " (the launcher)" : "") +
                        (why.what == xFailureKind::NewFileNotMovedIn ? ", old left as " + why.path : ""));
    }
    // The byte count is dropped here. The tests of progress check the numbers of bytes instead.
    void applied(const std::string& dstPath, uint64_t) override { lines.push_back("applied " + dstPath); }
    // An empty setAsideLeft means that the old file is gone already, so a plain "applied in use"
    // line also states that nothing stays behind. Otherwise the line names the file a later run
    // has to delete.
    void appliedInUse(const std::string& dstPath, uint64_t, const PreUpdateInUse& how) override {
        lines.push_back("applied in use " + dstPath + (how.ownProgram ? " by the launcher" : "") +
                        (how.setAsideLeft.empty() ? "" : ", old left as " + how.setAsideLeft));
    }
    void appliedInSmallerGroups() override { lines.push_back("smaller groups"); }
    void packageDone(const std::string& packagePath, PackageFate fate, const xFailure&) override {
        // Fates without a branch of their own end as "left", which covers a package kept because
        // one of its destinations failed.
        lines.push_back((fate == PackageFate::Deleted ? "deleted "
                         : fate == PackageFate::Link  ? "left link "
                         : fate == PackageFate::ThroughLink ? "left through link "
                                                      : "left ") +
                        packagePath);
    }
};

TEST(ApplyPreUpdate, ReplacesEveryDestinationAndDeletesItsPackage) {
    TwoStagedFiles platform;
    applyPreUpdate(platform);
    EXPECT_EQ(platform.contentOf("C:\\Game\\bin\\a.dll"), "new a");
    EXPECT_EQ(platform.contentOf("C:\\Game\\bin\\b.dll"), "new b");
    // The exact listing proves three things at once: both packages are gone, no temporary file
    // stays beside the destinations, and the list itself is not deleted by the apply.
    EXPECT_EQ(platform.filesUnder("C:\\Game\\bin"), (std::vector<std::string>{"a.dll", "b.dll", "preupd.xml"}));
    EXPECT_TRUE(platform.boxes.empty());
}

// A package that is a link is read like any other, but never deleted: the
// delete would take the file the link names, outside the install.
TEST(ApplyPreUpdate, APackageThatIsALinkIsKeptAndTheFileItNamesStays) {
    TwoStagedFiles platform;
    const std::string outside = package({{"a.dll", "new a"}});
    platform.putFile("C:\\Elsewhere\\a.zpk", outside);
    // The fixture has put a regular file under this name, and a link can't be created over an
    // existing one, so that file is removed first through the host's file system.
    std::filesystem::remove(platform.hostNative("C:\\Game\\bin\\a.zpk"));
    // Some hosts don't allow creating symbolic links. The test is then skipped rather than failed,
    // since without the link there is nothing to show.
    if (!platform.plantLink("C:\\Game\\bin\\a.zpk", "C:\\Elsewhere\\a.zpk")) GTEST_SKIP() << "no symbolic links here";
    RecordedReport report;
    PreUpdateOptions options;
    options.report = &report;
    applyPreUpdate(platform, options);
    EXPECT_EQ(platform.contentOf("C:\\Game\\bin\\a.dll"), "new a");
    EXPECT_EQ(platform.contentOf("C:\\Game\\bin\\b.dll"), "new b");
    // Comparing the bytes and not just the existence also catches an apply that would write
    // through the link.
    EXPECT_EQ(platform.contentOf("C:\\Elsewhere\\a.zpk"), outside);
    EXPECT_TRUE(std::filesystem::is_symlink(platform.hostNative("C:\\Game\\bin\\a.zpk")));
    EXPECT_FALSE(platform.exists("C:\\Game\\bin\\b.zpk"));
    EXPECT_NE(std::find(report.lines.begin(), report.lines.end(), "left link bin\\a.zpk"), report.lines.end());
    EXPECT_EQ(std::find(report.lines.begin(), report.lines.end(), "deleted bin\\a.zpk"), report.lines.end());
}

// Each row breaks something that only a.dll depends on: the destination itself, its temporary
// file, or its package. All rows share one set of expectations, because the outcome must not
// depend on the stage at which the failure struck.
TEST(ApplyPreUpdate, AFailedDestinationKeepsItsOldBytesAndItsPackageAndTheOthersGoOn) {
    const struct {
        const char* name;
        void (*arrange)(FakePlatform&);
    } cases[] = {
        {"read-only", [](FakePlatform& p) { p.setReadOnly("C:\\Game\\bin\\a.dll"); }},
        {"in use", [](FakePlatform& p) { p.failOn(Call::Replace, "C:\\Game\\bin\\a.dll"); }},
        {"temporary file cannot be made", [](FakePlatform& p) { p.failOn(Call::CreateFile, "C:\\Game\\bin\\a.dll"); }},
        {"write fails", [](FakePlatform& p) { p.failOn(Call::Write, "C:\\Game\\bin\\a.dll"); }},
        {"flush fails", [](FakePlatform& p) { p.failOn(Call::Sync, "C:\\Game\\bin\\a.dll"); }},
        {"package unreadable", [](FakePlatform& p) { p.failOn(Call::OpenFile, "C:\\Game\\bin\\a.zpk"); }},
        {"package broken", [](FakePlatform& p) { p.putFile("C:\\Game\\bin\\a.zpk", "not a package"); }},
        {"no such entry", [](FakePlatform& p) { p.putFile("C:\\Game\\bin\\a.zpk", package({{"c.dll", "c"}})); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new platform for each row keeps the faults and files of one case out of the next.
        TwoStagedFiles platform;
        c.arrange(platform);
        applyPreUpdate(platform);
        EXPECT_EQ(platform.contentOf("C:\\Game\\bin\\a.dll"), "old a");
        EXPECT_TRUE(platform.exists("C:\\Game\\bin\\a.zpk"));
        EXPECT_EQ(platform.contentOf("C:\\Game\\bin\\b.dll"), "new b");
        EXPECT_FALSE(platform.exists("C:\\Game\\bin\\b.zpk"));
        // The listing holds a.zpk for a later try and no file ending in .part, so a failed write,
        // flush or replace also cleans up the temporary file it had begun.
        EXPECT_EQ(platform.filesUnder("C:\\Game\\bin"),
                  (std::vector<std::string>{"a.dll", "a.zpk", "b.dll", "preupd.xml"}));
    }
}

// bin\a.dll and bin\a.exe share bin\a.zpk; bin\b.dll and bin\c.dll have
// their own. Listed a.dll, b.dll, a.exe, c.dll.
struct SharedAndOwnPackages : FakePlatform {
    // Every content carries its file's name, so bytes delivered to the wrong destination would be
    // noticed, which matters most for the two that share a package.
    SharedAndOwnPackages() {
        for (const char* name : {"a.dll", "a.exe", "b.dll", "c.dll"})
            putFile(std::string("C:\\Game\\bin\\") + name, std::string("old ") + name);
        putFile("C:\\Game\\bin\\a.zpk", package({{"a.dll", "new a.dll"}, {"a.exe", "new a.exe"}}));
        putFile("C:\\Game\\bin\\b.zpk", package({{"b.dll", "new b.dll"}}));
        putFile("C:\\Game\\bin\\c.zpk", package({{"c.dll", "new c.dll"}}));
        // The list puts b.dll between the two destinations of a.zpk. That makes list order differ
        // from package order, and a test can tell which of the two the apply follows.
        putFile("C:\\Game\\bin\\preUpd.xml", fileList({"bin\\a.dll", "bin\\b.dll", "bin\\a.exe", "bin\\c.dll"}));
    }
};

TEST(ApplyPreUpdate, EveryDestinationIsWrittenBeforeAnyIsReplacedAndPackagesGoLast) {
    SharedAndOwnPackages platform;
    applyPreUpdate(platform);
    std::vector<Call> calls;
    std::vector<std::string> replacedOrDeleted;
    for (const FakePlatform::Operation& operation : platform.operations) {
        calls.push_back(operation.call);
        // Creations are checked by number and position alone; paths are compared just for the
        // replaces and deletes that follow them.
        if (operation.call != Call::CreateFile) replacedOrDeleted.push_back(operation.path);
    }
    // Four creations, then four replaces, then three deletes. Writing everything first means that
    // a write failing from a full disk or a broken package shows up before the first destination
    // has changed, and deleting last means that a package is there for as long as a re-run might
    // need it.
    EXPECT_EQ(calls, (std::vector<Call>{Call::CreateFile, Call::CreateFile, Call::CreateFile, Call::CreateFile,
                                        Call::Replace, Call::Replace, Call::Replace, Call::Replace, Call::Delete,
                                        Call::Delete, Call::Delete}));
    // A package's destinations together, packages in the order of their first.
    EXPECT_EQ(replacedOrDeleted,
              (std::vector<std::string>{"C:\\Game\\bin\\a.dll", "C:\\Game\\bin\\a.exe", "C:\\Game\\bin\\b.dll",
                                        "C:\\Game\\bin\\c.dll", "C:\\Game\\bin\\a.zpk", "C:\\Game\\bin\\b.zpk",
                                        "C:\\Game\\bin\\c.zpk"}));
    EXPECT_EQ(platform.filesUnder("C:\\Game\\bin"),
              (std::vector<std::string>{"a.dll", "a.exe", "b.dll", "c.dll", "preupd.xml"}));
}

// A failure costs one destination, not its whole package. With a.exe read-only, a.dll from the
// same a.zpk still becomes new, and a.zpk stays because a.exe still needs it.
TEST(ApplyPreUpdate, AFailureInEitherStepKeepsOnlyThatDestinationOldWithItsPackage) {
    const struct {
        const char* name;
        void (*arrange)(FakePlatform&);
        const char* old;      // the destination that keeps its old content
        const char* package;  // the package that stays
    } cases[] = {
        // Step 1: the new content cannot be written beside the destination.
        {"first destination cannot be written", [](FakePlatform& p) { p.failOn(Call::Write, "C:\\Game\\bin\\a.dll"); },
         "a.dll", "a.zpk"},
        {"shared package's second destination is read-only",
         [](FakePlatform& p) { p.setReadOnly("C:\\Game\\bin\\a.exe"); }, "a.exe", "a.zpk"},
        {"entry missing", [](FakePlatform& p) { p.putFile("C:\\Game\\bin\\b.zpk", package({{"x.dll", "x"}})); },
         "b.dll", "b.zpk"},
        {"last destination's disk space runs out",
         [](FakePlatform& p) { p.failOn(Call::Write, "C:\\Game\\bin\\c.dll", FakePlatform::kDiskFull); }, "c.dll",
         "c.zpk"},
        // Step 2: written, but the move over the destination fails.
        {"first destination cannot be replaced",
         [](FakePlatform& p) { p.failOn(Call::Replace, "C:\\Game\\bin\\a.dll"); }, "a.dll", "a.zpk"},
        {"shared package's second destination held for good",
         [](FakePlatform& p) { p.holdBriefly("C:\\Game\\bin\\a.exe", 100); }, "a.exe", "a.zpk"},
        {"own package's destination cannot be replaced",
         [](FakePlatform& p) { p.failOn(Call::Replace, "C:\\Game\\bin\\b.dll"); }, "b.dll", "b.zpk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SharedAndOwnPackages platform;
        c.arrange(platform);
        // Read after arrange, because the row with the missing entry replaces the package itself.
        // The bytes that must survive the run are those the apply started with.
        const std::string packageBytes = platform.contentOf(std::string("C:\\Game\\bin\\") + c.package);
        applyPreUpdate(platform);
        std::vector<std::string> expected = {"a.dll", "a.exe", "b.dll", "c.dll", c.package, "preupd.xml"};
        // The kept package was appended near the end, while filesUnder gives sorted names, so the
        // expectation has to be sorted before the two can be compared.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(platform.filesUnder("C:\\Game\\bin"), expected);
        for (const char* name : {"a.dll", "a.exe", "b.dll", "c.dll"})
            EXPECT_EQ(platform.contentOf(std::string("C:\\Game\\bin\\") + name),
                      (std::string(name) == c.old ? "old " : "new ") + std::string(name))
                << name;
        EXPECT_EQ(platform.contentOf(std::string("C:\\Game\\bin\\") + c.package), packageBytes);
    }
}

// The launcher stopped dead after each file operation of an apply in turn,
// as a kill or a power cut stops it: before the first replace every
// destination is old; after it each destination is old or new, and a
// package is gone only when all it serves are new. The next run finishes.
TEST(ApplyPreUpdate, StoppedAfterAnyOperationEveryDestinationIsOldUntilTheMovesBegin) {
    // Derived from nothing, so a handler for xException or std::exception does not match it and
    // the throw isn't taken for an ordinary failure of one destination.
    struct Stop {};
    const std::vector<std::string> names = {"a.dll", "b.dll", "a.exe", "c.dll"};
    std::size_t stops = 0, mixes = 0;
    // Has no upper bound: each round stops one operation later than the last, and the first round
    // that runs through without a stop ends the loop. The number of operations is therefore found
    // by running, and checked after the loop.
    for (std::size_t at = 1;; ++at) {
        SCOPED_TRACE(at);
        SharedAndOwnPackages platform;
        bool stopped = false;
        platform.onOperation = [&](const FakePlatform::Operation&) {
            // The count already includes the operation just done, so at == 1 stops after the first
            // one. The flag lets the hook throw just once; a second exception escaping from a
            // destructor during unwinding would end the whole test program.
            if (!stopped && platform.operations.size() == at) {
                stopped = true;
                throw Stop();
            }
        };
        try {
            applyPreUpdate(platform);
        } catch (const Stop&) {
        }
        // The same platform is used for the next run, which must go through undisturbed. The hook
        // also refers to this round's local variables.
        platform.onOperation = nullptr;
        if (!stopped) break;
        ++stops;
        bool moving = false;
        // Tells from the record whether a replace took place. Until then new content in any
        // destination is an error, however far the writing had come.
        for (const FakePlatform::Operation& operation : platform.operations) moving |= operation.call == Call::Replace;
        std::size_t fresh = 0;
        for (const std::string& name : names) {
            const std::string content = platform.contentOf("C:\\Game\\bin\\" + name);
            EXPECT_TRUE(content == "old " + name || (moving && content == "new " + name)) << name << ": " << content;
            fresh += content == "new " + name;
        }
        // Counts the stops that leave an install partly new. With four creations first, the stops
        // after operations 5, 6 and 7 leave one, two and three new files, while the stop after
        // operation 8 leaves all four.
        mixes += fresh > 0 && fresh < names.size();
        // Repeats the fixture's assignment of destinations to packages, so that a package found
        // missing can be checked against the files it was to deliver.
        const std::pair<const char*, std::vector<std::string>> served[] = {
            {"a.zpk", {"a.dll", "a.exe"}}, {"b.zpk", {"b.dll"}}, {"c.zpk", {"c.dll"}}};
        for (const auto& [package, destinations] : served) {
            // A package that still exists demands nothing: its destinations may be old or new, and
            // the next run applies it again either way.
            if (platform.exists(std::string("C:\\Game\\bin\\") + package)) continue;
            for (const std::string& name : destinations)
                EXPECT_EQ(platform.contentOf("C:\\Game\\bin\\" + name), "new " + name) << package << " is gone";
        }

        // The re-run is asked to remove leftovers, since a stop between creation and replace can
        // leave temporary files behind and the listing below allows none.
        applyPreUpdate(platform, [] {
            PreUpdateOptions options;
            options.removeLeftovers = true;
            return options;
        }());
        for (const std::string& name : names) EXPECT_EQ(platform.contentOf("C:\\Game\\bin\\" + name), "new " + name);
        EXPECT_EQ(platform.filesUnder("C:\\Game\\bin"),
                  (std::vector<std::string>{"a.dll", "a.exe", "b.dll", "c.dll", "preupd.xml"}));
    }
    // Four temporary files made, four moves, three packages deleted.
    EXPECT_EQ(stops, 11u);
    // Guards the test itself: if no stop ever fell between two moves, the checks on partly new
    // installs would have passed without having tested anything.
    EXPECT_GT(mixes, 0u);
}

TEST(ApplyPreUpdate, ThousandsOfDestinationsHoldOneFileOpenAtATime) {
    // data\f.0 ... data\f.1999, all from data\f.zpk.
    constexpr int kCount = 2000;
    // The destinations differ only in what follows the last dot, so all of them lead to the same
    // package, data\f.zpk.
    FakePlatform platform;
    ziptest::HandPackage hand;
    std::vector<std::string> listed;
    for (int i = 0; i < kCount; ++i) {
        hand.entries.emplace_back("f." + std::to_string(i), "new " + std::to_string(i));
        listed.push_back("data\\f." + std::to_string(i));
    }
    platform.putFile("C:\\Game\\data\\f.zpk", hand.build());
    platform.putFile("C:\\Game\\bin\\preUpd.xml", fileList(listed));
    applyPreUpdate(platform);
    // A peak of one shows that each temporary file is closed before the next is created. If they
    // stayed open until the replaces, a long list could run into the limit on open files.
    EXPECT_EQ(platform.mostOpenWritableFiles, 1u);
    EXPECT_EQ(platform.filesCreated, std::size_t(kCount));
    EXPECT_EQ(platform.filesUnder("C:\\Game\\data").size(), std::size_t(kCount));
    // Samples instead of reading all: steps of 397 visit files 0, 397, 794, 1191, 1588 and 1985,
    // so both ends of the list are covered.
    for (int i = 0; i < kCount; i += 397)
        EXPECT_EQ(platform.contentOf("C:\\Game\\data\\f." + std::to_string(i)), "new " + std::to_string(i));
    EXPECT_FALSE(platform.exists("C:\\Game\\data\\f.zpk"));
}

// Beside the listed destinations bin\A.Dll, bin\<GBK 0x81 0x41>.dll and
// bin\c.dll (whose package is missing): which files a re-run that holds the
// install lock deletes as leftovers of earlier runs.
TEST(ApplyPreUpdate, LeftoverTemporaryFilesOfListedDestinationsAreRemoved) {
    // The rows pin down the pattern: the destination's full name, a dot, digits, a hyphen, digits,
    // and .part at the very end. Letters compare without regard to case, and both numbers must be
    // there. Anything looser could delete a file that belongs to somebody else.
    const struct {
        const char* path;
        bool removed;
    } cases[] = {
        {"C:\\Game\\bin\\a.dll.1-2.part", true},
        {"C:\\Game\\bin\\a.dll.4294967295-0.part", true},
        {"C:\\Game\\bin\\A.DLL.12-34.PART", true},
        {"C:\\Game\\bin\\a.dll.1234-7.part", true},  // this process's own id
        {"C:\\Game\\bin\\\x81\x41.dll.5-6.part", true},
        {"C:\\Game\\bin\\c.dll.8-9.part", true},
        // Look-alikes.
        {"C:\\Game\\bin\\a.dll.1-2.part.bak", false},
        {"C:\\Game\\bin\\a.dll.1-2.partx", false},
        {"C:\\Game\\bin\\a.dll.1-2.par", false},
        {"C:\\Game\\bin\\a.dll.1-.part", false},
        {"C:\\Game\\bin\\a.dll.-2.part", false},
        {"C:\\Game\\bin\\a.dll.1_2.part", false},
        {"C:\\Game\\bin\\a.dll.x-2.part", false},
        {"C:\\Game\\bin\\a.dll.1-2-3.part", false},
        {"C:\\Game\\bin\\a.dll.1.2.part", false},
        {"C:\\Game\\bin\\a.dll. 1-2.part", false},
        {"C:\\Game\\bin\\a.dll1-2.part", false},
        {"C:\\Game\\bin\\a.dll..1-2.part", false},
        {"C:\\Game\\bin\\xa.dll.1-2.part", false},
        {"C:\\Game\\bin\\b.a.dll.1-2.part", false},
        {"C:\\Game\\bin\\a.dl.1-2.part", false},
        {"C:\\Game\\bin\\.1-2.part", false},
        // A different character whose second byte folds like an ASCII letter.
        {"C:\\Game\\bin\\\x81\x61.dll.1-2.part", false},
        // Not listed, or beside another file of the same name.
        {"C:\\Game\\bin\\d.dll.1-2.part", false},
        {"C:\\Game\\data\\a.dll.1-2.part", false},
    };
    // Both rounds use the same files. Without the lock, a temporary file may belong to another
    // launcher that is writing it at this moment, so none may be touched, however well its name
    // fits.
    for (const bool lockHeld : {true, false}) {
        SCOPED_TRACE(lockHeld ? "lock held" : "lock not held");
        FakePlatform platform;
        platform.putFile("C:\\Game\\bin\\a.zpk", package({{"a.dll", "new a"}}));
        platform.putFile("C:\\Game\\bin\\\x81\x41.zpk", package({{"\x81\x41.dll", "new gbk"}}));
        // c.dll is listed without a package on purpose: its leftover must go although the apply
        // has nothing to write there. What counts for the clean-up is being listed.
        platform.putFile("C:\\Game\\bin\\preUpd.xml", fileList({"bin\\A.Dll", "bin\\\x81\x41.dll", "bin\\c.dll"}));
        for (const auto& c : cases) platform.putFile(c.path, "leftover");
        // A folder and a link named like leftovers are neither deleted nor
        // followed.
        bool ok = false;
        platform.makeDirectories(platform.nativePath("C:\\Game\\bin\\a.dll.3-4.part", xPathEncoding::Gbk, ok));
        // The file inside makes the folder worth losing: a clean-up that deleted folders by name
        // would take this content with it.
        platform.putFile("C:\\Game\\bin\\a.dll.3-4.part\\inside", "inside");
        platform.putFile("C:\\outside\\victim", "victim");
        // The result is kept because hosts without symbolic links still run the rest of the test;
        // just the checks on the link depend on it.
        const bool linked = platform.plantLink("C:\\Game\\bin\\a.dll.5-6.part", "C:\\outside\\victim");

        PreUpdateOptions options;
        options.removeLeftovers = lockHeld;
        applyPreUpdate(platform, options);
        // A file may be missing only if its row says so and the lock was held. All other
        // combinations, including every row of the round without the lock, must find it in place.
        for (const auto& c : cases) EXPECT_EQ(platform.exists(c.path), !(c.removed && lockHeld)) << c.path;
        EXPECT_EQ(platform.contentOf("C:\\Game\\bin\\a.dll.3-4.part\\inside"), "inside");
        if (linked) {
            EXPECT_TRUE(std::filesystem::is_symlink(platform.hostNative("C:\\Game\\bin\\a.dll.5-6.part")));
            EXPECT_EQ(platform.contentOf("C:\\outside\\victim"), "victim");
        }
        // Checked in both rounds: the option decides about the clean-up, not about whether the
        // update itself is applied.
        EXPECT_EQ(platform.contentOf("C:\\Game\\bin\\a.dll"), "new a");
        EXPECT_EQ(platform.contentOf("C:\\Game\\bin\\\x81\x41.dll"), "new gbk");
    }
}

TEST(ApplyPreUpdate, AFolderThatCannotBeListedKeepsItsLeftoversAndTheApplyGoesOn) {
    TwoStagedFiles platform;
    platform.putFile("C:\\Game\\bin\\a.dll.1-2.part", "leftover");
    // Listing the folder is how leftovers are found, so this fault disables the clean-up there. It
    // must not turn into a failure of the destinations in that folder.
    platform.failOn(Call::List, "C:\\Game\\bin");
    PreUpdateOptions options;
    options.removeLeftovers = true;
    applyPreUpdate(platform, options);
    EXPECT_TRUE(platform.exists("C:\\Game\\bin\\a.dll.1-2.part"));
    EXPECT_EQ(platform.contentOf("C:\\Game\\bin\\a.dll"), "new a");
    EXPECT_EQ(platform.contentOf("C:\\Game\\bin\\b.dll"), "new b");
}

TEST(ApplyPreUpdate, ADiskWithRoomForOneNewFileAtATimeTakesTheUpdateInOneRunAndLosesNothing) {
    // Two destinations of one package and one of its own; the disk holds
    // one new file of 9 bytes beside the old ones at a time (diskSpace),
    // or none at all.
    const struct {
        // Each new content, such as "new a.dll", is 9 bytes long, as is the old one. With room for
        // 12, the first temporary file fits and leaves 3, so writing all before replacing any
        // fails. Going file by file works, because each replace gives back the 9 bytes of the old
        // file before the next one is written. With room for 5 not even one fits.
        const char* name;
        int64_t diskSpace;
        bool applied;
        std::vector<std::string> report;
    } cases[] = {
        {"room for one file at a time", 12, true,
         {"smaller groups", "applied bin\\a.dll", "applied bin\\a.exe", "applied bin\\c.dll", "deleted bin\\a.zpk",
          "deleted bin\\c.zpk"}},
        {"room for none", 5, false,
         {"smaller groups", "kept bin\\a.dll", "kept bin\\a.exe", "kept bin\\c.dll", "left bin\\a.zpk",
          "left bin\\c.zpk"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        for (const char* name : {"a.dll", "a.exe", "c.dll"})
            platform.putFile(std::string("C:\\Game\\bin\\") + name, "old " + std::string(name));
        platform.putFile("C:\\Game\\bin\\a.zpk", package({{"a.dll", "new a.dll"}, {"a.exe", "new a.exe"}}));
        platform.putFile("C:\\Game\\bin\\c.zpk", package({{"c.dll", "new c.dll"}}));
        platform.putFile("C:\\Game\\bin\\preUpd.xml", fileList({"bin\\a.dll", "bin\\a.exe", "bin\\c.dll"}));
        // Set after everything is staged, so the number stands for what is free beside the old
        // files and the packages.
        platform.diskSpace = c.diskSpace;
        RecordedReport report;
        PreUpdateOptions options;
        options.report = &report;
        applyPreUpdate(platform, options);
        // Switching to smaller groups is reported once, before the outcome of any file. The first
        // attempt, which was given up, leaves no "kept" lines of its own.
        EXPECT_EQ(report.lines, c.report);
        for (const char* name : {"a.dll", "a.exe", "c.dll"})
            EXPECT_EQ(platform.contentOf(std::string("C:\\Game\\bin\\") + name),
                      (c.applied ? "new " : "old ") + std::string(name));
        // Applied: three destinations and the list make 4. Not applied: the two packages are still
        // there as well, which makes 6.
        EXPECT_EQ(platform.filesUnder("C:\\Game\\bin").size(), c.applied ? 4u : 6u);  // no temporary file
    }
}

TEST(ApplyPreUpdate, ASharedPackageStaysUntilEveryDestinationItServesIsWritten) {
    FakePlatform platform;
    platform.putFile("C:\\Game\\bin\\a.dll", "old dll");
    platform.putFile("C:\\Game\\bin\\a.exe", "old exe");
    platform.putFile("C:\\Game\\bin\\a.zpk", package({{"a.dll", "new dll"}, {"a.exe", "new exe"}}));
    // The second line is in upper case, so its package comes out as BIN\A.zpk. Both spellings must
    // count as one package; otherwise the success of a.dll alone would delete it while a.exe still
    // waits for its content.
    platform.putFile("C:\\Game\\bin\\preUpd.xml", fileList({"bin\\a.dll", "BIN\\A.EXE"}));
    platform.setReadOnly("C:\\Game\\bin\\a.exe");
    applyPreUpdate(platform);
    EXPECT_EQ(platform.contentOf("C:\\Game\\bin\\a.dll"), "new dll");
    EXPECT_EQ(platform.contentOf("C:\\Game\\bin\\a.exe"), "old exe");
    EXPECT_TRUE(platform.exists("C:\\Game\\bin\\a.zpk"));
}

TEST(ApplyPreUpdate, APackageThatCannotBeDeletedIsAppliedAgainNextTime) {
    TwoStagedFiles platform;
    platform.failOn(Call::Delete, "C:\\Game\\bin\\a.zpk");
    applyPreUpdate(platform);
    EXPECT_EQ(platform.contentOf("C:\\Game\\bin\\a.dll"), "new a");
    EXPECT_TRUE(platform.exists("C:\\Game\\bin\\a.zpk"));
    // A different content makes the second run visible: if the apply skipped a.dll as already
    // done, "changed since" would remain. With its package still there, a destination counts as
    // not yet updated.
    platform.putFile("C:\\Game\\bin\\a.dll", "changed since");
    applyPreUpdate(platform);
    EXPECT_EQ(platform.contentOf("C:\\Game\\bin\\a.dll"), "new a");
}

TEST(ApplyPreUpdate, EachPackageIsReadOnceAndEachDestinationWrittenOnce) {
    const struct {
        const char* what;
        std::string exe;
        // How often the package file is opened in the whole run, which stands for how often it is
        // read. Rereading per list line or per pass would raise it.
        unsigned opens;
    } cases[] = {
        // Read whole with its table: opened once.
        {"short package", "new exe", 1},
        // The table once, then each entry's stored bytes: 1.2 MiB.
        {"long package", noise(1200000, 1), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakePlatform platform;
        platform.putFile("C:\\Game\\bin\\a.zpk", package({{"a.dll", "new a"}, {"a.exe", c.exe}}));
        // Five lines for two destinations of one package, in any case.
        platform.putFile("C:\\Game\\bin\\preUpd.xml",
                         fileList({"bin\\a.dll", "bin\\a.exe", "BIN\\A.DLL", "bin\\a.dll", "bin\\.\\a.exe"}));
        // The five lines name two files: upper case, a repeated line and a ".\" step all lead to a
        // destination already seen. That is why just two temporary files are counted below.
        applyPreUpdate(platform);
        EXPECT_EQ(platform.contentOf("C:\\Game\\bin\\a.dll"), "new a");
        // Compared inside EXPECT_TRUE so that a failure doesn't print more than a megabyte of
        // noise, as EXPECT_EQ would.
        EXPECT_TRUE(platform.contentOf("C:\\Game\\bin\\a.exe") == c.exe);
        EXPECT_EQ(platform.filesCreated, 2u);
        EXPECT_EQ(platform.opens("C:\\Game\\bin\\a.zpk"), c.opens);
        EXPECT_FALSE(platform.exists("C:\\Game\\bin\\a.zpk"));
    }
}

// The 33rd package brings the sum to about 33,000,000 bytes, still under 32 MiB, which is
// 33,554,432. A 34th would bring it to about 34,000,000 and is past it. Changing the size of the
// entries moves this border and with it the index tested below.
TEST(ApplyPreUpdate, SmallPackagesAreReadWholeUpToABudgetInAll) {
    // Packages of a little under 1 MiB each: 33 of them fit the budget of
    // 32 MiB and are read whole, each opened once; the rest are read from
    // their files, the table and then the entry.
    FakePlatform platform;
    std::vector<std::string> listed;
    for (int i = 0; i < 35; ++i) {
        const std::string name = "f" + std::to_string(i);
        // Each file gets its own seed, so content that ended up under the wrong name would not
        // match.
        platform.putFile("C:\\Game\\bin\\" + name + ".zpk", package({{name + ".dat", noise(1000000, i + 1)}}));
        listed.push_back("bin\\" + name + ".dat");
    }
    platform.putFile("C:\\Game\\bin\\preUpd.xml", fileList(listed));
    applyPreUpdate(platform);
    for (int i = 0; i < 35; ++i) {
        const std::string name = "C:\\Game\\bin\\f" + std::to_string(i);
        EXPECT_TRUE(platform.contentOf(name + ".dat") == noise(1000000, i + 1)) << name;
        // Two opens for those beyond the budget: one for the table and one for the package's
        // single entry.
        EXPECT_EQ(platform.opens(name + ".zpk"), i < 33 ? 1u : 2u) << name;
    }
}

// Replacing the extension of a.zpk gives a.zpk again, so the file would be its own source.
// Applying it would overwrite the package with one of its entries and then delete it, so the line
// is left alone in either case of letters.
TEST(ApplyPreUpdate, ADestinationThatIsItsOwnPackageIsKept) {
    FakePlatform platform;
    const std::string bytes = package({{"a.zpk", "would replace the package"}});
    platform.putFile("C:\\Game\\bin\\a.zpk", bytes);
    platform.putFile("C:\\Game\\bin\\preUpd.xml", fileList({"bin\\a.zpk", "bin\\A.ZPK"}));
    applyPreUpdate(platform);
    EXPECT_EQ(platform.contentOf("C:\\Game\\bin\\a.zpk"), bytes);
    // The call for a single file must refuse as well. It reports that there is no package,
    // although a file of that name exists.
    EXPECT_EQ(applyPreUpdateFile("bin\\a.zpk", platform).result, PreUpdateResult::NoPackage);
    EXPECT_EQ(platform.contentOf("C:\\Game\\bin\\a.zpk"), bytes);
}

TEST(ApplyPreUpdate, NamesAreReadAsWindowsReadsThem) {
    // The rows rest on how Windows reads a path. A dot at the end of a name is dropped, so
    // bin\a.zpk. opens bin\a.zpk. A GBK character can have 0x5C, the byte of a backslash, as its
    // second byte. Names such as nul and COM1 mean devices whatever extension follows.
    const struct {
        const char* name;
        const char* install;  // the launcher's folder
        std::vector<std::pair<std::string, std::string>> files;  // path below the install, bytes
        std::vector<std::string> listed;
        // The complete report in order. It keeps the spelling of the list, as in "left
        // data.\a.zpk", and a second spelling of a destination already seen, such as DATA.\A.DLL,
        // adds no line.
        std::vector<std::string> report;
        // "(none)" is what contentOf gives for a file that does not exist, so one comparison
        // covers both the content and the absence of a file.
        std::vector<std::pair<std::string, std::string>> after;  // path below the install, bytes or "(none)"
        std::vector<std::string> readOnly = {};                  // paths below the install
    } cases[] = {
        {"an install folder whose name ends in a second byte 0x5C",
         "C:\\" GBK_YUN,
         {{"bin\\a.dll", "old"}, {"bin\\a.zpk", package({{"a.dll", "new"}})}},
         {"bin\\a.dll"},
         {"applied bin\\a.dll", "deleted bin\\a.zpk"},
         {{"bin\\a.dll", "new"}, {"bin\\a.zpk", "(none)"}}},
        {"two characters that a byte-by-byte fold takes for one",
         "C:\\Game",
         {{"ui\\" GBK_SUO ".zpk", package({{GBK_SUO ".png", "suo png"}, {GBK_SUO ".dds", "suo dds"}})},
          {"ui\\" GBK_JIAN ".zpk", package({{GBK_JIAN ".png", "jian png"}})}},
         {"ui\\" GBK_SUO ".png", "ui\\" GBK_JIAN ".png", "ui\\" GBK_SUO ".dds"},
         {"applied ui\\" GBK_SUO ".png", "applied ui\\" GBK_SUO ".dds", "applied ui\\" GBK_JIAN ".png",
          "deleted ui\\" GBK_SUO ".zpk", "deleted ui\\" GBK_JIAN ".zpk"},
         {{"ui\\" GBK_SUO ".png", "suo png"}, {"ui\\" GBK_JIAN ".png", "jian png"}, {"ui\\" GBK_SUO ".dds", "suo dds"}}},
        {"a destination that Windows reads as another's package",
         "C:\\Game",
         {{"bin\\a.zpk", package({{"a.dll", "new"}})}, {"bin\\a.zpk.zpk", package({{"a.zpk.", "forged"}})}},
         {"bin\\a.zpk.", "bin\\a.dll"},
         {"passed bin\\a.zpk. unusable", "applied bin\\a.dll", "deleted bin\\a.zpk"},
         {{"bin\\a.dll", "new"}, {"bin\\a.zpk.", "(none)"}, {"bin\\a.zpk.zpk", package({{"a.zpk.", "forged"}})}}},
        {"another's package spelt with a dot at the end of its folder's name",
         "C:\\Game",
         {{"bin\\a.dll", "old"}, {"bin\\a.zpk", package({{"a.dll", "new"}})},
          {"bin\\a.zpk.zpk", package({{"a.zpk.", "forged"}})}},
         {"bin.\\a.zpk.", "bin\\a.dll"},
         {"passed bin.\\a.zpk. unusable", "applied bin\\a.dll", "deleted bin\\a.zpk"},
         {{"bin\\a.dll", "new"}, {"bin\\a.zpk", "(none)"}, {"bin\\a.zpk.zpk", package({{"a.zpk.", "forged"}})}}},
        {"two spellings of one package: kept while one of its destinations is",
         "C:\\Game",
         {{"data\\a.dll", "old"}, {"data\\a.txt", "old"},
          {"data\\a.zpk", package({{"a.dll", "new"}, {"a.txt", "new"}})}},
         {"data.\\a.dll", "data\\a.txt", "DATA.\\A.DLL"},
         {"kept data.\\a.dll", "applied data\\a.txt", "left data.\\a.zpk"},
         {{"data\\a.dll", "old"}, {"data\\a.txt", "new"},
          {"data\\a.zpk", package({{"a.dll", "new"}, {"a.txt", "new"}})}},
         {"data\\a.dll"}},
        // (Its package would be a device too: none can be put there.)
        {"a device name",
         "C:\\Game",
         {},
         {"bin\\nul.dll", "bin\\COM1.txt"},
         {"passed bin\\nul.dll device", "passed bin\\COM1.txt device"},
         {}},
        {"a leftover outside the install is none of the launcher's",
         "C:\\Game",
         {{"..\\Documents\\report.doc.1-2.part", "the player's"}, {"bin\\a.dll.1-2.part", "ours"}},
         {"..\\Documents\\report.doc", "bin\\a.dll"},
         {"removed bin\\a.dll.1-2.part", "passed ..\\Documents\\report.doc no package",
          "passed bin\\a.dll no package"},
         {{"..\\Documents\\report.doc.1-2.part", "the player's"}, {"bin\\a.dll.1-2.part", "(none)"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        const std::string install = std::string(c.install) + "\\";
        // The apply takes the install folder from the launcher's own path. Moving the launcher is
        // therefore all it takes to test an install under another name.
        platform.moduleFile = install + "launcher.exe";
        for (const auto& [path, bytes] : c.files) platform.putFile(install + path, bytes);
        // Must come after the files are put in place, since it marks files that exist.
        for (const std::string& path : c.readOnly) platform.setReadOnly(install + path);
        platform.putFile(install + "bin\\preUpd.xml", fileList(c.listed));
        RecordedReport report;
        PreUpdateOptions options;
        options.report = &report;
        // On for all rows, though just the last one has leftovers. It shows that a listed path
        // leading out of the install by ".." gets no clean-up, while the file inside the install
        // does.
        options.removeLeftovers = true;
        applyPreUpdate(platform, options);
        EXPECT_EQ(report.lines, c.report);
        for (const auto& [path, bytes] : c.after) EXPECT_EQ(platform.contentOf(install + path), bytes) << path;
    }
}

TEST(ApplyPreUpdate, FilesHeldForLongAreWaitedForAFewSecondsInAll) {
    // Twenty destinations held open, as a second running client holds them,
    // and one that is free.
    FakePlatform platform;
    std::vector<std::string> listed;
    for (int i = 0; i < 20; ++i) {
        const std::string name = "f" + std::to_string(i);
        platform.putFile("C:\\Game\\bin\\" + name + ".dll", "old");
        platform.putFile("C:\\Game\\bin\\" + name + ".zpk", package({{name + ".dll", "new"}}));
        // Far more refusals than the apply makes attempts, so these files stay held for the whole
        // run.
        platform.holdBriefly("C:\\Game\\bin\\" + name + ".dll", 1000);
        listed.push_back("bin\\" + name + ".dll");
    }
    platform.putFile("C:\\Game\\bin\\free.zpk", package({{"free.dll", "new"}}));
    listed.push_back("bin\\free.dll");
    platform.putFile("C:\\Game\\bin\\preUpd.xml", fileList(listed));
    RecordedReport report;
    PreUpdateOptions options;
    options.report = &report;
    applyPreUpdate(platform, options);
    // One held file costs pauses of 50, 100, 200, 400 and 800 ms, 1550 in all. Twenty of them
    // would keep the player waiting for 31 seconds, so the pauses come out of one budget for the
    // run, and later files get what is left of it.
    EXPECT_LE(platform.slept, 3000u);
    EXPECT_GE(platform.slept, 1550u);  // the first held file had its full pauses
    // The free file comes last in the list and must still be applied after the budget has been
    // used up on the others.
    EXPECT_EQ(platform.contentOf("C:\\Game\\bin\\free.dll"), "new");
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(platform.contentOf("C:\\Game\\bin\\f" + std::to_string(i) + ".dll"), "old");
        EXPECT_TRUE(platform.exists("C:\\Game\\bin\\f" + std::to_string(i) + ".zpk"));
    }
}

TEST(ApplyPreUpdate, LargeTablesAreKeptWithinABudgetAndReadAgainBeyondIt) {
    // Three packages of 40,000 records each, one listed destination in
    // each: the first table is kept from its reading to its writing, the
    // others are let go and read again when written.
    FakePlatform platform;
    std::vector<std::string> listed;
    for (const char* name : {"a", "b", "c"}) {
        ziptest::HandPackage hand;
        for (int i = 0; i < 40000; ++i) hand.entries.emplace_back("e" + std::to_string(i) + ".dat", "x");
        // The wanted entry comes after 40,000 others, so a table that was read only in part would
        // not contain it.
        hand.entries.emplace_back(std::string(name) + ".dll", std::string("new ") + name);
        platform.putFile(std::string("C:\\Game\\bin\\") + name + ".zpk", hand.build());
        listed.push_back(std::string("bin\\") + name + ".dll");
    }
    platform.putFile("C:\\Game\\bin\\preUpd.xml", fileList(listed));
    applyPreUpdate(platform);
    for (const char* name : {"a", "b", "c"})
        EXPECT_EQ(platform.contentOf(std::string("C:\\Game\\bin\\") + name + ".dll"), std::string("new ") + name);
    // Read whole once; read again: the table, then the entry.
    EXPECT_EQ(platform.opens("C:\\Game\\bin\\a.zpk"), 1u);
    // The first open reads the package whole. Its table is then let go, so the writing opens it
    // twice more, for the table and for the entry. The content is right either way; the budget
    // trades reading time for memory.
    EXPECT_EQ(platform.opens("C:\\Game\\bin\\b.zpk"), 3u);
    EXPECT_EQ(platform.opens("C:\\Game\\bin\\c.zpk"), 3u);
}

// No list is staged here: the call works from the one path it is given, relative to the install
// folder.
TEST(ApplyPreUpdateFile, OneDestination) {
    FakePlatform platform;
    platform.putFile("C:\\Game\\bin\\a.zpk", package({{"a.dll", "new a"}}));
    platform.putFile("C:\\Game\\bin\\b.zpk", "broken");
    const struct {
        const char* dstPath;
        PreUpdateResult result;
        const char* package;
    } cases[] = {
        {"bin\\a.dll", PreUpdateResult::Applied, "C:\\Game\\bin\\a.zpk"},
        {"bin\\b.dll", PreUpdateResult::Failed, "C:\\Game\\bin\\b.zpk"},
        {"bin\\c.dll", PreUpdateResult::NoPackage, "C:\\Game\\bin\\c.zpk"},
    };
    for (const auto& c : cases) {
        // The outcome names the full path of the package in all three cases, even where no such
        // file exists, so a caller can say what was looked for.
        const PreUpdateOutcome outcome = applyPreUpdateFile(c.dstPath, platform);
        EXPECT_EQ(outcome.result, c.result) << c.dstPath;
        EXPECT_EQ(outcome.packagePath, c.package) << c.dstPath;
    }
    // The later rows, one broken and one without a package, have run by now and have not disturbed
    // the file that the first row applied.
    EXPECT_EQ(platform.contentOf("C:\\Game\\bin\\a.dll"), "new a");
    // One destination alone never deletes its package.
    EXPECT_TRUE(platform.exists("C:\\Game\\bin\\a.zpk"));
}

TEST(ApplyPreUpdate, AListThatCannotBeLoadedIsAnXException) {
    // 300 elements nested and never closed. The depth must be refused as a loading error like the
    // others, instead of exhausting the stack of a parser that recurses.
    std::string tooDeep;
    for (int i = 0; i < 300; ++i) tooDeep += "<a>";
    for (const char* list : {static_cast<const char*>(nullptr), "", tooDeep.c_str()}) {
        SCOPED_TRACE(list ? std::string(list).substr(0, 20) : "(missing)");
        TwoStagedFiles platform;
        // The fixture has already written a good list. A null pointer stands for a missing one,
        // which therefore has to be deleted; the other rows overwrite it.
        if (list)
            platform.putFile("C:\\Game\\bin\\preUpd.xml", list);
        else
            platform.deleteFile("C:\\Game\\bin\\preUpd.xml", xPathEncoding::Gbk);
        try {
            applyPreUpdate(platform);
            // Reached only if the apply returned normally. Without this line such a run would
            // pass, as the checks in the handler would be skipped.
            ADD_FAILURE() << "no exception";
        } catch (const xException& error) {
            EXPECT_EQ(error.getCode(), 1);
            // "解析配置文件【C:\Game\bin\preUpd.xml】失败！"
            EXPECT_EQ(error.getMessage(),
                      "\xBD\xE2\xCE\xF6\xC5\xE4\xD6\xC3\xCE\xC4\xBC\xFE\xA1\xBE"
                      "C:\\Game\\bin\\preUpd.xml\xA1\xBF\xCA\xA7\xB0\xDC\xA3\xA1");
        }
        // The list is read before anything else happens, so a list that can't be loaded leaves
        // both the destination and its package as they were.
        EXPECT_EQ(platform.contentOf("C:\\Game\\bin\\a.dll"), "old a");
        EXPECT_TRUE(platform.exists("C:\\Game\\bin\\a.zpk"));
    }
}

// What the apply told its progress, with the advances of each destination
// added up into one "advance <bytes>": how the pieces fall is the reader's
// business, that they add up to the bytes written is the apply's.
std::vector<std::string> progressOf(const FakePlatform& platform) {
    std::vector<std::string> calls;
    uint64_t advanced = 0;
    bool advancing = false;
    // Writes the sum collected so far as one line, if there was any advance. The flag and not the
    // sum decides, so an advance of 0 bytes would still show up instead of vanishing.
    const auto flush = [&] {
        if (advancing) calls.push_back("advance " + std::to_string(advanced));
        advanced = 0;
        advancing = false;
    };
    // Reads the first progress window made on this platform; at() throws if none was made. The
    // calls "advance 2", "advance 3", "end" come out as "advance 5", "end".
    for (const std::string& call : platform.progressWindows.at(0).calls) {
        if (call.compare(0, 8, "advance ") == 0) {
            advanced += std::stoull(call.substr(8));
            advancing = true;
            continue;
        }
        // Any other call closes the running sum first, so the bytes stay attached to the file
        // announced before them.
        flush();
        calls.push_back(call);
    }
    // Without this, advances at the very end of the record would be lost, and a missing "end"
    // would be harder to see.
    flush();
    return calls;
}

void applyWithProgress(FakePlatform& platform) {
    // The window is owned here, while the options carry a plain pointer, so it has to live until
    // the apply has returned. The calls are recorded in the platform and can be read after the
    // window is gone.
    const std::unique_ptr<xApplyProgress> progress = platform.progressWindow("title", "text", 0);
    PreUpdateOptions options;
    options.progress = progress.get();
    applyPreUpdate(platform, options);
}

TEST(ApplyPreUpdateProgress, TellsTheListedBytesEachFileAndTheBytesWritten) {
    const struct {
        const char* name;
        void (*arrange)(FakePlatform&);
        // "new a" and "new b" are 5 bytes each, hence the total of 10. With room for 7 the first
        // fits and the second does not; the 5 bytes already written are then written once more, so
        // the total is raised to 15, and the advances 5, 5 and 5 reach it.
        std::vector<std::string> calls;
    } cases[] = {
        {"two packages", [](FakePlatform&) {},
         {"begin 10", "file bin\\a.dll", "advance 5", "file bin\\b.dll", "advance 5", "end"}},
        // The second destination's write fails: the total stays what was
        // listed, and the bar comes short of it.
        // What the first pass wrote is written again, file by file: the
        // total grows by it.
        {"disk fills up", [](FakePlatform& p) { p.diskSpace = 7; },
         {"begin 10", "file bin\\a.dll", "advance 5", "file bin\\b.dll", "begin 15", "file bin\\a.dll", "advance 5",
          "file bin\\b.dll", "advance 5", "end"}},
        {"read-only destination", [](FakePlatform& p) { p.setReadOnly("C:\\Game\\bin\\a.dll"); },
         {"begin 10", "file bin\\a.dll", "file bin\\b.dll", "advance 5", "end"}},
        // Only what the apply will try counts: a destination listed again, a
        // missing package, an entry the package lacks, its own package.
        {"what is not written is not counted",
         [](FakePlatform& p) {
             // This package exists but has no entry for c.dll. The file is therefore announced,
             // since the apply does try it, but adds nothing to the total and gets no advance.
             p.putFile("C:\\Game\\bin\\c.zpk", package({{"x.dll", "not listed"}}));
             p.putFile("C:\\Game\\bin\\preUpd.xml",
                       fileList({"bin\\a.dll", "BIN\\A.DLL", "bin\\m.dll", "bin\\c.dll", "bin\\b.zpk", "bin\\b.dll"}));
         },
         {"begin 10", "file bin\\a.dll", "advance 5", "file bin\\c.dll", "file bin\\b.dll", "advance 5", "end"}},
        {"a list without files", [](FakePlatform& p) { p.putFile("C:\\Game\\bin\\preUpd.xml", fileList({})); },
         {"begin 0", "end"}},
        {"a list without flist", [](FakePlatform& p) { p.putFile("C:\\Game\\bin\\preUpd.xml", "<preUpd/>"); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TwoStagedFiles platform;
        c.arrange(platform);
        applyWithProgress(platform);
        EXPECT_EQ(progressOf(platform), c.calls);
    }
}

TEST(ApplyPreUpdateProgress, ABigEntryAdvancesPieceByPieceAsItIsWritten) {
    FakePlatform platform;
    // 3 MiB and 17 bytes, 3,145,745 in all: several pieces long, with an odd remainder, so a last
    // piece that was counted as a full one would spoil the sum.
    const std::string big = ziptest::sampleData(3 * 1024 * 1024 + 17, 7);
    platform.putFile("C:\\Game\\data\\big.pak", "old");
    platform.putFile("C:\\Game\\data\\big.zpk", package({{"big.pak", big}}));
    platform.putFile("C:\\Game\\bin\\preUpd.xml", fileList({"data\\big.pak"}));
    applyWithProgress(platform);
    EXPECT_EQ(platform.contentOf("C:\\Game\\data\\big.pak"), big);
    const std::vector<std::string>& calls = platform.progressWindows.at(0).calls;
    // Ends the test here if there are fewer than begin, file, one advance and end. The accesses by
    // index and the range cut from the middle below rely on at least these four.
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls.front(), "begin " + std::to_string(big.size()));
    EXPECT_EQ(calls[1], "file data\\big.pak");
    EXPECT_EQ(calls.back(), "end");
    // Several advances, none empty, adding up to the entry.
    const std::vector<std::string> advances(calls.begin() + 2, calls.end() - 1);
    EXPECT_GT(advances.size(), 1u);
    uint64_t sum = 0;
    for (const std::string& call : advances) {
        // An assertion and not an expectation, because the number is parsed next and std::stoull
        // throws on text that is not one.
        ASSERT_EQ(call.compare(0, 8, "advance "), 0) << call;
        EXPECT_GT(std::stoull(call.substr(8)), 0u);
        sum += std::stoull(call.substr(8));
    }
    EXPECT_EQ(sum, big.size());
}

// Applies the same staging with and without a progress window and compares the two platforms, so
// that feeding the bar can't bring extra reads or a different result unnoticed.
TEST(ApplyPreUpdateProgress, ChangesNothingTheApplyDoes) {
    TwoStagedFiles withProgress, without;
    applyWithProgress(withProgress);
    applyPreUpdate(without);
    for (const char* file : {"C:\\Game\\bin\\a.dll", "C:\\Game\\bin\\b.dll"})
        EXPECT_EQ(withProgress.contentOf(file), without.contentOf(file));
    EXPECT_EQ(withProgress.filesUnder("C:\\Game\\bin"), without.filesUnder("C:\\Game\\bin"));
    // The bytes to come are summed from the tables the apply reads anyway.
    for (const char* package : {"C:\\Game\\bin\\a.zpk", "C:\\Game\\bin\\b.zpk"})
        EXPECT_EQ(withProgress.opens(package), without.opens(package)) << package;
}


// Report lines with the ids of the files beside a destination
// (".1234-17.inuse") made plain (".<id>.inuse"): the number is the
// process's count of such files so far.
std::vector<std::string> withoutIds(std::vector<std::string> lines) {
    for (std::string& line : lines) {
        for (std::string::size_type at = line.find(".1234-"); at != std::string::npos; at = line.find(".1234-", at)) {
            // Skips the six characters of ".1234-"; the loop after it then runs over the digits of
            // the counter. "game.dll.1234-17.inuse" becomes "game.dll.<id>.inuse".
            std::string::size_type end = at + 6;
            while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
            line.replace(at, end - at, ".<id>");
            // Steps over the five characters of ".<id>" just written, so the search goes on behind
            // them and finds a further id in the same line.
            at += 5;
        }
    }
    return lines;
}

// The set-aside files under the folder, as filesUnder gives them.
std::vector<std::string> setAsideFilesUnder(const FakePlatform& platform, const std::string& folder) {
    // The names are relative to the folder, so a caller must put the folder in front again before
    // asking the platform about them. A file called just ".inuse" doesn't count, as it stands
    // beside no destination.
    std::vector<std::string> found;
    for (const std::string& file : platform.filesUnder(folder))
        if (file.size() > 6 && file.compare(file.size() - 6, 6, ".inuse") == 0) found.push_back(file);
    return found;
}

// The pointer in the options refers to a local report, which is enough because the apply has
// finished before it is returned. Removing leftovers stands for a run that holds the install lock.
RecordedReport applyWithLeftoversRemoved(FakePlatform& platform) {
    RecordedReport report;
    PreUpdateOptions options;
    options.report = &report;
    options.removeLeftovers = true;
    applyPreUpdate(platform, options);
    return report;
}

// The launcher itself, a library and a program that another program runs,
// beside a file nobody holds and one whose holder allows no renaming.
struct FilesInUse : FakePlatform {
    FilesInUse() {
        putFile("C:\\Game\\launcher.exe", "old launcher");
        putFile("C:\\Game\\launcher.zpk", package({{"launcher.exe", "new launcher"}}));
        putFile("C:\\Game\\bin\\game.dll", "old dll");
        putFile("C:\\Game\\bin\\game.exe", "old exe");
        putFile("C:\\Game\\bin\\game.zpk", package({{"game.dll", "new dll"}, {"game.exe", "new exe"}}));
        putFile("C:\\Game\\bin\\data.pak", "old pak");
        putFile("C:\\Game\\bin\\data.zpk", package({{"data.pak", "new pak"}}));
        putFile("C:\\Game\\bin\\locked.dll", "old locked");
        putFile("C:\\Game\\bin\\locked.zpk", package({{"locked.dll", "new locked"}}));
        putFile("C:\\Game\\bin\\preUpd.xml", fileList({"launcher.exe", "bin\\game.dll", "bin\\game.exe",
                                                       "bin\\data.pak", "bin\\locked.dll"}));
        // A file held as an image can't be replaced or deleted, but it can be renamed, as Windows
        // allows for a running program. For moduleFile the holder is the launcher itself, which
        // the report tells apart.
        holdAsImage(moduleFile);
        holdAsImage("C:\\Game\\bin\\game.dll");
        holdAsImage("C:\\Game\\bin\\game.exe");
        // The number of refusals is larger than any run uses up, and this kind of hold refuses the
        // rename too. So locked.dll stands for a file that has to stay old.
        holdBriefly("C:\\Game\\bin\\locked.dll", 1000000);
    }
};

TEST(ApplyPreUpdateInUse, FilesThatCanBeRenamedAreReplacedAndTheirOldFilesGoOnceLetGo) {
    FilesInUse platform;
    // Packages whose destinations were replaced while in use are deleted like the others: the new
    // bytes are in place, and only the old image is left to deal with.
    EXPECT_EQ(withoutIds(applyWithLeftoversRemoved(platform).lines),
              (std::vector<std::string>{
                  "applied in use launcher.exe by the launcher, old left as launcher.exe.<id>.inuse",
                  "applied in use bin\\game.dll, old left as bin\\game.dll.<id>.inuse",
                  "applied in use bin\\game.exe, old left as bin\\game.exe.<id>.inuse",
                  "applied bin\\data.pak",
                  "kept bin\\locked.dll",
                  "deleted launcher.zpk",
                  "deleted bin\\game.zpk",
                  "deleted bin\\data.zpk",
                  "left bin\\locked.zpk",
              }));
    for (const auto& [path, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"C:\\Game\\launcher.exe", "new launcher"},
             {"C:\\Game\\bin\\game.dll", "new dll"},
             {"C:\\Game\\bin\\game.exe", "new exe"},
             {"C:\\Game\\bin\\data.pak", "new pak"},
             {"C:\\Game\\bin\\locked.dll", "old locked"}})
        EXPECT_EQ(platform.contentOf(path), bytes) << path;
    // The holders keep their old images under the new names; the wait for
    // held files stays within the run's few seconds.
    const std::vector<std::string> held = setAsideFilesUnder(platform, "C:\\Game");
    ASSERT_EQ(held.size(), 3u);
    const std::map<std::string, std::string> oldBytes = {
        {"launcher.exe", "old launcher"}, {"bin/game.dll", "old dll"}, {"bin/game.exe", "old exe"}};
    // Cutting at ".1234-" turns "bin/game.dll.1234-17.inuse" back into its destination, the key of
    // the map. An unexpected file makes at() throw and so fails the test.
    for (const std::string& file : held)
        EXPECT_EQ(platform.contentOf("C:\\Game\\" + file), oldBytes.at(file.substr(0, file.find(".1234-")))) << file;
    EXPECT_LE(platform.slept, 3000u);

    // A re-run while they still run removes nothing of theirs; once they
    // have ended, the next one removes every old file.
    EXPECT_EQ(withoutIds(applyWithLeftoversRemoved(platform).lines),
              (std::vector<std::string>{"passed launcher.exe no package", "passed bin\\game.dll no package",
                                        "passed bin\\game.exe no package", "passed bin\\data.pak no package",
                                        "kept bin\\locked.dll", "left bin\\locked.zpk"}));
    for (const std::string& file : held) platform.letGo("C:\\Game\\" + file);
    const std::vector<std::string> lines = withoutIds(applyWithLeftoversRemoved(platform).lines);
    // The clean-up comes before the destinations are handled, so the removals are the first three
    // lines. What follows is the same as in the run before.
    const std::vector<std::string> removed(lines.begin(), lines.begin() + 3);
    EXPECT_EQ(removed, (std::vector<std::string>{"removed old launcher.exe.<id>.inuse",
                                                 "removed old bin\\game.dll.<id>.inuse",
                                                 "removed old bin\\game.exe.<id>.inuse"}));
    EXPECT_EQ(setAsideFilesUnder(platform, "C:\\Game"), std::vector<std::string>());
}

TEST(ApplyPreUpdateInUse, TheLauncherItselfIsMovedAsideAtOnceAndTheOthersWaitOnlyTheirBudget) {
    FakePlatform platform;
    platform.putFile("C:\\Game\\launcher.exe", "old");
    platform.putFile("C:\\Game\\launcher.zpk", package({{"launcher.exe", "new"}}));
    platform.putFile("C:\\Game\\bin\\preUpd.xml", fileList({"launcher.exe"}));
    platform.holdAsImage(platform.moduleFile);
    applyPreUpdate(platform);
    EXPECT_EQ(platform.contentOf("C:\\Game\\launcher.exe"), "new");
    // The launcher can't let go of its own program file while it runs, so waiting would be in
    // vain. It goes straight to setting the file aside and leaves the budget of pauses to files
    // held by others.
    EXPECT_EQ(platform.slept, 0u);
    EXPECT_FALSE(platform.exists("C:\\Game\\launcher.zpk"));

    // One that cannot be moved aside either stays, with its package, and
    // the report names it as the launcher's own.
    FakePlatform refused;
    refused.putFile("C:\\Game\\launcher.exe", "old");
    refused.putFile("C:\\Game\\launcher.zpk", package({{"launcher.exe", "new"}}));
    refused.putFile("C:\\Game\\bin\\preUpd.xml", fileList({"launcher.exe"}));
    // This hold refuses the rename as well, unlike the image above, so there is no way to put the
    // new file in place.
    refused.holdBriefly(refused.moduleFile, 1000);
    EXPECT_EQ(applyWithLeftoversRemoved(refused).lines,
              (std::vector<std::string>{"kept launcher.exe (the launcher)", "left launcher.zpk"}));
    EXPECT_EQ(refused.contentOf("C:\\Game\\launcher.exe"), "old");
    EXPECT_EQ(refused.slept, 0u);
}

// A file that the apply deletes and another program holds for a moment (an
// antivirus looking at it) is deleted all the same, after pauses that come
// out of the run's budget: the package, the old file set aside for a file
// in use, a leftover of an earlier run.
TEST(ApplyPreUpdate, AFileHeldForAMomentIsStillDeleted) {
    // The pauses double from 50 ms. A file that refuses twice costs 50 + 100 and goes at the third
    // attempt. In the last row the destination first uses up all five pauses, 1550 ms, then is
    // moved aside, and the deletion of the old file costs another 150, which makes 1700.
    const struct {
        const char* name;
        void (*arrange)(FakePlatform&);
        const char* reported;
        const char* gone;  // "": the set-aside file
        uint64_t slept;
    } cases[] = {
        {"the package", [](FakePlatform& p) { p.holdBriefly("C:\\Game\\bin\\a.zpk", 2); }, "deleted bin\\a.zpk",
         "C:\\Game\\bin\\a.zpk", 50 + 100},
        {"a leftover",
         [](FakePlatform& p) {
             p.putFile("C:\\Game\\bin\\a.dll.7-8.part", "leftover");
             p.holdBriefly("C:\\Game\\bin\\a.dll.7-8.part", 2);
         },
         "removed bin\\a.dll.7-8.part", "C:\\Game\\bin\\a.dll.7-8.part", 50 + 100},
        {"the old file set aside",
         [](FakePlatform& p) {
             p.holdSharingDelete("C:\\Game\\bin\\a.dll");
             // The set-aside file gets its name during the run, so it can't be held in advance.
             // The hook waits for the rename and holds the path recorded for it, which is the new
             // name.
             p.onOperation = [&p](const FakePlatform::Operation& done) {
                 if (done.call == Call::Rename) p.holdBriefly(done.path, 2);
             };
         },
         "applied in use bin\\a.dll", "", 50 + 100 + 200 + 400 + 800 + 50 + 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TwoStagedFiles platform;
        c.arrange(platform);
        const std::vector<std::string> lines = applyWithLeftoversRemoved(platform).lines;
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.reported), lines.end());
        // An empty text means that the row has no fixed path to check. The search for set-aside
        // files below covers that case, and runs for the other rows too.
        if (*c.gone) {
            EXPECT_FALSE(platform.exists(c.gone));
        }
        EXPECT_EQ(setAsideFilesUnder(platform, "C:\\Game"), std::vector<std::string>());
        // An exact match: a pause too many would mean that the apply waits after it has succeeded,
        // one too few that it gives up early.
        EXPECT_EQ(platform.slept, c.slept);
        EXPECT_EQ(platform.contentOf("C:\\Game\\bin\\a.dll"), "new a");
    }
}

// The launcher stopped dead after each file operation of an apply in which
// bin\a.exe (the second destination of a shared package) and bin\c.dll are
// held as images: between the two moves of each, the destination is missing
// and its old bytes lie in its set-aside file; anywhere else each
// destination is old or new. The next run puts a missing one right before
// anything else and finishes; the one after the holders let go leaves
// nothing of the launcher's behind.
TEST(ApplyPreUpdateInUse, StoppedAfterAnyOperationADestinationIsMissingOnlyBetweenItsTwoMoves) {
    struct Stop {};
    const std::vector<std::string> names = {"a.dll", "b.dll", "a.exe", "c.dll"};
    const std::vector<std::string> held = {"a.exe", "c.dll"};
    std::size_t stops = 0, missing = 0;
    for (std::size_t at = 1;; ++at) {
        SCOPED_TRACE(at);
        SharedAndOwnPackages platform;
        // Just one destination of the shared a.zpk is held, so a plain replace and a pair of moves
        // occur within the same package.
        for (const std::string& name : held) platform.holdAsImage("C:\\Game\\bin\\" + name);
        bool stopped = false;
        platform.onOperation = [&](const FakePlatform::Operation&) {
            if (!stopped && platform.operations.size() == at) {
                stopped = true;
                // Killed: no clean-up of its own follows.
                platform.failOn(Call::Delete, "C:\\");
                throw Stop();
            }
        };
        try {
            applyPreUpdate(platform);
        } catch (const Stop&) {
        }
        platform.onOperation = nullptr;
        // Takes back the refusal of deletes set at the stop, as the next run has to delete
        // packages and leftovers. The two held images are not faults and stay held.
        platform.clearFaults();
        if (!stopped) break;
        ++stops;
        const FakePlatform::Operation& last = platform.operations.back();
        std::string gone;
        for (const std::string& name : names) {
            const std::string path = "C:\\Game\\bin\\" + name;
            const std::string content = platform.contentOf(path);
            if (content == "old " + name || content == "new " + name) continue;
            EXPECT_EQ(content, "(none)") << name;
            // Only right after the destination was moved aside, and its
            // old bytes are there.
            EXPECT_EQ(last.call, Call::Rename) << name;
            // The recorded path must be the destination's own path followed by a dot, so the file
            // was set aside beside it, where the next run looks.
            EXPECT_EQ(last.path.compare(0, path.size() + 1, path + "."), 0) << last.path;
            EXPECT_EQ(platform.contentOf(last.path), "old " + name);
            gone = name;
        }
        // Adds one for each stop that left a destination missing. More than one per held file
        // would mean a longer gap than the one between its two moves.
        missing += !gone.empty();

        const std::vector<std::string> lines = applyWithLeftoversRemoved(platform).lines;
        if (!gone.empty()) {
            ASSERT_FALSE(lines.empty());
            // "new" and not "old": all temporary files were written before the first move, so the
            // next run finds the finished file of the same id and can complete the replace.
            EXPECT_EQ(lines.front(), "restored bin\\" + gone + " new");
        }
        for (const std::string& name : names) EXPECT_EQ(platform.contentOf("C:\\Game\\bin\\" + name), "new " + name);
        // The old images were still held during the second run. They are released now, so that the
        // third run can show that nothing remains.
        for (const std::string& file : setAsideFilesUnder(platform, "C:\\Game\\bin"))
            platform.letGo("C:\\Game\\bin\\" + file);
        applyWithLeftoversRemoved(platform);
        for (const std::string& name : names) EXPECT_EQ(platform.contentOf("C:\\Game\\bin\\" + name), "new " + name);
        EXPECT_EQ(platform.filesUnder("C:\\Game\\bin"),
                  (std::vector<std::string>{"a.dll", "a.exe", "b.dll", "c.dll", "preupd.xml"}));
    }
    // Four temporary files made, two plain moves and two pairs of moves,
    // three packages deleted; the old images stay held through the run.
    EXPECT_EQ(stops, 13u);
    // One stop for each held destination. It also shows that the checks on a missing file were
    // really reached, for a.exe and for c.dll.
    EXPECT_EQ(missing, held.size());
}

// Beside the listed destinations, what a re-run that holds the install lock
// does with set-aside files: a missing destination gets the new file of its
// cut-off replace (the temporary file of the same id) or its old one back;
// an old file beside a destination that is there goes unless still held;
// look-alikes, folders and links stay.
TEST(ApplyPreUpdateInUse, SetAsideFilesPutAMissingDestinationRightAndGoOnceItIsThere) {
    // Set-aside files follow the same naming rule as temporary ones, with .inuse at the end. The
    // ids matter here: m.dll has a pair with the id 7-8, so its new file can be trusted to belong
    // to that replace, while the 11-12 file beside o.dll belongs to another and is not used.
    const struct {
        const char* path;
        bool gone;
    } files[] = {
        {"C:\\Game\\bin\\a.dll.1-2.inuse", true},
        {"C:\\Game\\bin\\A.DLL.3-4.INUSE", true},
        {"C:\\Game\\bin\\h.dll.5-6.inuse", false},  // held
        {"C:\\Game\\bin\\m.dll.7-8.inuse", true},   // beside its new file: moved in, then deleted
        {"C:\\Game\\bin\\m.dll.7-8.part", true},
        {"C:\\Game\\bin\\o.dll.9-10.inuse", true},  // alone: moved back
        {"C:\\Game\\bin\\o.dll.11-12.part", true},  // of another replace: a plain leftover
        {"C:\\Game\\bin\\a.dll.1-2.inuse.bak", false},
        {"C:\\Game\\bin\\a.dll.1-2.inusex", false},
        {"C:\\Game\\bin\\a.dll.x-2.inuse", false},
        {"C:\\Game\\bin\\a.dll.1-2-3.inuse", false},
        {"C:\\Game\\bin\\a.dll1-2.inuse", false},
        {"C:\\Game\\bin\\xa.dll.1-2.inuse", false},
        {"C:\\Game\\bin\\d.dll.1-2.inuse", false},   // not listed
        {"C:\\Game\\data\\a.dll.1-2.inuse", false},  // beside another file of that name
    };
    for (const bool lockHeld : {true, false}) {
        SCOPED_TRACE(lockHeld ? "lock held" : "lock not held");
        FakePlatform platform;
        // m.dll and o.dll are not created, so they are the missing destinations. No package is
        // staged either, so whatever appears under their names can only come from the files in the
        // table.
        for (const char* name : {"a.dll", "h.dll"}) platform.putFile(std::string("C:\\Game\\bin\\") + name, "now");
        platform.putFile("C:\\Game\\bin\\preUpd.xml",
                         fileList({"bin\\A.Dll", "bin\\h.dll", "bin\\m.dll", "bin\\o.dll"}));
        // Each file contains its own path. After a move, the content under the new name therefore
        // tells which file it was.
        for (const auto& file : files) platform.putFile(file.path, file.path);
        platform.holdAsImage("C:\\Game\\bin\\h.dll.5-6.inuse");
        platform.putFile("C:\\outside\\victim", "victim");
        const bool linked = platform.plantLink("C:\\Game\\bin\\a.dll.13-14.inuse", "C:\\outside\\victim");

        RecordedReport report;
        PreUpdateOptions options;
        options.report = &report;
        options.removeLeftovers = lockHeld;
        applyPreUpdate(platform, options);
        for (const auto& file : files) EXPECT_EQ(platform.exists(file.path), !(file.gone && lockHeld)) << file.path;
        if (linked) {
            EXPECT_TRUE(std::filesystem::is_symlink(platform.hostNative("C:\\Game\\bin\\a.dll.13-14.inuse")));
            EXPECT_EQ(platform.contentOf("C:\\outside\\victim"), "victim");
        }
        if (!lockHeld) {
            // Without the lock the gap may be another launcher's replace in progress, so even a
            // missing destination is left as it is.
            EXPECT_FALSE(platform.exists("C:\\Game\\bin\\m.dll"));
            continue;
        }
        EXPECT_EQ(platform.contentOf("C:\\Game\\bin\\m.dll"), "C:\\Game\\bin\\m.dll.7-8.part");
        EXPECT_EQ(platform.contentOf("C:\\Game\\bin\\o.dll"), "C:\\Game\\bin\\o.dll.9-10.inuse");
        EXPECT_EQ(platform.contentOf("C:\\Game\\bin\\a.dll"), "now");
        // The order matters: missing destinations are put right first, because deleting leftovers
        // before that would destroy the very files they are restored from. The old file of m.dll
        // can go once the new one is in place.
        const std::vector<std::string> expected = {
            "restored bin\\m.dll new",
            "restored bin\\o.dll old",
            "removed bin\\o.dll.11-12.part",
            "removed old bin\\A.Dll.1-2.inuse",
            "removed old bin\\A.Dll.3-4.inuse",  // the fake keeps names in lower case
            "removed old bin\\m.dll.7-8.inuse",
        };
        // The min keeps the range inside the vector when fewer lines were reported, so a shortfall
        // shows up as a failed comparison. Lines after the clean-up are not compared.
        const std::vector<std::string> cleanUp(report.lines.begin(),
                                               report.lines.begin() + std::min(report.lines.size(), expected.size()));
        EXPECT_EQ(cleanUp, expected);
    }
}

TEST(ApplyPreUpdateInUse, AMissingDestinationThatCannotBePutRightKeepsWhatItsOldBytesLieIn) {
    FakePlatform platform;
    platform.putFile("C:\\Game\\bin\\m.dll.7-8.inuse", "old m");
    platform.putFile("C:\\Game\\bin\\m.dll.7-8.part", "new m");
    platform.putFile("C:\\Game\\bin\\preUpd.xml", fileList({"bin\\m.dll"}));
    // Makes both ways of repair fail, moving the new file in and moving the old one back.
    platform.failOn(Call::Rename, "C:\\Game\\bin\\m.dll.");
    // The single line shows that nothing was removed, although the .part file would count as a
    // plain leftover beside a destination that exists. While m.dll is missing, these two files are
    // all there is of it, and a later run can try again.
    EXPECT_EQ(applyWithLeftoversRemoved(platform).lines, std::vector<std::string>{"passed bin\\m.dll no package"});
    EXPECT_EQ(platform.contentOf("C:\\Game\\bin\\m.dll.7-8.inuse"), "old m");
    EXPECT_EQ(platform.contentOf("C:\\Game\\bin\\m.dll.7-8.part"), "new m");
    EXPECT_FALSE(platform.exists("C:\\Game\\bin\\m.dll"));
}

}  // namespace
