// The package tool's rule for entry names: which GBK names Windows gives a
// file of exactly that name, directly inside the folder it is written to.
#include "entry_names.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using zpk::isFlatEntryName;

TEST(FlatEntryName, DeviceNamesAreRefusedWithOrWithoutAnExtension) {
    const struct {
        std::string name;
        bool flat;
    } cases[] = {
        {"nul", false},
        {"NUL.txt", false},
        {"nul.tar.gz", false},  // the base name ends at the first dot
        {"Nul .txt", false},    // blanks before the dot are dropped
        {"con", false},
        {"CoN.log", false},
        {"prn.dat", false},
        {"aux.dll", false},
        {"com1.txt", false},
        {"COM9", false},
        {"lpt1.txt", false},
        {"Lpt9.dll", false},
        {"conin$.txt", false},
        {"CONOUT$", false},
        // Near misses are plain files.
        {"con1.txt", true},
        {"com0.txt", true},
        {"lpt0", true},
        {"com10.txt", true},
        {"lpt10.txt", true},
        {"comx.txt", true},
        {"nullx.txt", true},
        {"auxiliary.dll", true},
        {"xnul.txt", true},
        {" nul.txt", true},
        {"a.nul", true},
        {"txt.con.txt", true},
        {"\xC4\xE3nul.txt", true},  // a GBK character before the name
    };
    for (const auto& c : cases) EXPECT_EQ(isFlatEntryName(c.name), c.flat) << c.name;
}

TEST(FlatEntryName, ATrailingDotOrBlankIsRefused) {
    const struct {
        std::string name;
        bool flat;
    } cases[] = {
        {"a.txt.", false}, {"a.txt ", false}, {"a. ", false}, {".", false}, {"..", false},
        {"...", false},    {" ", false},      {"", false},    {".a", true}, {"a b.txt", true},
        {"a..txt", true},  {" a.txt", true},
    };
    for (const auto& c : cases) EXPECT_EQ(isFlatEntryName(c.name), c.flat) << '"' << c.name << '"';
}

TEST(FlatEntryName, ALeadByteNeedsATrailByte) {
    const struct {
        std::string name;
        bool flat;
    } cases[] = {
        {"\x81/x.txt", false},           // '/' after a lead byte is a separator
        {"\xFE/x.txt", false},
        {"a\x81:b.txt", false},
        {"\xB0\x3F.txt", false},         // below the trail range
        {"\xB0\x7F.txt", false},
        {"\xB0\xFF.txt", false},
        {"x.txt\x81", false},            // a lead byte at the very end
        {"\xD6\xD0\xCE", false},
        {"\x81\x40.txt", true},          // the edges of the trail range
        {"\x81\x7E.txt", true},
        {"\x81\x80.txt", true},
        {"\xFE\xFE.txt", true},
        {"\x81\x5C.txt", true},          // a trail byte 0x5C is no backslash
        {"\xD6\xD0\xCE\xC4.txt", true},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (unsigned char b : c.name) {
            char hex[8];
            std::snprintf(hex, sizeof hex, b < 0x80 ? "%c" : "\\x%02X", b);
            shown += hex;
        }
        EXPECT_EQ(isFlatEntryName(c.name), c.flat) << shown;
    }
}

}  // namespace
