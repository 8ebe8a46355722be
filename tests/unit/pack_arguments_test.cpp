// The command line of `zpk pack`: what each spelling asks, and which are
// usage errors.
#include "pack_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_words.h"
#include "console.h"

namespace {

// The words go in as typed after `pack`, and the exit code comes back: zpk::kOk or zpk::kUsage,
// with what was understood left in `pack`.
int parse(const std::vector<std::string>& args, zpk::PackArguments& pack) {
    return testsupport::parseCommandWords(zpk::parsePackArguments, "pack", args, pack);
}

// A name given by -n or --name goes to the next FILE only: `out.zpk --name=x a b` names a "x" and
// leaves b unnamed. The output is the first plain word, so in `-n x.dat out.zpk a` the name passes
// over it to a.
TEST(PackArguments, OutputFilesNamesAndOptions) {
    const struct {
        std::vector<std::string> args;
        std::string output;
        std::vector<zpk::PackInput> inputs;
        // Without a level option this stays -1, which keeps it apart from level 0, a value that
        // can be asked for.
        int level;
        uint16_t dirMode;
        unsigned threads;
    } cases[] = {
        {{"out.zpk", "a.txt"}, "out.zpk", {{"a.txt", "", false}}, -1, 1, 0},
        {{"out.zpk", "a", "b"}, "out.zpk", {{"a", "", false}, {"b", "", false}}, -1, 1, 0},
        {{"-n", "x.dat", "out.zpk", "a"}, "out.zpk", {{"a", "x.dat", true}}, -1, 1, 0},
        {{"out.zpk", "--name=x", "a", "b"}, "out.zpk", {{"a", "x", true}, {"b", "", false}}, -1, 1, 0},
        {{"out.zpk", "-nx", "a"}, "out.zpk", {{"a", "x", true}}, -1, 1, 0},
        {{"-9", "out.zpk", "a", "-j", "3"}, "out.zpk", {{"a", "", false}}, 9, 1, 3},
        {{"--level", "0", "--dir-mode=0", "out.zpk", "a"}, "out.zpk", {{"a", "", false}}, 0, 0, 0},
        {{"--", "-out.zpk", "-a"}, "-out.zpk", {{"-a", "", false}}, -1, 1, 0},
    };
    for (const auto& c : cases) {
        zpk::PackArguments pack;
        ASSERT_EQ(parse(c.args, pack), zpk::kOk) << c.args.front();
        EXPECT_EQ(pack.output, c.output);
        // Must stop the test on a mismatch, because the loop below indexes pack.inputs by the
        // expected count.
        ASSERT_EQ(pack.inputs.size(), c.inputs.size()) << c.args.front();
        for (std::size_t i = 0; i < c.inputs.size(); ++i) {
            EXPECT_EQ(pack.inputs[i].path, c.inputs[i].path);
            EXPECT_EQ(pack.inputs[i].name, c.inputs[i].name);
            EXPECT_EQ(pack.inputs[i].named, c.inputs[i].named);
        }
        EXPECT_EQ(pack.compression.level, c.level);
        EXPECT_EQ(pack.compression.dirMode, c.dirMode);
        EXPECT_EQ(pack.compression.threads, c.threads);
    }
}

// Options may be well formed and still be refused for their value: level 10 and 0 threads, though
// 0 is what `threads` holds when -j is absent.
TEST(PackArguments, UsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"out.zpk"},                    // no FILE
        {"out.zpk", "a", "-n", "x"},    // a name with no FILE after it
        {"-n", "x", "-n", "y", "out.zpk", "a"},  // two names in a row
        {"out.zpk", "a", "-n"},         // -n without its value
        {"--bogus", "out.zpk", "a"},
        {"-l", "10", "out.zpk", "a"},
        {"-j", "0", "out.zpk", "a"},
    };
    for (const auto& args : cases) {
        zpk::PackArguments pack;
        // The first case has no words, and back() on an empty vector is undefined.
        EXPECT_EQ(parse(args, pack), zpk::kUsage) << (args.empty() ? "(none)" : args.back());
    }
}

}  // namespace
