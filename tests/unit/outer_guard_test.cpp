/*
 * Checks that runInOuterGuard turns whatever escapes the body into one message box and returns 0
 * in each case. Small throwing functions serve as bodies, and the boxes recorded by the fake
 * platform are compared with the expected text and caption. The caption tells the three kinds
 * apart: xException, std::exception and anything else.
 */
#include "app/outer_guard.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/messages.h"
#include "core/exception.h"
#include "fake_platform.h"

namespace {

using testsupport::FakePlatform;
using Box = FakePlatform::Box;

// "解析配置文件【" + path + "】失败！"
const std::string kListMessage =
    "\xBD\xE2\xCE\xF6\xC5\xE4\xD6\xC3\xCE\xC4\xBC\xFE\xA1\xBE"
    "C:\\Game\\bin\\preUpd.xml"
    "\xA1\xBF\xCA\xA7\xB0\xDC\xA3\xA1";

class DerivedException : public xException {
public:
    // The line number 0 leaves the position out of the shown text: it ends after "in [ctx]" and
    // f.cpp does not appear.
    DerivedException() : xException(5, "derived", "[ctx]", "f.cpp", 0) {}
};

// Returns 7 to show that the guard drops the body's own result.
int returnsNormally(xPlatform&) { return 7; }
int throwsXException(xPlatform&) { throw xException(1, kListMessage, "[unknown]", "main", 123); }
int throwsDerivedXException(xPlatform&) { throw DerivedException(); }
int throwsStdException(xPlatform&) { throw std::runtime_error("bad thing"); }
int throwsLengthError(xPlatform&) { throw std::length_error("basic_string::_M_create"); }
int throwsInt(xPlatform&) { throw 42; }

TEST(OuterGuard, ShowsOneBoxPerEscapedExceptionAndReturnsZero) {
    const std::string xText = "xLib EXCEPTION(1): " + kListMessage + " in [unknown] at main (line 123)";
    const struct {
        const char* name;
        int (*body)(xPlatform&);
        std::vector<Box> boxes;
    } cases[] = {
        {"no exception", returnsNormally, {}},
        {"xException", throwsXException, {{xText, messages::kCaptionXLibException}}},
        {"derived from xException", throwsDerivedXException,
         {{"xLib EXCEPTION(5): derived in [ctx]", messages::kCaptionXLibException}}},
        {"std::exception", throwsStdException, {{"bad thing", messages::kCaptionStdException}}},
        {"std::length_error", throwsLengthError, {{"basic_string::_M_create", messages::kCaptionStdException}}},
        {"anything else", throwsInt, {{"??", messages::kCaptionUnknownException}}},
    };
    for (const auto& c : cases) {
        // A fresh platform for each case, so boxes from an earlier one cannot add up.
        FakePlatform platform;
        EXPECT_EQ(runInOuterGuard(c.body, platform), 0) << c.name;
        EXPECT_EQ(platform.boxes, c.boxes) << c.name;
    }
}

}  // namespace
