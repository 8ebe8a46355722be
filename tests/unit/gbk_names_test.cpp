/*
 * Checks how GBK path bytes are compared, searched, folded and matched against Windows device
 * names. Path keys are tested from two sides: against a table of spelling pairs, and against the
 * fake platform's own file lookup. Much of the sample data turns on one property of GBK: a
 * character's second byte can equal an ASCII letter or a backslash, so code that goes byte by byte
 * gets names wrong.
 */
#include "os/gbk_names.h"

#include <gtest/gtest.h>

#include "fake_platform.h"
#include "gbk_samples.h"
#include "one_file_spellings.h"
#include "os/platform.h"

namespace {

TEST(GbkNames, OneFileOrTwo) {
    const struct {
        const char* a;
        const char* b;
        bool oneFile;
    } cases[] = {
        {"Bin\\A.DLL", "bin\\a.dll", true},
        {"ui\\" GBK_SUO ".png", "ui\\" GBK_JIAN ".png", false},
        {GBK_JI ".dat", GBK_JI_FOLDED_BYTEWISE ".dat", false},
        {"C:\\" GBK_YUN "\\A", "C:\\" GBK_YUN "\\a", true},
        {"bin\\a.zpk.", "bin\\a.zpk", true},
        {"bin\\a.zpk . .", "bin\\A.ZPK", true},
        {"bin.\\a", "bin\\a", true},  // every element loses a dot at its end
        {"data.\\a.dll", "DATA\\A.DLL", true},
        {"bin..\\a", "bin\\a", false},  // only one, and only the last element its blanks
        {"bin \\a", "bin\\a", false},
        {"bin .\\a", "bin\\a", false},
        {"bin\\..", "bin\\.", false},
        {"bin\\a b", "bin\\a", false},
    };
    xPlatform& platform = defaultPlatform();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " | " + c.b);
        // The qualified call runs the base class's nameKey even where the platform overrides it.
        // Rows with false matter as much as the others: they fail if the key merges two different
        // files.
        EXPECT_EQ(platform.xPlatform::nameKey(c.a, xPathEncoding::Gbk) ==
                      platform.xPlatform::nameKey(c.b, xPathEncoding::Gbk),
                  c.oneFile);
    }
}

// The fake finds the file under the spellings that Windows finds it under,
// and the platform's own key follows them.
TEST(GbkNames, TheFakeAndTheKeyFindOneFileAsWindowsDoes) {
    testsupport::FakePlatform platform;
    platform.putFile("C:\\Game\\bin\\a.zpk", "package");
    const std::string key = platform.nameKey("C:\\Game\\bin\\a.zpk", xPathEncoding::Gbk);
    for (const testsupport::OneFileSpelling& c : testsupport::kSpellingsOfBinAZpk) {
        SCOPED_TRACE(c.path);
        const std::string path = std::string("C:\\Game\\") + c.path;
        EXPECT_EQ(platform.pathExists(path, xPathEncoding::Gbk), c.found);
        // Checked both ways: a spelling that misses the file must also get a different key.
        EXPECT_EQ(platform.nameKey(path, xPathEncoding::Gbk) == key, c.found);
    }
}

TEST(GbkNames, StepByCharacter) {
    EXPECT_EQ(gbkFindLastOf("C:\\" GBK_YUN, "\\"), 2u);
    EXPECT_EQ(gbkFindLastOf("a.b" GBK_YUN "c", "."), 1u);
    EXPECT_EQ(gbkFindLastOf(GBK_YUN, "\\/"), std::string::npos);
    EXPECT_TRUE(gbkEndsWithSeparator("C:\\" GBK_YUN "\\"));
    EXPECT_FALSE(gbkEndsWithSeparator("C:\\" GBK_YUN));
    // A lead byte at the end stands alone.
    EXPECT_EQ(gbkFindLastOf("a\\\xDF", "\\"), 1u);
    // Only the ASCII letters A and B change; the two-byte character and the lone lead byte keep
    // their bytes.
    EXPECT_EQ(foldGbkName("AB" GBK_SUO "\xDF"), "ab" GBK_SUO "\xDF");
}

// The part before the first dot decides, without its trailing blanks and in either case: "nul
// .txt" is judged as nul, while "a.nul" is judged as a.
TEST(GbkNames, DeviceNames) {
    const struct {
        const char* name;
        bool device;
    } cases[] = {
        {"nul", true},    {"NUL.dll", true}, {"nul .txt", true}, {"com1.tar.gz", true}, {"Lpt9", true},
        {"aux.", true},   {"CONOUT$", true}, {"con ", true},     {"nul.dll.", true},    {"com0", false},
        {"nula", false},  {"lpt", false},    {"a.nul", false},   {"connect", false},    {"", false},
        {"\xC4\xCF" "con", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isWindowsDeviceName(c.name), c.device) << c.name;
}

}  // namespace
