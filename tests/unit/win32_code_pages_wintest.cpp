// Texts for people in GBK: what GBK cannot spell is escaped, never '?'.
#include "os/win32_code_pages.h"

#include <gtest/gtest.h>

namespace {

TEST(GbkTextWithEscapes, WhatGbkCannotSpellIsEscaped) {
    const struct {
        const wchar_t* wide;
        std::string gbk;
    } cases[] = {
        {L"C:\\\u4E2D\u6587", "C:\\\xD6\xD0\xCE\xC4"},                       // 中文 is GBK
        {L"\u20A9 5", "\\u20A9 5"},                                          // ₩ is not
        {L"\uAC8C\uC784\\a", "\\uAC8C\\uC784\\a"},                           // 게임
        {L"Fran\u00E7ois", "Fran\\u00E7ois"},                                // ç
        {L"\U0001F600", "\\uD83D\\uDE00"},                                   // beyond U+FFFF
        {L"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(gbkTextWithEscapes(c.wide), c.gbk) << c.gbk;
}

}  // namespace
