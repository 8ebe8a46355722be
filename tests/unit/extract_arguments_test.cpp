// The command line of `zpk extract`: what each spelling asks, and which are
// usage errors.
#include "extract_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_words.h"
#include "console.h"

namespace {

// Runs parseExtractArguments through the shared helper with "extract" as the command word, so a
// row lists just the words after it. The status is returned and the parsed fields land in extract.
int parse(const std::vector<std::string>& args, zpk::ExtractArguments& extract) {
    return testsupport::parseCommandWords(zpk::parseExtractArguments, "extract", args, extract);
}

TEST(ExtractArguments, PackageFolderNamesAndThreads) {
    // Without options the folder is "." and threads is 0. After "--" a leading dash no longer
    // marks an option: "-a" and "-j" become wanted names and threads stays 0.
    const struct {
        std::vector<std::string> args;
        std::string package, directory;
        std::vector<std::string> wanted;
        unsigned threads;
    } cases[] = {
        {{"p.zpk"}, "p.zpk", ".", {}, 0},
        {{"p.zpk", "a", "B"}, "p.zpk", ".", {"a", "B"}, 0},
        {{"-C", "out", "p.zpk"}, "p.zpk", "out", {}, 0},
        {{"p.zpk", "--directory=out", "a"}, "p.zpk", "out", {"a"}, 0},
        {{"-Cout", "-j4", "p.zpk"}, "p.zpk", "out", {}, 4},
        {{"p.zpk", "--jobs", "256"}, "p.zpk", ".", {}, 256},
        {{"p.zpk", "--", "-a", "-j"}, "p.zpk", ".", {"-a", "-j"}, 0},
    };
    for (const auto& c : cases) {
        zpk::ExtractArguments extract;
        ASSERT_EQ(parse(c.args, extract), zpk::kOk) << c.args.front();
        EXPECT_EQ(extract.package, c.package);
        EXPECT_EQ(extract.directory, c.directory);
        EXPECT_EQ(extract.wanted, c.wanted);
        EXPECT_EQ(extract.threads, c.threads);
    }
}

TEST(ExtractArguments, UsageErrors) {
    // Together with the accepted 256 in the table above, the refused 0 and 257 pin the thread
    // count to 1 through 256.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"-C", "out"},         // no package
        {"p.zpk", "-C"},       // -C without its value
        {"p.zpk", "-C", ""},   // an empty folder
        {"p.zpk", "-j", "0"},
        {"p.zpk", "-j", "257"},
        {"p.zpk", "-j", "x"},
        {"p.zpk", "--bogus"},
    };
    for (const auto& args : cases) {
        zpk::ExtractArguments extract;
        // back() on an empty vector is undefined, so the row without words gets a label of its
        // own.
        EXPECT_EQ(parse(args, extract), zpk::kUsage) << (args.empty() ? "(none)" : args.back());
    }
}

}  // namespace
