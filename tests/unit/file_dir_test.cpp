// The directory tree and the abstract archive, through a small archive kind
// whose entries come from a list: loading on first use and only once, name
// folding, the forwarding of openFile to the owner, and open's rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive.h"
#include "core/string_utils.h"
#include "stream/memory_in_stream.h"

namespace {

// Stands in for a real archive kind. It logs the node of each load and each entry open, so the
// tests can check how often, and for which node, the tree calls back into its owner.
class ListArchive : public xArchive {
public:
    explicit ListArchive(std::vector<std::string> names) : names_(std::move(names)) {}

    // The call is logged before the filter, so a load asked for an entry shows up in `loads` too.
    // Only the archive itself gets children; a load of an entry adds nothing below it.
    void _loadInfo(xFileDir* dir) override {
        loads.push_back(dir);
        if (dir != this) return;
        for (const std::string& name : names_) {
            // Entries are stored in lower case because lookups fold the name they are asked for:
            // "B.EXE" is kept as "b.exe", and a name stored unfolded would not match.
            std::string folded = name;
            toLowerString(folded);
            _addEntry(this)->setName(folded);
        }
    }
    // The entry's own name serves as its content, so no package file is needed behind the archive.
    xSharedPtr<xInStream> _openEntry(xFileDir* entry) override {
        opened.push_back(entry);
        xMemoryInStream* stream = new xMemoryInStream();
        stream->attach(entry->name().data(), uint32_t(entry->name().size()), false);
        return xSharedPtr<xInStream>(stream);
    }

    std::vector<xFileDir*> loads;
    std::vector<xFileDir*> opened;

private:
    std::vector<std::string> names_;
};

TEST(FileDir, LoadsChildrenOnceOnFirstUse) {
    ListArchive archive({"a.dll", "B.EXE"});
    ASSERT_TRUE(archive.open("C:\\game\\bin"));
    EXPECT_TRUE(archive.loads.empty());
    EXPECT_FALSE(archive.loaded());

    const auto& children = archive.getChildren();
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0].name(), "a.dll");
    EXPECT_EQ(children[1].name(), "b.exe");
    EXPECT_EQ(children[1].parent(), &archive);
    EXPECT_EQ(children[1].owner(), &archive);
    EXPECT_TRUE(archive.loaded());

    // Both calls search the children already loaded, so the log must still hold the single load of
    // the archive.
    archive.findChild("a.dll");
    archive.openFile("b.exe");
    EXPECT_EQ(archive.loads, std::vector<xFileDir*>{&archive});
}

TEST(FileDir, FindChildFoldsTheAskedNameAndMatchesWholeNames) {
    ListArchive archive({"readme.txt", "dup.txt", "DUP.TXT", "sub\\x.txt", "\xB0\x41.dll"});
    archive.open("pkg.zpk");
    // Fetched before the table is built, since the expected values are addresses of these nodes.
    // They hold because the loop adds no entries.
    const auto& children = archive.getChildren();
    const struct {
        const char* asked;
        const xFileDir* expected;
    } cases[] = {
        {"README.TXT", &children[0]},
        {"readme.txt", &children[0]},
        {"readme.txt ", nullptr},
        {"readme", nullptr},
        {"dup.txt", &children[1]},  // the first of two equal names
        {"SUB\\X.TXT", &children[3]},
        {"sub/x.txt", nullptr},          // a separator is a byte like any other
        {"\xB0\x61.DLL", &children[4]},  // the second byte of a GBK character folds too
        {"", nullptr},
    };
    for (const auto& c : cases) EXPECT_EQ(archive.findChild(c.asked), c.expected) << c.asked;
}

TEST(FileDir, OpenFileHasTheChildsOwnerOpenIt) {
    ListArchive archive({"a.dll"});
    archive.open("pkg.zpk");
    xSharedPtr<xInStream> stream = archive.openFile("A.DLL");
    ASSERT_TRUE(stream);
    EXPECT_EQ(archive.opened, std::vector<xFileDir*>{archive.findChild("a.dll")});
    // An unknown name gives an empty handle without reaching `_openEntry`, so the log stays at one
    // entry.
    EXPECT_FALSE(archive.openFile("b.dll"));
    EXPECT_EQ(archive.opened.size(), 1u);
}

TEST(FileDir, NodeWithoutOwnerHasNoChildrenAndOpensNothing) {
    // With a null owner there is nobody to ask for children, yet the node still counts as loaded
    // after the first use.
    xFileDir node("dir", nullptr);
    EXPECT_TRUE(node.getChildren().empty());
    EXPECT_TRUE(node.loaded());
    EXPECT_FALSE(node.openFile("x"));
}

TEST(FileDir, FindChildOnAnEntryAsksTheOwnerToLoadThatEntry) {
    ListArchive archive({"a.dll"});
    archive.open("pkg.zpk");
    xFileDir* entry = archive.findChild("a.dll");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->findChild("x"), nullptr);
    EXPECT_EQ(archive.loads, (std::vector<xFileDir*>{&archive, entry}));
    // The load added nothing, but an empty result counts as loaded as well, so the owner is not
    // asked a second time.
    entry->getChildren();
    EXPECT_EQ(archive.loads.size(), 2u);
}

TEST(FileDir, CopyIsDeepAndTheCopiedChildrenNameTheCopy) {
    ListArchive archive({"a", "b"});
    archive.open("pkg.zpk");
    xFileDir* a = archive.findChild("a");
    a->setPackedName("A");
    archive._addEntry(a)->setName("inner");
    // The copy keeps the owner and parent of its source, while its children must point to the
    // copy; otherwise they would refer to a node that may go away first.
    xFileDir copy(*a);
    EXPECT_EQ(copy.name(), "a");
    EXPECT_EQ(copy.packedName(), "A");
    xFileDir assigned("x", nullptr);
    assigned = *a;
    EXPECT_EQ(assigned.packedName(), "A");
    EXPECT_EQ(copy.owner(), &archive);
    EXPECT_EQ(copy.parent(), &archive);
    ASSERT_EQ(copy.getChildren().size(), 1u);
    EXPECT_EQ(copy.getChildren()[0].parent(), &copy);
    EXPECT_NE(&copy.getChildren()[0], &a->getChildren()[0]);

    // Growing the children sequence copies the nodes: grandchildren follow.
    for (int i = 0; i < 64; ++i) archive._addEntry(&archive)->setName("n" + std::to_string(i));
    // Looked up again because the additions may have moved the nodes: `a` must not be used after
    // the loop.
    xFileDir* moved = archive.findChild("a");
    EXPECT_EQ(moved->packedName(), "A");
    ASSERT_EQ(moved->getChildren().size(), 1u);
    EXPECT_EQ(moved->getChildren()[0].parent(), moved);
}

TEST(Archive, OpenBindsNormalisedPathAndOwnsItself) {
    ListArchive archive({});
    EXPECT_EQ(archive.owner(), nullptr);
    EXPECT_EQ(archive.getPath(), "");
    // Slashes become backslashes and the doubled one collapses, while the separator at the end is
    // kept.
    ASSERT_TRUE(archive.open("C:/game//bin/"));
    EXPECT_EQ(archive.getPath(), "C:\\game\\bin\\");
    EXPECT_EQ(archive.owner(), &archive);
    // Compares addresses, not text: without an error the shared empty string itself is returned.
    EXPECT_EQ(&archive.getLastError(), &sharedEmptyString());
}

TEST(Archive, SecondOpenRefusedOnlyWhenChildrenExist) {
    ListArchive full({"a"});
    full.open("one\\");
    full.getChildren();
    EXPECT_FALSE(full.open("two\\"));
    EXPECT_EQ(full.getPath(), "one\\");
    EXPECT_EQ(full.getChildren().size(), 1u);

    ListArchive empty({});
    empty.open("one\\");
    empty.getChildren();
    // A load that found nothing does not block a second open. The path changes, but the loaded
    // mark survives, so the list is not asked for again.
    EXPECT_TRUE(empty.open("two\\"));
    EXPECT_EQ(empty.getPath(), "two\\");
    empty.getChildren();
    EXPECT_EQ(empty.loads.size(), 1u);  // not loaded again
}

TEST(Archive, UseBeforeOpenMarksLoadedForGood) {
    ListArchive archive({"a"});
    // Before open the archive has no owner, so this lookup loads nothing but still sets the loaded
    // mark. Opening does not clear it, and "a" stays unfound afterwards.
    EXPECT_EQ(archive.findChild("a"), nullptr);
    EXPECT_TRUE(archive.loads.empty());
    ASSERT_TRUE(archive.open("pkg.zpk"));
    EXPECT_EQ(archive.findChild("a"), nullptr);
    EXPECT_TRUE(archive.loads.empty());
}

}  // namespace
