#include "os/gbk_names.h"

#include <gtest/gtest.h>

#include "os/platform.h"

namespace {

// 運 (DF 5C) ends in the byte of '\'; 鎖 (E6 69) and 鍵 (E6 49) differ only
// in a second byte that is the byte of 'i' or 'I'; 機 (99 43) and 檆 (99 63)
// likewise with 'C' and 'c'.
#define YUN "\xDF\x5C"
#define SUO "\xE6\x69"
#define JIAN "\xE6\x49"
#define JI "\x99\x43"
#define JI_FOLDED_BYTEWISE "\x99\x63"

TEST(GbkNames, OneFileOrTwo) {
    const struct {
        const char* a;
        const char* b;
        bool oneFile;
    } cases[] = {
        {"Bin\\A.DLL", "bin\\a.dll", true},
        {"ui\\" SUO ".png", "ui\\" JIAN ".png", false},
        {JI ".dat", JI_FOLDED_BYTEWISE ".dat", false},
        {"C:\\" YUN "\\A", "C:\\" YUN "\\a", true},
        {"bin\\a.zpk.", "bin\\a.zpk", true},
        {"bin\\a.zpk . .", "bin\\A.ZPK", true},
        {"bin.\\a", "bin\\a", false},  // only the last element loses its dots
        {"bin\\..", "bin\\.", false},
        {"bin\\a b", "bin\\a", false},
    };
    xPlatform& platform = defaultPlatform();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " | " + c.b);
        EXPECT_EQ(platform.xPlatform::nameKey(c.a, xPathEncoding::Gbk) ==
                      platform.xPlatform::nameKey(c.b, xPathEncoding::Gbk),
                  c.oneFile);
    }
}

TEST(GbkNames, StepByCharacter) {
    EXPECT_EQ(gbkFindLastOf("C:\\" YUN, "\\"), 2u);
    EXPECT_EQ(gbkFindLastOf("a.b" YUN "c", "."), 1u);
    EXPECT_EQ(gbkFindLastOf(YUN, "\\/"), std::string::npos);
    EXPECT_TRUE(gbkEndsWithSeparator("C:\\" YUN "\\"));
    EXPECT_FALSE(gbkEndsWithSeparator("C:\\" YUN));
    // A lead byte at the end stands alone.
    EXPECT_EQ(gbkFindLastOf("a\\\xDF", "\\"), 1u);
    EXPECT_EQ(foldGbkName("AB" SUO "\xDF"), "ab" SUO "\xDF");
}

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
