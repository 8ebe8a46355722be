/*
 * Pins down the string helpers with tables of input and expected output and a few single checks.
 * The cases sit at the edges: empty or blank text, bytes beyond ASCII and numbers around the
 * 32-bit limit. trimString and toLowerString change their argument in place, so their tests
 * compare the string that was passed in.
 */
#include "core/string_utils.h"

#include <gtest/gtest.h>

namespace {

using Pieces = std::vector<std::string>;

TEST(SplitString, Cases) {
    // maxParts counts the pieces cut off before the rest is taken whole: with 2, "a b c d" gives
    // a, b and "c d"; 0 sets no limit. Empty text gives one empty piece, but text of delimiters
    // alone gives none.
    const struct {
        std::string text, delimiters;
        unsigned maxParts;
        Pieces expected;
    } cases[] = {
        {"", " ", 0, {""}},
        {"   ", " ", 0, {}},
        {"a", " ", 0, {"a"}},
        {"a b", " ", 0, {"a", "b"}},
        {"  a \t\r\n b  ", "\t\n \r", 0, {"a", "b"}},
        {"-a 1 -b", "\t\n \r", 0, {"-a", "1", "-b"}},
        {"C:/Game//bin\\x.txt", "\\/", 0, {"C:", "Game", "bin", "x.txt"}},
        {"a b c d", " ", 2, {"a", "b", "c d"}},
        {"a b c", " ", 1, {"a", "b c"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitString(c.text, c.delimiters, c.maxParts), c.expected) << '"' << c.text << '"';
}

TEST(TrimString, StripsSpaceTabCarriageReturnButNotLineFeed) {
    const struct {
        std::string text;
        bool left, right;
        std::string expected;
    } cases[] = {
        {" \t a \r ", true, true, "a"},
        {" \t a \r ", true, false, "a \r "},
        {" \t a \r ", false, true, " \t a"},
        {"\na\n", true, true, "\na\n"},
        {" \t\r ", true, true, ""},
        {"", true, true, ""},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        trimString(text, c.left, c.right);
        EXPECT_EQ(text, c.expected);
    }
}

TEST(ToLowerString, OnlyAsciiLettersChangeByteByByte) {
    // "\xB0\x41" is a GBK pair whose second byte is 'A': it is folded too.
    std::string text = "ReRun-URL\xB0\x41\xC4\xE3Z[@";
    toLowerString(text);
    EXPECT_EQ(text, "rerun-url\xB0\x61\xC4\xE3z[@");
}

TEST(UnsignedText, RoundTrips) {
    EXPECT_EQ(unsignedToText(0), "0");
    EXPECT_EQ(unsignedToText(1234), "1234");
    EXPECT_EQ(unsignedToText(4294967295u), "4294967295");
}

TEST(TextToUnsigned, Cases) {
    // A minus sign wraps modulo 2^32, so -5 gives 4294967296 - 5 = 4294967291, while a number too
    // large for 32 bits gives 0 and not a clipped value.
    const struct {
        std::string text;
        uint32_t expected;
    } cases[] = {
        {"42", 42},       {"  \t42x", 42},        {"+7", 7},          {"-1", 4294967295u},
        {"-5", 4294967291u}, {"", 0},             {"abc", 0},         {"0x10", 0},
        {"4294967295", 4294967295u}, {"4294967296", 0}, {"99999999999999999999", 0},
        {"- 5", 0},       {"777 -url u1", 777},
    };
    for (const auto& c : cases) EXPECT_EQ(textToUnsigned(c.text), c.expected) << '"' << c.text << '"';
}

TEST(SharedEmptyString, IsOneEmptyObject) {
    EXPECT_TRUE(sharedEmptyString().empty());
    EXPECT_EQ(&sharedEmptyString(), &sharedEmptyString());
}

}  // namespace
