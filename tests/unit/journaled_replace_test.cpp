#include "journaled_replace.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fake_platform.h"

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
bool stageNew(FakePlatform& platform, std::string& problem) {
    JournaledReplace journal(platform, xPathEncoding::Gbk, kRoot, kList);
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
    return journal.move({files[0].get(), files[1].get()}, *files[2], problem);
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
            std::string problem;
            try {
                EXPECT_TRUE(stageNew(platform, problem)) << problem;
                stageEnded = true;
            } catch (const Killed&) {
            }
            const std::string seen = stageSeen(platform);
            EXPECT_TRUE(seen == "old" || seen == "none" || seen == "new") << seen;
            seenAfterKill.insert(seen);

            std::vector<JournaledReplace::Recovered> recovered;
            for (uint32_t run : {5678u, 9012u}) {
                platform.revive(run);
                if (run == 5678u) platform.killAt = recoveryKill;
                try {
                    JournaledReplace next(platform, xPathEncoding::Gbk, kRoot, kList);
                    EXPECT_TRUE(next.recover(recovered, problem)) << problem;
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
                EXPECT_TRUE(recovered.empty());
            }
        }
    }
    EXPECT_EQ(seenAfterKill, (std::set<std::string>{"old", "none", "new"}));
}

// A move that fails puts every target back and leaves nothing of the run.
TEST(JournaledReplace, AMoveThatFailsPutsEveryTargetBack) {
    for (const std::string failing : {"bin\\preUpd.xml", "bin\\a.zpk", "bin\\b.zpk", "c.zpk"}) {
        SCOPED_TRACE(failing);
        FakePlatform platform;
        putOldStage(platform);
        if (failing == "c.zpk")
            platform.failOn(Call::Replace, kRoot + "\\c.zpk.");
        else
            platform.holdBriefly(kRoot + "\\" + failing, kEveryTry);
        std::string problem;
        EXPECT_FALSE(stageNew(platform, problem));
        EXPECT_NE(problem.find(failing), std::string::npos) << problem;
        EXPECT_EQ(problem.find("not put back"), std::string::npos) << problem;
        EXPECT_EQ(stageSeen(platform), "old");
        EXPECT_EQ(platform.filesUnder(kRoot), kOldFiles);
    }
}

}  // namespace
