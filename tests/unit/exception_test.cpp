/*
 * Checks the text an exception renders from its code, message, context, file and line, and how
 * long that text lives. The text must be the same through what(), getText(), a copy and a
 * std::exception reference.
 */
#include "core/exception.h"

#include <gtest/gtest.h>

namespace {

// The place is added only for a line above zero, so 0 and -5 both drop the file name too. An empty
// context still gets its " in ", which leaves two blanks before "at".
TEST(XException, RendersEveryPiece) {
    const struct {
        int code;
        std::string message, context;
        const char* file;
        int line;
        std::string expected;
    } cases[] = {
        {1, "m", "[unknown]", "main.cpp", 123, "xLib EXCEPTION(1): m in [unknown] at main.cpp (line 123)"},
        {1, "m", "ctx", "main.cpp", 0, "xLib EXCEPTION(1): m in ctx"},
        {1, "m", "ctx", "main.cpp", -5, "xLib EXCEPTION(1): m in ctx"},
        {2, "", "ctx", "f", 0, "xLib EXCEPTION(2):  in ctx"},
        {3, "m", "", "f", 0, "xLib EXCEPTION(3): m in "},
        {3, "m", "", "f", 9, "xLib EXCEPTION(3): m in  at f (line 9)"},
        {-3, "m", "c", "f", 1000000, "xLib EXCEPTION(-3): m in c at f (line 1000000)"},
    };
    for (const auto& c : cases) {
        const xException e(c.code, c.message, c.context, c.file, c.line);
        EXPECT_EQ(std::string(e.what()), c.expected);
        EXPECT_EQ(e.getText(), c.expected);
    }
}

// The literal is split before "C:" because a hex escape takes every hex digit that follows, and
// 'C' is one.
TEST(XException, GbkBytesPassUnchanged) {
    // "解析配置文件【C:\Game\bin\preUpd.xml】失败！" in code page 936.
    const std::string message =
        "\xBD\xE2\xCE\xF6\xC5\xE4\xD6\xC3\xCE\xC4\xBC\xFE\xA1\xBE" "C:\\Game\\bin\\preUpd.xml"
        "\xA1\xBF\xCA\xA7\xB0\xDC\xA3\xA1";
    const xException e(1, message, "[unknown]", "src\\app\\main.cpp", 123);
    EXPECT_EQ(std::string(e.what()),
              "xLib EXCEPTION(1): " + message + " in [unknown] at src\\app\\main.cpp (line 123)");
}

TEST(XException, TextIsBuiltOnceAndCopiesRenderTheSame) {
    const xException e(7, "m", "c", "f", 1);
    const char* first = e.what();
    EXPECT_EQ(first, e.what());
    const xException copy(e);
    EXPECT_STREQ(copy.what(), first);
    // The copy has a buffer of its own, so its pointer does not depend on the original.
    EXPECT_NE(copy.what(), first);
    EXPECT_EQ(copy.getCode(), 7);
    EXPECT_EQ(copy.getLine(), 1);
    EXPECT_EQ(copy.getFile(), "f");
    EXPECT_EQ(copy.getContext(), "c");
    EXPECT_EQ(copy.getMessage(), "m");
}

TEST(XException, CaughtAsStdException) {
    try {
        throw xException(1, "boom", "[unknown]", __FILE__, __LINE__);
    } catch (const std::exception& e) {
        // rfind with position 0 matches only at the start; the rest varies with the source path
        // and line.
        EXPECT_EQ(std::string(e.what()).rfind("xLib EXCEPTION(1): boom in [unknown] at ", 0), 0u);
    }
}

}  // namespace
