/*
 * Places three prepared files through xReplaceAllOrNone on a fake platform and checks that a
 * failure at any point brings the earlier state back. Each case prepares all writers first, then
 * arranges its fault, then places the files in order until one is refused. Only a full run calls
 * finish(). The folder is inspected after both the placement and the writers are gone, so
 * leftovers of either would be seen.
 */
#include "core/replace_all_or_none.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_platform.h"

namespace {

using testsupport::FakePlatform;
using Call = FakePlatform::Call;

const std::string kFolder = "C:\\Game\\bin";
const std::string kTargets[] = {kFolder + "\\a.zpk", kFolder + "\\b.zpk", kFolder + "\\preUpd.xml"};
// A hold on a target that outlasts every try of the safe writer's move (one
// and five more), and no more: the old file can be moved back afterwards.
constexpr unsigned kEveryTry = 6;

// Three files placed in order; b.zpk had no old file. Whatever fails, every
// target ends all old or all new, and nothing else stays in the folder.
TEST(ReplaceAllOrNone, EveryTargetEndsOldOrEveryTargetNew) {
    const struct {
        const char* name;
        void (*arrange)(FakePlatform&);
        std::size_t placed;  // targets placed before the failure; 3: none
        // What the placement must report as impossible to put back; empty wherever the undo
        // succeeds.
        std::vector<std::string> stranded;
    } cases[] = {
        {"nothing fails", [](FakePlatform&) {}, 3, {}},
        {"the first cannot be moved in", [](FakePlatform& p) { p.holdBriefly(kTargets[0], kEveryTry); }, 0, {}},
        {"a target without an old file cannot be moved in",
         [](FakePlatform& p) { p.holdBriefly(kTargets[1], kEveryTry); }, 1, {}},
        {"the last cannot be moved in", [](FakePlatform& p) { p.holdBriefly(kTargets[2], kEveryTry); }, 2, {}},
        {"an old file cannot be set aside",
         [](FakePlatform& p) { p.failOn(Call::Replace, kTargets[2] + "."); }, 2, {}},
        {"no name to set an old file aside under",
         [](FakePlatform& p) { p.failOn(Call::CreateFile, kTargets[2] + ".1234-"); }, 2, {}},
        {"a new file that cannot be taken back is named",
         [](FakePlatform& p) {
             // The hold makes the third placement fail after two succeeded. Undoing b.zpk means
             // deleting it, as it had no old file, and that delete is refused too. So b.zpk stays
             // new and is named, while the other two targets return to their old content.
             p.holdBriefly(kTargets[2], kEveryTry);
             p.failOn(Call::Delete, kTargets[1]);
         },
         2, {kTargets[1] + " (new, could not be removed)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        platform.putFile(kTargets[0], "old a");
        platform.putFile(kTargets[2], "old list");
        std::vector<std::unique_ptr<xSafeFileWriter>> files;
        for (const std::string& target : kTargets) {
            files.push_back(std::make_unique<xSafeFileWriter>(target, xPathEncoding::Gbk, platform));
            ASSERT_TRUE(files.back()->begin() && files.back()->write("new", 3) && files.back()->prepare());
        }
        // Faults are set only now, after every prepare(), so they strike the placement and not the
        // writing of the new files.
        c.arrange(platform);

        std::vector<std::string> stranded;
        {
            xReplaceAllOrNone placement(platform);
            std::size_t placed = 0;
            while (placed < files.size() && placement.place(*files[placed])) ++placed;
            EXPECT_EQ(placed, c.placed);
            if (placed == files.size()) placement.finish();
            // Read while the placement still exists, so the undo must already have been tried when
            // place() refused a file, not only on destruction.
            stranded = placement.stranded();
        }
        // A prepared but unplaced writer still has its temporary file; destroying the writers lets
        // the folder listing below demand that none is left.
        files.clear();

        EXPECT_EQ(stranded, c.stranded);
        const bool allNew = c.placed == 3;
        std::string content;
        EXPECT_TRUE(platform.readFile(kTargets[0], content));
        EXPECT_EQ(content, allNew ? "new" : "old a");
        // b.zpk may exist in two cases only: everything was placed, or its removal during the undo
        // failed.
        EXPECT_EQ(platform.exists(kTargets[1]), allNew || !c.stranded.empty());
        EXPECT_TRUE(platform.readFile(kTargets[2], content));
        EXPECT_EQ(content, allNew ? "new" : "old list");
        const std::vector<std::string> all = {"a.zpk", "b.zpk", "preupd.xml"};
        const std::vector<std::string> old = {"a.zpk", "preupd.xml"};
        EXPECT_EQ(platform.filesUnder(kFolder), allNew || !c.stranded.empty() ? all : old);
    }
}

}  // namespace
