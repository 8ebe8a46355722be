#include "update/pre_update_layout.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/pre_update.h"
#include "fake_platform.h"
#include "gbk_samples.h"
#include "os/gbk_names.h"
#include "zip_test_package.h"

namespace {

using Destinations = std::vector<std::string>;

std::string fileNameOf(const std::string& destination) {
    return destination.substr(gbkFindLastOf(destination, "\\") + 1);
}

// The launcher applies a list as zpk writes it, from the packages where zpk
// lays them: names that need escaping in the list, a GBK second byte that is
// the byte of '\', a dot in a folder's name, two destinations that share a
// package.
TEST(PreUpdateLayout, TheLauncherAppliesTheListAndPackagesAsWritten) {
    const Destinations destinations = {"bin\\a.dll", "bin\\a.exe", "data\\" GBK_YUN " & 'q'.dat",
                                       "x.v2\\" GBK_CHENG ".txt"};
    testsupport::FakePlatform platform;
    std::map<std::string, ziptest::HandPackage> packages;
    for (const std::string& destination : destinations) {
        platform.putFile("C:\\Game\\" + destination, "old");
        packages[packagePathOf(destination)].entries.emplace_back(fileNameOf(destination), "new " + destination);
    }
    for (const auto& [path, package] : packages) platform.putFile("C:\\Game\\" + path, package.build());
    platform.putFile(std::string("C:\\Game\\") + kPreUpdateListPath, preUpdateListText(destinations));

    applyPreUpdate(platform);
    for (const std::string& destination : destinations) {
        EXPECT_EQ(platform.contentOf("C:\\Game\\" + destination), "new " + destination);
        EXPECT_FALSE(platform.exists("C:\\Game\\" + packagePathOf(destination))) << destination;
    }
}

// zpk takes a list for its own, and removes the packages it names, only
// when the list is exactly as zpk writes it.
TEST(PreUpdateLayout, AListReadsBackOnlyAsItWasWritten) {
    for (const Destinations& destinations :
         {Destinations{}, Destinations{"a.dll"}, Destinations{"bin\\a.dll", "&<>\"'.dat", "&amp;.txt", GBK_YUN ".x"}}) {
        Destinations read = {"left over"};
        EXPECT_TRUE(parsePreUpdateListText(preUpdateListText(destinations), read));
        EXPECT_EQ(read, destinations);
    }
    const std::string written = preUpdateListText({"bin\\a.dll"});
    const auto withRawPath = [&](const std::string& raw) {
        std::string text = written;
        return text.replace(text.find("bin\\a.dll"), 9, raw);
    };
    const std::string notOurs[] = {
        "",
        "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<preUpd><flist><file dstPath=\"bin\\a.dll\"/></flist></preUpd>\n",
        written.substr(0, written.size() - 1),
        written + "\n",
        withRawPath("a&amp.dll"),
        withRawPath("a&bogus;.dll"),
        withRawPath("a<b.dll"),
        withRawPath("a\"b.dll"),
    };
    for (const std::string& text : notOurs) {
        Destinations read;
        EXPECT_FALSE(parsePreUpdateListText(text, read)) << text;
    }
}

TEST(PreUpdateLayout, PackagesAndFoldersAreFoundByCharacter) {
    const struct {
        const char* path;
        const char* package;
        bool folder;
    } cases[] = {
        {"bin\\a.dll", "bin\\a.zpk", false},
        {"a.tar.gz", "a.tar.zpk", false},
        {"bin\\readme", "bin\\readme.zpk", true},
        {"Game.v2\\readme", "Game.v2\\readme.zpk", true},  // the dot is in a folder's name
        {"bin\\" GBK_YUN ".dll", "bin\\" GBK_YUN ".zpk", false},
        {"bin\\\x81.dll", "bin\\\x81.dll.zpk", true},  // a lead byte takes the dot along
    };
    for (const auto& c : cases) {
        EXPECT_EQ(packagePathOf(c.path), c.package) << c.path;
        EXPECT_EQ(isTakenForFolder(c.path), c.folder) << c.path;
    }
    for (const char* name : {"a.zpk", "A.ZPK", "b.x.Zpk"}) EXPECT_TRUE(hasPackageExtension(name)) << name;
    for (const char* name : {"zpk", "a.zpk.dll", "a.zpkx", "a\x81.zpk"}) EXPECT_FALSE(hasPackageExtension(name)) << name;
}

}  // namespace
