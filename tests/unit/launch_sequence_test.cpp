#include "app/launch_sequence.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The launcher's own id in these examples.
constexpr uint32_t kOwnId = 1234;

TEST(PatcherArguments, FromTheParsedCommandLine) {
    const struct {
        const char* commandLine;
        bool reRunMode;
        std::string arguments;
    } cases[] = {
        // Started from the shell: the path is the text, and no key.
        {"\"C:\\Game\\launcher.exe\"", false, "reRun prcId=1234 -rerun 1234 "},
        {"C:\\Game\\launcher.exe \"-url u1 -lang cn\"", false, "reRun prcId=1234 -lang cn -rerun 1234 -url u1"},
        {"C:\\Game\\launcher.exe -url x", false, "reRun prcId=1234 -rerun 1234 "},
        // A key marker without a value: re-run with id 0.
        {"x \"-rerun\"", true, ""},
        {"C:\\Game\\launcher.exe \"reRun prcId=777 -rerun 777 -url u1\"", true, "-url u1"},
        {"C:\\Game\\launcher.exe \"reRun prcId=777 -url u1\"", true, "reRun prcId=777 -url u1"},
        {"C:\\Game\\launcher.exe \"-rerun abc -url u1\"", true, "-url u1"},
        {"C:\\Game\\launcher.exe \"-ReRun 777\"", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commandLine);
        CmdParams params;
        params.parseCommandLine(c.commandLine);
        ASSERT_EQ(params.reRunMode, c.reRunMode);
        EXPECT_EQ(patcherArguments(params, params.reRunMode, kOwnId), c.arguments);
    }
}

TEST(PatcherArguments, FirstStartStoresTheOwnIdUnderTheReRunKey) {
    CmdParams params;
    params.parse("-url u1 -rerun 99");
    // parse saw -rerun: a caller that decided "first start" anyway still
    // replaces the old id.
    EXPECT_EQ(patcherArguments(params, false, 4294967295u), "reRun prcId=4294967295 -rerun 4294967295 -url u1");
    EXPECT_EQ(params.get("reRun"), "4294967295");
}

}  // namespace
