/*
 * Pins the text rules for Windows paths: normalizing, taking the parent, stripping an extension,
 * and joining a relative path to the program's folder. GBK samples run through them because a
 * character's second byte can equal the backslash, so splitting has to go by character, not by
 * byte. The join is tested on a fake platform whose module file each part sets first, while the
 * overlong path at the end is looked up on the real file system.
 */
#include "core/paths.h"
#include "core/process.h"

#include <gtest/gtest.h>

#include "fake_platform.h"
#include "gbk_samples.h"

namespace {

// Slashes become backslashes, runs of them shrink to one, and "." and ".." stay as they are. A
// last element without a dot is taken for a folder and gets a closing separator: C:\Game\bin
// becomes C:\Game\bin\, while x.txt gets none.
TEST(NormalizePath, Cases) {
    const struct {
        std::string input, expected;
    } cases[] = {
        {"", ""},
        {"\\", ""},
        {"\\/\\", ""},
        {"C:/Game//bin/./x.txt", "C:\\Game\\bin\\.\\x.txt"},
        {"C:\\Game\\bin", "C:\\Game\\bin\\"},
        {"C:\\Game\\bin\\a.dll\\", "C:\\Game\\bin\\a.dll\\"},
        {"\\x", "x\\"},
        {"C:", "C:\\"},
        {"C:\\Game\\..\\a.b", "C:\\Game\\..\\a.b"},
        // A network path keeps its leading pair of separators.
        {"\\\\server\\share\\f.txt", "\\\\server\\share\\f.txt"},
        {"//server/share/dir", "\\\\server\\share\\dir\\"},
        {"\\\\\\server\\f.txt", "\\\\server\\f.txt"},
        // A second byte 0x5C neither splits nor ends an element.
        {"C:\\" GBK_CHENG "\\" GBK_YUN "\\cmdparam.par", "C:\\" GBK_CHENG "\\" GBK_YUN "\\cmdparam.par"},
        {"C:\\" GBK_YUN, "C:\\" GBK_YUN "\\"},
        {"C:\\" GBK_YUN "\\", "C:\\" GBK_YUN "\\"},
        {"C:\\" GBK_YUN ".txt", "C:\\" GBK_YUN ".txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalizePath(c.input), c.expected) << c.input;
        std::string inPlace = c.input;
        normalizePathInPlace(inPlace);
        EXPECT_EQ(inPlace, c.expected);
    }
}

TEST(ParentDirectory, Cases) {
    const struct {
        std::string input, expected;
    } cases[] = {
        {"C:\\Game\\bin\\a.dll", "C:\\Game\\bin\\"},
        {"C:\\Game\\bin\\", "C:\\Game\\"},
        {"C:\\Game\\bin", "C:\\Game\\"},
        {"C:\\", "..\\"},
        {"a.txt", "..\\"},
        {"C:/Game/new/deep/", "C:\\Game\\new\\"},
        {"\\\\server\\share\\f.txt", "\\\\server\\share\\"},
        {"C:\\" GBK_YUN "\\" GBK_CHENG, "C:\\" GBK_YUN "\\"},
        {"C:\\" GBK_YUN "\\a.dll", "C:\\" GBK_YUN "\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(parentDirectory(c.input), c.expected) << c.input;
}

// Only a dot in the last element counts, and only the last such dot: archive.tar.gz loses .gz,
// while the dot in Game.old is left alone. Slashes are not converted here.
TEST(StripExtension, Cases) {
    const struct {
        std::string input, expected;
    } cases[] = {
        {"", ""},
        {"C:\\Game\\bin\\a.dll", "C:\\Game\\bin\\a"},
        {"C:\\Game.old\\bin\\readme", "C:\\Game.old\\bin\\readme"},
        {"C:/Game.old/bin/readme", "C:/Game.old/bin/readme"},
        {"archive.tar.gz", "archive.tar"},
        {"noext", "noext"},
        {"C:\\Game\\bin\\readme\\", "C:\\Game\\bin\\readme\\"},
        // A second byte 0x5C after the dot is no separator: the dot is the
        // name's own.
        {"C:\\a.b" GBK_YUN "readme", "C:\\a"},
        {"C:\\" GBK_YUN "\\" GBK_JIAN ".dll", "C:\\" GBK_YUN "\\" GBK_JIAN},
    };
    for (const auto& c : cases) {
        std::string path = c.input;
        // The argument itself is edited and returned by reference, so this call has to come before
        // the check of `path`.
        EXPECT_EQ(&stripExtension(path), &path);
        EXPECT_EQ(path, c.expected) << c.input;
    }
}

// The whole argument text goes into one pair of quotes, inner and trailing blanks included; empty
// text adds neither quotes nor a blank.
TEST(ProcessCommandLine, QuotesNonEmptyArguments) {
    EXPECT_EQ(processCommandLine("C:\\Game\\bin\\ZorPatch.dat", "-url u1"),
              "C:\\Game\\bin\\ZorPatch.dat \"-url u1\"");
    EXPECT_EQ(processCommandLine("C:\\Game\\bin\\ZorPatch.dat", ""), "C:\\Game\\bin\\ZorPatch.dat");
    EXPECT_EQ(processCommandLine("C:\\Program Files\\Game\\bin\\ZorPatch.dat", "reRun prcId=1 "),
              "C:\\Program Files\\Game\\bin\\ZorPatch.dat \"reRun prcId=1 \"");
}

TEST(ExeRelativePath, JoinsByCharacterAndNeverYieldsAnotherPath) {
    testsupport::FakePlatform platform;
    platform.moduleFile = "C:\\" GBK_CHENG "\\" GBK_YUN "\\launcher.exe";
    EXPECT_EQ(exeRelativePath("cmdparam.par", platform), "C:\\" GBK_CHENG "\\" GBK_YUN "\\cmdparam.par");
    EXPECT_EQ(exeRelativePath("bin\\" GBK_JIAN ".dll", platform), "C:\\" GBK_CHENG "\\" GBK_YUN "\\bin\\" GBK_JIAN ".dll");
    std::string name;
    ASSERT_TRUE(fileNameOf(name, exeRelativePath("bin\\" GBK_YUN, platform), platform));
    // The expected backslash is a separator of its own after a name without a dot, not the second
    // byte of the character.
    EXPECT_EQ(name, GBK_YUN "\\");

    // A join past the shell's 259 characters still names its file; one past
    // the system's longest path names none, not the install folder.
    platform.moduleFile = "C:\\" + std::string(240, 'g') + "\\launcher.exe";
    const std::string deep = "bin\\" + std::string(20, 'x') + ".dat";
    // The join is 272 characters: 3 for the drive, 240 for the folder, 1 separator and 28 for
    // `deep`.
    EXPECT_EQ(exeRelativePath(deep, platform), "C:\\" + std::string(240, 'g') + "\\" + deep);
    ASSERT_TRUE(fileNameOf(name, exeRelativePath(deep, platform), platform));
    EXPECT_EQ(name, std::string(20, 'x') + ".dat");
    const std::string tooLong = "bin\\" + std::string(32767, 'x') + ".dat";
    EXPECT_EQ(exeRelativePath(tooLong, platform), "");
    // The Shown form gives the joined text even where exeRelativePath gives none, so a result from
    // it does not mean the path can be used.
    EXPECT_EQ(exeRelativePathShown(tooLong, platform), "C:\\" + std::string(240, 'g') + "\\" + tooLong);
}

TEST(PathLimits, OverlongPathsAreTakenWholeNotCut) {
    // Its first 259 bytes name an existing directory; the whole path names nothing.
    const std::string longPath = std::string(".") + std::string(258, '/') + "missing.txt";
    // The dot and 258 slashes make 259 bytes, and the name brings the path to 270; a cut at 259
    // would find the current directory and answer true.
    EXPECT_FALSE(fileExists(longPath));
    // Filled beforehand so that a call that leaves it untouched fails the comparison.
    std::string name = "previous";
    EXPECT_TRUE(fileNameOf(name, longPath));
    EXPECT_EQ(name, "missing.txt");
    // A folder counts as existing, so the false above comes from the missing name and not from "."
    // being refused.
    EXPECT_TRUE(fileExists("."));
}

}  // namespace
