#include "app/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<unsigned> bytesOf(const char* text) {
    std::vector<unsigned> bytes;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) bytes.push_back(*p);
    return bytes;
}

// The GBK (code page 936) bytes, pinned as numbers so that no editor or
// compiler character-set setting can change them unnoticed.
TEST(Messages, AreGbkBytes) {
    const struct {
        const char* name;
        const char* text;
        std::vector<unsigned> bytes;
    } cases[] = {
        // "xLib异常"
        {"caption xLib", messages::kCaptionXLibException, {0x78, 0x4C, 0x69, 0x62, 0xD2, 0xEC, 0xB3, 0xA3}},
        // "std 异常"
        {"caption std", messages::kCaptionStdException, {0x73, 0x74, 0x64, 0x20, 0xD2, 0xEC, 0xB3, 0xA3}},
        // "未知异常"
        {"caption unknown", messages::kCaptionUnknownException, {0xCE, 0xB4, 0xD6, 0xAA, 0xD2, 0xEC, 0xB3, 0xA3}},
        // "??"
        {"unknown text", messages::kUnknownExceptionText, {0x3F, 0x3F}},
    };
    for (const auto& c : cases) EXPECT_EQ(bytesOf(c.text), c.bytes) << c.name;
}

}  // namespace
