// Path functions against the real shell and C runtime functions.
#include "core/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

using testsupport::TempDir;

// The check is EXPECT because an ASSERT macro returns without a value, which a function returning
// a string cannot do. On failure the caller goes on with whatever dir holds.
std::string exeDir() {
    std::string dir;
    EXPECT_TRUE(exeDirectory(dir));
    return dir;
}


TEST(ExeDirectory, IsTheFolderOfTheRunningProgram) {
    const std::string dir = exeDir();
    // ASSERT, since dir[1] and dir.back() below may only be read when there are characters to
    // read.
    ASSERT_GE(dir.size(), 3u);
    EXPECT_EQ(dir[1], ':');
    EXPECT_NE(dir.back(), '\\');
    EXPECT_TRUE(fs::exists(fs::path(dir) / "paths_wintest.exe"));
}

TEST(ExeRelativePath, ResolvesBesideTheExecutable) {
    const std::string dir = exeDir();
    // A last element without a dot counts as a folder and gains a closing backslash: data\readme
    // becomes data\readme\. Forward slashes turn into backslashes, ".." is resolved, and a path
    // with its own drive passes unchanged.
    const struct {
        std::string relative, expected;
    } cases[] = {
        {"cmdparam.par", dir + "\\cmdparam.par"},
        {"bin\\preUpd.xml", dir + "\\bin\\preUpd.xml"},
        {"bin/preUpd.xml", dir + "\\bin\\preUpd.xml"},
        {"data\\readme", dir + "\\data\\readme\\"},
        {"bin\\..\\x.txt", dir + "\\x.txt"},
        {"Q:\\other\\a.dll", "Q:\\other\\a.dll"},
    };
    for (const auto& c : cases) EXPECT_EQ(exeRelativePath(c.relative), c.expected) << c.relative;
}

TEST(CreateDirectories, MakesTheChainOnceAndFailsOnAMissingDrive) {
    TempDir temp;
    const std::string deep = temp.path().string() + "\\new\\deep\\";
    EXPECT_TRUE(createDirectories(deep));
    EXPECT_TRUE(fs::is_directory(temp.path().string() + "\\new"));
    EXPECT_TRUE(fs::is_directory(temp.path().string() + "\\new\\deep"));
    // A chain that exists already counts as success.
    EXPECT_TRUE(createDirectories(deep));
    // This needs a machine without a Q: drive.
    EXPECT_FALSE(createDirectories("Q:\\nowhere\\deep\\"));
}

TEST(FileTests, ExistsNameAndDelete) {
    TempDir temp;
    const std::string file = temp.path().string() + "\\a.dll";
    std::ofstream(file) << "x";
    EXPECT_TRUE(fileExists(file));
    EXPECT_TRUE(fileExists(temp.path().string()));
    EXPECT_FALSE(fileExists(temp.path().string() + "\\b.dll"));

    std::string name;
    EXPECT_TRUE(fileNameOf(name, file));
    EXPECT_EQ(name, "a.dll");
    // A closing backslash stays part of the name returned.
    EXPECT_TRUE(fileNameOf(name, temp.path().string() + "\\readme\\"));
    EXPECT_EQ(name, "readme\\");

    EXPECT_TRUE(deleteFile(file));
    EXPECT_FALSE(fileExists(file));
    EXPECT_FALSE(deleteFile(file));
}

}  // namespace
