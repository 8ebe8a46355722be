#include "journaled_replace.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "stage_package_paths.h"

namespace {

using testsupport::FakePlatform;
using zpk::JournaledReplace;
using Call = FakePlatform::Call;

// A hold on a target that outlasts every try of the safe writer's move (one
// and five more), and no more: the old file can be moved back afterwards.
constexpr unsigned kEveryTry = 6;

// A system that dies at its `killAt`-th change (a file made, moved or
// deleted): the change is not made, and nothing after it is, as when the
// process is killed there. Its files stay as they are for the next run.
struct Killed {};
class KillablePlatform : public FakePlatform {
public:
    int killAt = -1;  // changes left before the kill; -1: never
    bool dead = false;
    int changes = 0;

    void revive(uint32_t nextProcessId) {
        dead = false;
        killAt = -1;
        processId = nextProcessId;
    }
    bool replaceFile(const std::string& from, const std::string& to, xPathEncoding encoding,
                     bool* transient = nullptr) override {
        return change() && FakePlatform::replaceFile(from, to, encoding, transient);
    }
    bool deleteFile(const std::string& path, xPathEncoding encoding) override {
        return change() && FakePlatform::deleteFile(path, encoding);
    }
    std::unique_ptr<xWritableFile> createNewFile(const std::string& path, xPathEncoding encoding) override {
        return change() ? FakePlatform::createNewFile(path, encoding) : nullptr;
    }

private:
    bool change() {
        if (dead) return false;
        ++changes;
        if (killAt >= 0 && killAt-- == 0) {
            dead = true;
            throw Killed();
        }
        return true;
    }
};

const std::string kRoot = "C:\\Game";
const JournaledReplace::Relative kList = {"bin", "preUpd.xml"};

// The old stage: a list, bin\a.zpk and c.zpk. The new one places bin\a.zpk
// and bin\b.zpk (which had no file) and removes c.zpk.
void putOldStage(FakePlatform& platform) {
    platform.putFile(kRoot + "\\bin\\preUpd.xml", "old list");
    platform.putFile(kRoot + "\\bin\\a.zpk", "old a");
    platform.putFile(kRoot + "\\c.zpk", "old c");
}

// One stage run: the plan, the new files written (b.zpk's with a data file
// beside it, as the package writer makes one), the moves.
bool stageNew(FakePlatform& platform, xFailure& problem, xFailure* notPutBack = nullptr) {
    JournaledReplace journal(platform, xPathEncoding::Gbk, kRoot, kList, zpk::isStagePackagePath);
    if (!journal.plan({{"bin", "a.zpk"}, {"bin", "b.zpk"}}, {{"c.zpk"}}, problem)) return false;
    std::vector<std::unique_ptr<xSafeFileWriter>> files;
    for (const char* name : {"a.zpk", "b.zpk", "preUpd.xml"}) {
        const std::string target = kRoot + "\\bin\\" + name;
        files.push_back(std::make_unique<xSafeFileWriter>(target, xPathEncoding::Gbk, platform));
        const std::string content = name[0] == 'p' ? std::string("new list") : std::string("new ") + name[0];
        if (!files.back()->begin() || !files.back()->write(content.data(), content.size())) return false;
        if (name[0] == 'b') {
            std::string data;
            if (!createFileBeside(platform, target, ".data", xPathEncoding::Gbk, data)) return false;
            platform.deleteFile(data, xPathEncoding::Gbk);
        }
        if (!files.back()->prepare()) return false;
    }
    xFailure undo;
    const bool moved = journal.move({files[0].get(), files[1].get()}, *files[2], problem, undo);
    if (notPutBack) *notPutBack = undo;
    return moved;
}

// A failure as a test failure's message says it.
std::string told(const xFailure& failure) {
    return "kind " + std::to_string(int(failure.what)) + " " + failure.path + " " + failure.detail;
}

// What the launcher would apply: "none" without a list, else "old" or "new"
// when the list and every package are all of one stage, "mixed" otherwise.
std::string stageSeen(FakePlatform& platform) {
    std::string list;
    if (!platform.readFile(kRoot + "\\bin\\preUpd.xml", list)) return "none";
    const std::string a = platform.contentOf(kRoot + "\\bin\\a.zpk");
    const std::string b = platform.contentOf(kRoot + "\\bin\\b.zpk");
    const std::string c = platform.contentOf(kRoot + "\\c.zpk");
    if (list == "old list" && a == "old a" && b == "(none)" && c == "old c") return "old";
    if (list == "new list" && a == "new a" && b == "new b" && c == "(none)") return "new";
    return "mixed: " + list + ", " + a + ", " + b + ", " + c;
}

const std::vector<std::string> kOldFiles = {"bin/a.zpk", "bin/preupd.xml", "c.zpk"};
const std::vector<std::string> kNewFiles = {"bin/a.zpk", "bin/b.zpk", "bin/preupd.xml"};

// A stage killed at each of its changes, then the next run killed at each of
// its own, then a third: whatever is killed where, the launcher sees the old
// stage whole, no list, or the new stage whole; after a run that is not
// killed, the old stage or the new one is whole and nothing else is left.
TEST(JournaledReplace, AStageKilledAnywhereIsFinishedOrUndoneByTheNextRun) {
    bool stageEnded = false;
    std::set<std::string> seenAfterKill;
    for (int kill = 0; !stageEnded; ++kill) {
        bool recoveryEnded = false;
        for (int recoveryKill = -1; !recoveryEnded; ++recoveryKill) {
            SCOPED_TRACE("stage killed before change " + std::to_string(kill) + ", its recovery before change " +
                         std::to_string(recoveryKill));
            KillablePlatform platform;
            putOldStage(platform);
            platform.killAt = kill;
            xFailure problem;
            try {
                EXPECT_TRUE(stageNew(platform, problem)) << told(problem);
                stageEnded = true;
            } catch (const Killed&) {
            }
            const std::string seen = stageSeen(platform);
            EXPECT_TRUE(seen == "old" || seen == "none" || seen == "new") << seen;
            seenAfterKill.insert(seen);

            JournaledReplace::Recovery recovered;
            for (uint32_t run : {5678u, 9012u}) {
                platform.revive(run);
                if (run == 5678u) platform.killAt = recoveryKill;
                try {
                    JournaledReplace next(platform, xPathEncoding::Gbk, kRoot, kList, zpk::isStagePackagePath);
                    EXPECT_TRUE(next.recover(recovered, problem)) << told(problem);
                    if (run == 5678u) recoveryEnded = recoveryKill >= 0;
                } catch (const Killed&) {
                    const std::string between = stageSeen(platform);
                    EXPECT_TRUE(between == "old" || between == "none" || between == "new") << between;
                }
                if (recoveryKill < 0) break;
            }
            const std::string settled = stageSeen(platform);
            ASSERT_TRUE(settled == "old" || settled == "new") << settled;
            EXPECT_EQ(platform.filesUnder(kRoot), settled == "old" ? kOldFiles : kNewFiles);
            // Killed after its list was moved in, a stage is finished.
            if (seen == "new") {
                EXPECT_EQ(settled, "new");
            }
            if (stageEnded) {
                EXPECT_TRUE(recovered.settled.empty());
            }
        }
    }
    EXPECT_EQ(seenAfterKill, (std::set<std::string>{"old", "none", "new"}));
}

// A move that fails puts every target back and leaves nothing of the run.
TEST(JournaledReplace, AMoveThatFailsPutsEveryTargetBack) {
    const struct {
        std::string failing;
        xFailureKind problem;
    } cases[] = {
        // Held through every try: the new file is not moved in.
        {"bin\\preUpd.xml", xFailureKind::NewFileNotPlaced},
        {"bin\\a.zpk", xFailureKind::NewFileNotPlaced},
        {"bin\\b.zpk", xFailureKind::NewFileNotPlaced},
        // A removed target whose old file cannot be moved aside.
        {"c.zpk", xFailureKind::OldFileNotSetAside},
    };
    for (const auto& c : cases) {
        const std::string& failing = c.failing;
        SCOPED_TRACE(failing);
        FakePlatform platform;
        putOldStage(platform);
        if (failing == "c.zpk")
            platform.failOn(Call::Replace, kRoot + "\\c.zpk.");
        else
            platform.holdBriefly(kRoot + "\\" + failing, kEveryTry);
        xFailure problem, notPutBack;
        EXPECT_FALSE(stageNew(platform, problem, &notPutBack));
        EXPECT_EQ(problem.path, kRoot + "\\" + failing) << told(problem);
        EXPECT_EQ(problem.what, c.problem) << told(problem);
        EXPECT_FALSE(notPutBack) << told(notPutBack);
        EXPECT_EQ(stageSeen(platform), "old");
        EXPECT_EQ(platform.filesUnder(kRoot), kOldFiles);
    }
}

// A link another user left at a file the stage sets aside (the list, a
// package it replaces, one it removes) is never moved: Windows under Wine
// would move, then remove, the file it names. The stage stops, saying so,
// and the old stage and the file the link names stay as they were.
TEST(JournaledReplace, ALinkAtATargetIsNeverMovedOrDeletedThrough) {
    for (const std::string linked : {"bin\\preUpd.xml", "bin\\a.zpk", "c.zpk"}) {
        SCOPED_TRACE(linked);
        FakePlatform platform;
        platform.setLinkFreeRoot(kRoot, xPathEncoding::Gbk);
        putOldStage(platform);
        platform.putFile("C:\\Outside\\notes.txt", "notes");
        std::filesystem::remove(platform.hostNative(kRoot + "\\" + linked));
        if (!platform.plantLink(kRoot + "\\" + linked, "C:\\Outside\\notes.txt")) GTEST_SKIP() << "no symbolic links";
        xFailure problem;
        EXPECT_FALSE(stageNew(platform, problem));
        EXPECT_EQ(problem.what, xFailureKind::OldFileThroughLink) << told(problem);
        EXPECT_EQ(problem.path, kRoot + "\\" + linked) << told(problem);
        EXPECT_EQ(platform.contentOf("C:\\Outside\\notes.txt"), "notes");
        EXPECT_TRUE(std::filesystem::is_symlink(platform.hostNative(kRoot + "\\" + linked)));
    }
}

// Every file of the fake system's drives C: and Z:, with its bytes.
std::map<std::string, std::string> everyFile(const FakePlatform& platform) {
    std::map<std::string, std::string> files;
    for (const std::string drive : {"C:\\", "Z:\\"})
        for (const std::string& file : platform.filesUnder(drive)) {
            std::string windows = drive + file;
            for (char& c : windows)
                if (c == '/') c = '\\';
            files[drive + file] = platform.contentOf(windows);
        }
    return files;
}

// The stage killed right after its first operation for which `at` holds:
// nothing after it is made, moved or deleted, not even by its destructors.
void stageKilledAfter(KillablePlatform& platform, const std::function<bool(const FakePlatform::Operation&)>& at) {
    platform.onOperation = [&](const FakePlatform::Operation& operation) {
        if (platform.dead || !at(operation)) return;
        platform.dead = true;
        throw Killed();
    };
    xFailure problem;
    EXPECT_THROW(stageNew(platform, problem), Killed);
    platform.onOperation = nullptr;
    platform.revive(5678);
}

std::string lowered(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The Windows path of the one file under the install whose name ends so.
std::string onlyFileEndingWith(const FakePlatform& platform, const std::string& end) {
    std::vector<std::string> found;
    for (const std::string& file : platform.filesUnder(kRoot))
        if (endsWith(file, end)) found.push_back(kRoot + "\\" + file.substr(0, file.find('/')) + "\\" +
                                                 file.substr(file.find('/') + 1));
    EXPECT_EQ(found.size(), 1u) << end;
    return found.empty() ? std::string() : found.front();
}

bool recoverOnce(FakePlatform& platform, JournaledReplace::Recovery& recovery, xFailure& problem) {
    JournaledReplace next(platform, xPathEncoding::Gbk, kRoot, kList, zpk::isStagePackagePath);
    return next.recover(recovery, problem);
}

// A journal beside the list that names a file no stage makes, or is
// damaged, stops the recovery before anything is changed: the user's
// files, files outside the install, and the run that was cut off beside it
// stay as they are. The forged journals come with an empty temporary file
// of the list beside them, so that an undo would remove every placed target.
TEST(JournaledReplace, AJournalThatCannotBeTrustedChangesNothing) {
    const std::string list = "zpk journal 1\nL 1 bin/preUpd.xml\nend\n";
    struct Case {
        const char* what;
        const char* name;  // beside the list
        std::string text;
    };
    const std::vector<Case> cases = {
        {"the user's files", "preUpd.xml.77-1.move",
         "zpk journal 1\nP 0 bin/game.exe\nP 0 data/save.dat\nL 1 bin/preUpd.xml\nend\n"},
        {"a drive", "preUpd.xml.77-1.move", "zpk journal 1\nP 0 Z:\\x\\y.zpk\nL 1 bin/preUpd.xml\nend\n"},
        {"a drive, by elements", "preUpd.xml.77-1.move", "zpk journal 1\nP 0 Z:/x/y.zpk\nL 1 bin/preUpd.xml\nend\n"},
        {"the root", "preUpd.xml.77-1.move", "zpk journal 1\nP 0 \\x\\y.zpk\nL 1 bin/preUpd.xml\nend\n"},
        {"a parent", "preUpd.xml.77-1.move", "zpk journal 1\nP 0 ..\\..\\y.zpk\nL 1 bin/preUpd.xml\nend\n"},
        {"a parent, by elements", "preUpd.xml.77-1.move", "zpk journal 1\nP 0 ../../y.zpk\nL 1 bin/preUpd.xml\nend\n"},
        {"a device", "preUpd.xml.77-1.move", "zpk journal 1\nP 0 bin/nul.zpk\nL 1 bin/preUpd.xml\nend\n"},
        {"another list", "preUpd.xml.77-1.move", "zpk journal 1\nP 0 bin/a.zpk\nL 1 bin/game.exe\nend\n"},
        {"a target twice", "preUpd.xml.77-1.move", "zpk journal 1\nP 1 bin/a.zpk\nR 0 BIN/A.ZPK\n" + list.substr(14)},
        {"targets out of order", "preUpd.xml.77-1.move", "zpk journal 1\nR 0 c.zpk\nP 0 bin/a.zpk\n" + list.substr(14)},
        {"one byte more", "preUpd.xml.77-1.move", list + "x"},
        {"a line more", "preUpd.xml.77-1.move", list + "end\n"},
        {"cut, with no plan", "preUpd.xml.77-1.move", list.substr(0, list.size() - 1)},
        {"an empty move", "preUpd.xml.77-1.move", ""},
        {"a plan marking moves", "preUpd.xml.77-1.plan", list},
        {"a line of nothing", "preUpd.xml.77-1.plan", "zpk journal 1\n\nL 0 bin/preUpd.xml\nend\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KillablePlatform platform;
        putOldStage(platform);
        platform.putFile(kRoot + "\\bin\\game.exe", "game");
        platform.putFile(kRoot + "\\data\\save.dat", "save");
        platform.putFile("Z:\\x\\y.zpk", "outside on Z:");
        platform.putFile("C:\\x\\y.zpk", "outside at the root");
        platform.putFile("C:\\y.zpk", "outside, above the install");
        // A run of this install cut off once its list was set aside, which
        // a later run would undo.
        stageKilledAfter(platform, [](const FakePlatform::Operation& o) { return o.call == Call::Replace; });
        platform.putFile(kRoot + "\\bin\\" + c.name, c.text);
        platform.putFile(kRoot + "\\bin\\preUpd.xml.77-2.part", "");
        const std::map<std::string, std::string> before = everyFile(platform);

        JournaledReplace::Recovery recovery;
        xFailure problem;
        EXPECT_FALSE(recoverOnce(platform, recovery, problem));
        EXPECT_TRUE(recovery.refused);
        // The fake names files in lower case.
        EXPECT_EQ(problem.what, xFailureKind::UntrustedJournal) << told(problem);
        EXPECT_NE(lowered(problem.path).find(lowered(std::string("bin\\") + c.name)), std::string::npos)
            << told(problem);
        EXPECT_TRUE(recovery.settled.empty());
        EXPECT_EQ(everyFile(platform), before);
    }
}

// Once the journal that a run's moves depend on is mended, the run is
// undone: the old stage whole, nothing else left.
TEST(JournaledReplace, ARunIsSettledOnlyFromItsJournalWhole) {
    KillablePlatform platform;
    putOldStage(platform);
    stageKilledAfter(platform, [](const FakePlatform::Operation& o) { return o.call == Call::Replace; });
    EXPECT_EQ(stageSeen(platform), "none");
    const std::string move = onlyFileEndingWith(platform, ".move");
    const std::string whole = platform.contentOf(move);
    for (const std::string& damaged : {whole + "x", whole.substr(0, whole.size() - 1), whole.substr(0, 20)}) {
        platform.putFile(move, damaged);
        const std::map<std::string, std::string> before = everyFile(platform);
        JournaledReplace::Recovery recovery;
        xFailure problem;
        EXPECT_FALSE(recoverOnce(platform, recovery, problem));
        EXPECT_TRUE(recovery.refused);
        EXPECT_EQ(everyFile(platform), before);
    }
    platform.putFile(move, whole);
    JournaledReplace::Recovery recovery;
    xFailure problem;
    EXPECT_TRUE(recoverOnce(platform, recovery, problem)) << told(problem);
    ASSERT_EQ(recovery.settled.size(), 1u);
    EXPECT_FALSE(recovery.settled[0].finished);
    EXPECT_EQ(stageSeen(platform), "old");
    EXPECT_EQ(platform.filesUnder(kRoot), kOldFiles);
}

// Only a file of exactly the name and the first bytes that a stage gives
// its journal is taken for one. Any other is left as it is, whatever it
// would name; one of a journal's name is told.
TEST(JournaledReplace, FilesNamedLikeAJournalThatAreNoneAreLeftAlone) {
    const std::string names = "zpk journal 1\nP 0 bin/a.zpk\nL 0 bin/preUpd.xml\nend\n";
    struct Case {
        const char* name;
        std::string text;
        bool told;  // named as a journal is
    };
    const std::vector<Case> cases = {
        {"preUpd.xml.2024-06.plan", names, false},     {"preUpd.xml.2024-06.plan", "my notes", false},
        {"preUpd.xml.2024-6.plan", "my notes", true},  {"preUpd.xml.2024-6.move", "my notes\nend\n", true},
        {"preUpd.xml.012-3.move", names, false},        {"preUpd.xml.1-2-3.plan", names, false},
        {"preUpd.xml.4294967296-1.plan", names, false}, {"preUpd.xml.1-4294967296.plan", names, false},
        {"preUpd.xml.+1-2.plan", names, false},         {"preUpd.xml.1-.plan", names, false},
        {"preUpd.xml.-2.plan", names, false},           {"preUpd.xml.1-2.plan.txt", names, false},
        {"other.xml.1-2.plan", names, false},           {"preUpd.xml1-2.plan", names, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        putOldStage(platform);
        platform.putFile(kRoot + "\\bin\\preUpd.xml.2024-6.part", "");
        platform.putFile(kRoot + "\\bin\\" + c.name, c.text);
        const std::map<std::string, std::string> before = everyFile(platform);
        JournaledReplace::Recovery recovery;
        xFailure problem;
        EXPECT_TRUE(recoverOnce(platform, recovery, problem)) << told(problem);
        EXPECT_TRUE(recovery.settled.empty());
        EXPECT_EQ(recovery.notJournals.size(), c.told ? 1u : 0u);
        EXPECT_EQ(everyFile(platform), before);
    }
}

// A plan cut off while it was written, with nothing beside it: its run made
// nothing else yet, and the plan alone goes. A move journal cut off is
// taken only beside its whole plan (nothing was moved yet).
TEST(JournaledReplace, AJournalCutOffWhileWrittenIsTakenForWhatItIs) {
    KillablePlatform platform;
    putOldStage(platform);
    stageKilledAfter(platform, [](const FakePlatform::Operation& o) {
        return o.call == Call::CreateFile && endsWith(o.path, ".move");
    });
    const std::string plan = onlyFileEndingWith(platform, ".plan"), move = onlyFileEndingWith(platform, ".move");
    const std::string planText = platform.contentOf(plan), moveText = platform.contentOf(move);
    ASSERT_NE(moveText, "(none)");
    for (std::size_t length = 0; length < moveText.size(); ++length) {
        SCOPED_TRACE("the move journal cut to " + std::to_string(length) + " bytes");
        KillablePlatform cut;
        putOldStage(cut);
        stageKilledAfter(cut, [](const FakePlatform::Operation& o) {
            return o.call == Call::CreateFile && endsWith(o.path, ".move");
        });
        cut.putFile(move, moveText.substr(0, length));
        JournaledReplace::Recovery recovery;
        xFailure problem;
        EXPECT_TRUE(recoverOnce(cut, recovery, problem)) << told(problem);
        EXPECT_EQ(recovery.settled.size(), 1u);
        EXPECT_EQ(stageSeen(cut), "old");
        EXPECT_EQ(cut.filesUnder(kRoot), kOldFiles);
    }
    for (std::size_t length = 0; length < planText.size(); ++length) {
        SCOPED_TRACE("the plan cut to " + std::to_string(length) + " bytes");
        FakePlatform cut;
        putOldStage(cut);
        cut.putFile(plan, planText.substr(0, length));
        JournaledReplace::Recovery recovery;
        xFailure problem;
        EXPECT_TRUE(recoverOnce(cut, recovery, problem)) << told(problem);
        EXPECT_EQ(recovery.settled.size(), 1u);
        EXPECT_EQ(cut.filesUnder(kRoot), kOldFiles);
    }
}

// What a stage plans is what a later run trusts: a target no stage makes
// is refused before any journal is written.
TEST(JournaledReplace, APlanOfTargetsNoStageMakesIsRefused) {
    FakePlatform platform;
    putOldStage(platform);
    JournaledReplace journal(platform, xPathEncoding::Gbk, kRoot, kList, zpk::isStagePackagePath);
    xFailure problem;
    EXPECT_FALSE(journal.plan({{"bin", "game.exe"}}, {}, problem));
    EXPECT_EQ(problem.what, xFailureKind::JournalWouldNotBeTrusted) << told(problem);
    EXPECT_NE(problem.detail.find("bin/game.exe"), std::string::npos) << told(problem);
    EXPECT_EQ(platform.filesUnder(kRoot), kOldFiles);
}

// A platform that counts the listings of each folder.
class CountingPlatform : public KillablePlatform {
public:
    std::map<std::string, int> listings;  // by folded folder
    std::vector<std::string> fileNamesEndingWith(const std::string& folder, const std::string& suffix,
                                                 xPathEncoding encoding) override {
        ++listings[lowered(folder)];
        return KillablePlatform::fileNamesEndingWith(folder, suffix, encoding);
    }
};

// A stage of `count` packages in bin and `count` in data, each with its
// temporary file, cut off once the packages of bin are moved in (`killed`)
// or not; the listings of its moves and of the recovery after it.
std::map<std::string, int> listingsOfAStage(std::size_t count, bool killed) {
    CountingPlatform platform;
    platform.putFile(kRoot + "\\bin\\preUpd.xml", "old list");
    std::vector<JournaledReplace::Relative> placed;
    for (const char* folder : {"bin", "data"})
        for (std::size_t i = 0; i < count; ++i) placed.push_back({folder, "p" + std::to_string(i) + ".zpk"});
    std::size_t moved = 0;
    if (killed) {
        platform.onOperation = [&](const FakePlatform::Operation& o) {
            if (platform.dead || o.call != Call::Replace || !endsWith(o.path, ".zpk") || ++moved < count) return;
            platform.dead = true;
            throw Killed();
        };
    }
    try {
        JournaledReplace journal(platform, xPathEncoding::Gbk, kRoot, kList, zpk::isStagePackagePath);
        xFailure problem;
        EXPECT_TRUE(journal.plan(placed, {}, problem)) << told(problem);
        std::vector<std::unique_ptr<xSafeFileWriter>> files;
        std::vector<xSafeFileWriter*> writers;
        for (const JournaledReplace::Relative& target : placed) {
            files.push_back(std::make_unique<xSafeFileWriter>(kRoot + "\\" + target[0] + "\\" + target[1],
                                                              xPathEncoding::Gbk, platform));
            EXPECT_TRUE(files.back()->begin() && files.back()->write("new", 3) && files.back()->prepare());
            writers.push_back(files.back().get());
        }
        xSafeFileWriter list(kRoot + "\\bin\\preUpd.xml", xPathEncoding::Gbk, platform);
        EXPECT_TRUE(list.begin() && list.write("new list", 8) && list.prepare());
        xFailure notPutBack;
        EXPECT_EQ(journal.move(writers, list, problem, notPutBack), true) << told(problem);
    } catch (const Killed&) {
        platform.revive(5678);
        JournaledReplace::Recovery recovery;
        xFailure problem;
        EXPECT_TRUE(recoverOnce(platform, recovery, problem)) << told(problem);
        EXPECT_EQ(platform.contentOf(kRoot + "\\bin\\preUpd.xml"), "old list");
    }
    EXPECT_EQ(platform.filesUnder(kRoot).size(), killed ? 1u : 2 * count + 1);
    return platform.listings;
}

// Settling lists each folder of the targets a fixed number of times,
// however many targets it holds: the work grows with the targets, not
// with their square.
TEST(JournaledReplace, EachFolderIsListedAsOftenForManyTargetsAsForFew) {
    for (bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "cut off, then recovered" : "moved whole");
        const std::map<std::string, int> few = listingsOfAStage(2, killed), many = listingsOfAStage(40, killed);
        EXPECT_EQ(few, many);
        EXPECT_EQ(few.size(), 2u);
    }
}

}  // namespace
