/*
 * Tests how parameter text is parsed into a key/value map, looked up, changed and saved to a file.
 * Parsing fills the map, the re-run mode and the process id, but keeps the text itself verbatim.
 * Only a rebuild, asked for directly or caused by a change to the map, writes the text anew from
 * the map. Saving then writes that text, not the map. The file tests use either a real temporary
 * folder or a fake platform that can hold symbolic links.
 */
#include "app/cmd_params.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "core/string_utils.h"
#include "fake_platform.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

using Values = std::map<std::string, std::string>;

TEST(CmdParamsParse, Table) {
    // A word that follows no key is dropped, as is a second value: "-a 1 2" keeps only 1. A
    // repeated key takes the later value, but a repeat without a value leaves the earlier one, so
    // "-a 1 -a" still gives 1.
    const struct {
        std::string text;
        Values values;
        bool reRunMode;
        // The number after the -rerun key wins over the one in the text marker: "reRun prcId=42
        // -reRun 43" gives 43. Digits are read as decimal up to the first other character, so 7x
        // gives 7 and 0x10 gives 0.
        uint32_t processId;
        // Each key is written as key, blank, value, blank, in map order. The exception is -url,
        // which comes last and has no blank after its value. An empty value therefore leaves two
        // blanks after -x but one after -url.
        std::string rebuilt;
    } cases[] = {
        {"", {}, false, 0, ""},
        {"-Url u1 -lang cn -x", {{"-lang", "cn"}, {"-url", "u1"}, {"-x", ""}}, false, 0, "-lang cn -x  -url u1"},
        {"-a 1 -a 2", {{"-a", "2"}}, false, 0, "-a 2 "},
        {"-a 1 -a", {{"-a", "1"}}, false, 0, "-a 1 "},
        {"-a 1 2", {{"-a", "1"}}, false, 0, "-a 1 "},
        {"x -a", {{"-a", ""}}, false, 0, "-a  "},
        {"- v", {{"-", "v"}}, false, 0, "- v "},
        {"-url", {{"-url", ""}}, false, 0, "-url "},
        {"reRun prcId=42", {}, true, 42, ""},
        {"reRun prcId=", {}, false, 0, ""},
        {"reRun prcId=42 -reRun 43", {{"-rerun", "43"}}, true, 43, "-rerun 43 "},
        {"-RERUN 0x10", {{"-rerun", "0x10"}}, true, 0, "-rerun 0x10 "},
        {"-a\t1", {{"-a", "1"}}, false, 0, "-a 1 "},
        {"-a\n1", {{"-a", "1"}}, false, 0, "-a 1 "},
        {"-a\r\n\r\n 1\r", {{"-a", "1"}}, false, 0, "-a 1 "},
        // The text marker is case-sensitive; the key marker is not.
        {"rerun prcId=5", {}, false, 0, ""},
        {"reRun prcId=7x -url u", {{"-url", "u"}}, true, 7, "-url u"},
        // Keys fold ASCII only; values and GBK bytes stay as given.
        {"-Name \xD6\xD0\xCE\xC4 -URL U1", {{"-name", "\xD6\xD0\xCE\xC4"}, {"-url", "U1"}}, false, 0,
         "-name \xD6\xD0\xCE\xC4 -url U1"},
        // Map order is byte-wise on unsigned bytes: a GBK key sorts after ASCII,
        // and a key sorts before its own extensions.
        {"-\xD6\xD0 1 -ab 2 -a 3 -zz 4 -url u", {{"-a", "3"}, {"-ab", "2"}, {"-zz", "4"}, {"-\xD6\xD0", "1"}, {"-url", "u"}},
         false, 0, "-a 3 -ab 2 -zz 4 -\xD6\xD0 1 -url u"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("text: \"" + c.text + "\"");
        CmdParams p;
        p.parse(c.text);
        EXPECT_EQ(p.values, c.values);
        EXPECT_EQ(p.reRunMode, c.reRunMode);
        EXPECT_EQ(p.processId, c.processId);
        EXPECT_EQ(p.params, c.text) << "parse keeps the text verbatim";
        // Runs after the check of the verbatim text, because it overwrites params.
        p.rebuild();
        EXPECT_EQ(p.params, c.rebuilt);
    }
}

TEST(CmdParamsParse, ReplacesTheWholeState) {
    CmdParams p;
    p.parse("reRun prcId=9 -rerun 9 -a 1");
    // The second text has no marker and shares no key with the first, so anything left over from
    // the first parse would show in the checks below.
    p.parse("-b 2");
    EXPECT_EQ(p.values, (Values{{"-b", "2"}}));
    EXPECT_FALSE(p.reRunMode);
    EXPECT_EQ(p.processId, 0u);
    EXPECT_EQ(p.params, "-b 2");
}

TEST(CmdParamsParseCommandLine, TakesTheTextBetweenTheLastTwoQuotes) {
    // With fewer than two quotes, or a null line, the text is empty. In one"two"three"four the
    // last two quotes enclose three, whatever the earlier ones pair up with.
    const struct {
        const char* line;
        std::string text;
    } cases[] = {
        {nullptr, ""},
        {"", ""},
        {"C:\\Game\\launcher.exe -a 1", ""},
        {"\"C:\\Game\\launcher.exe\"", "C:\\Game\\launcher.exe"},
        {"\"C:\\Game\\launcher.exe\" \"-a 1 -b 2\"", "-a 1 -b 2"},
        {"one\"two\"three\"four", "three"},
        {"x \"\" y", ""},
        {"only \"one quote", ""},
        {"\"", ""},
        {"x \"a\"", "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line ? c.line : "(null)");
        CmdParams p;
        // Gives the object an old text first; on a fresh one, the cases that expect an empty text
        // would pass even if the call did nothing.
        p.parse("-stale 1");
        p.parseCommandLine(c.line);
        EXPECT_EQ(p.params, c.text);
    }

    CmdParams p;
    p.parseCommandLine("\"C:\\Game\\launcher.exe\" \"reRun prcId=777 -rerun 777 -url u1\"");
    EXPECT_TRUE(p.reRunMode);
    EXPECT_EQ(p.processId, 777u);
    EXPECT_EQ(p.values, (Values{{"-rerun", "777"}, {"-url", "u1"}}));

    // The shell's start: only the path, which holds no key.
    p.parseCommandLine("\"C:\\Game\\launcher.exe\"");
    // The same object held two keys and the re-run mode just before, so this also shows that they
    // are cleared.
    EXPECT_TRUE(p.values.empty());
    EXPECT_FALSE(p.reRunMode);
}

TEST(CmdParamsNormalizeKey, Table) {
    // Blanks, tabs and carriage returns are trimmed at both ends, but a line feed stays part of
    // the key. A '-' is put in front only when none is there, so "--x" keeps both of its own. A
    // key of nothing but trimmed characters becomes empty, not "-".
    const struct {
        std::string key, normalized;
    } cases[] = {
        {"reRun", "-rerun"},
        {" \t-URL\r ", "-url"},
        {"--x", "--x"},
        {"-", "-"},
        {" \t\r", ""},
        {"", ""},
        {"\nx", "-\nx"},
        {"x\n", "-x\n"},
        {"\xD6\xD0", "-\xD6\xD0"},
    };
    for (const auto& c : cases) EXPECT_EQ(CmdParams::normalizeKey(c.key), c.normalized) << c.key;
}

TEST(CmdParamsLookup, NormalisesKeysAndFallsBackToTheSharedEmptyString) {
    CmdParams p;
    p.parse("-Url u1 -empty");
    EXPECT_TRUE(p.has("url"));
    EXPECT_TRUE(p.has(" -URL "));
    EXPECT_TRUE(p.has("-empty"));
    // A key matches whole, not by its beginning: -ur does not find -url.
    EXPECT_FALSE(p.has("-ur"));
    EXPECT_FALSE(p.has("   "));
    EXPECT_EQ(p.get("URL"), "u1");
    // Addresses are compared, not contents: get returns a reference to the string in the map, or
    // to the one shared empty string. That is what tells a missing key from a present one with an
    // empty value.
    EXPECT_EQ(&p.get("-url"), &p.values.at("-url"));
    EXPECT_EQ(&p.get("-missing"), &sharedEmptyString());
    EXPECT_EQ(&p.get(""), &sharedEmptyString());
    EXPECT_EQ(&p.get(" "), &sharedEmptyString());
    EXPECT_EQ(&p.get("-empty"), &p.values.at("-empty")) << "a present empty value is the stored one";
}

TEST(CmdParamsChange, SetAndRemoveRebuildOnlyWhenTheMapChanges) {
    CmdParams p;
    p.parse("");
    p.set("reRun", "1234");
    EXPECT_EQ(p.params, "-rerun 1234 ");

    // A blank key normalises to the empty string and is ignored, so neither the map nor the text
    // changes.
    p.set("  ", "x");
    EXPECT_EQ(p.params, "-rerun 1234 ");
    EXPECT_EQ(p.values.size(), 1u);

    // The marker only as text: nothing to remove, the verbatim text stays.
    p.parse("reRun prcId=7 -url u");
    p.remove("reRun");
    EXPECT_EQ(p.params, "reRun prcId=7 -url u");
    p.remove(" ");
    EXPECT_EQ(p.params, "reRun prcId=7 -url u");

    // Removing the key leaves the mode and the id as parse found them.
    p.parse("reRun prcId=7 -ReRun 7 -url u -b 2");
    p.remove("RERUN");
    EXPECT_EQ(p.params, "-b 2 -url u");
    EXPECT_TRUE(p.reRunMode);
    EXPECT_EQ(p.processId, 7u);

    // Replaces the value of a key already present. The blank inside the value is written as it is,
    // without quotes.
    p.set("-url", "v w");
    EXPECT_EQ(p.params, "-b 2 -url v w");
    p.remove("url");
    EXPECT_EQ(p.params, "-b 2 ");
    p.remove("b");
    EXPECT_EQ(p.params, "");
}

// Gives each test its own temporary folder and a path in it. The file does not exist until the
// test or saveToFile makes it.
class CmdParamsSaveToFile : public ::testing::Test {
protected:
    void SetUp() override { path_ = dir_.file("cmdparam.par"); }

    // Reads in binary mode, so that the closing zero byte is compared and no line ends are
    // translated.
    std::string content() const {
        std::ifstream in(fs::path(path_), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    testsupport::TempDir dir_;
    std::string path_;
};

TEST_F(CmdParamsSaveToFile, WritesTheTextAndOneZeroByte) {
    // The expected contents carry explicit lengths because a string made from a bare literal would
    // stop at the zero byte. "-a 1" is four characters, so its file holds 5 bytes.
    const struct {
        std::string params, file;
    } cases[] = {
        {"", std::string(1, '\0')},
        {"-a 1", std::string("-a 1\0", 5)},
        {"C:\\Game\\launcher.exe", std::string("C:\\Game\\launcher.exe\0", 21)},
        {"reRun prcId=777 -rerun 777 -url u1", std::string("reRun prcId=777 -rerun 777 -url u1\0", 35)},
        {"-n \xD6\xD0\xCE\xC4", std::string("-n \xD6\xD0\xCE\xC4\0", 8)},
        // Up to the first zero byte only.
        {std::string("ab\0cd", 5), std::string("ab\0", 3)},
    };
    for (const auto& c : cases) {
        CmdParams p;
        // Set directly, without parse, so the map stays empty and the saved bytes can come only
        // from params. This also lets a text with a zero byte inside reach saveToFile.
        p.params = c.params;
        EXPECT_TRUE(p.saveToFile(path_));
        EXPECT_EQ(content(), c.file);
    }
}

TEST_F(CmdParamsSaveToFile, TruncatesALongerFile) {
    {
        std::ofstream out(fs::path(path_), std::ios::binary);
        // The stream closes at the end of this block, so all 1000 bytes are in the file before
        // saveToFile opens it. Of these only the 5 new bytes may remain.
        out << std::string(1000, 'x');
    }
    CmdParams p;
    p.parse("-a 1");
    EXPECT_TRUE(p.saveToFile(path_));
    EXPECT_EQ(content(), std::string("-a 1\0", 5));
}

// A link at the path is replaced by a plain file; the file it names, or
// would name, stays as it was.
TEST(CmdParamsSaveToFileLink, ALinkIsReplacedNotWrittenThrough) {
    const char* const kFile = "C:\\Game\\cmdparam.par";
    const char* const kNotes = "C:\\Users\\player\\Documents\\notes.txt";
    testsupport::FakePlatform platform;
    platform.putFile(kNotes, "a player's notes");
    // Where the host cannot make symbolic links, the test is skipped, since the case cannot be set
    // up.
    if (!platform.plantLink(kFile, kNotes)) GTEST_SKIP() << "no symbolic links here";
    CmdParams p;
    p.parse("-url u1");
    EXPECT_TRUE(p.saveToFile(kFile, platform));
    EXPECT_EQ(platform.contentOf(kNotes), "a player's notes");
    // is_symlink looks at the path itself and does not follow it, so a link still in place would
    // be seen.
    EXPECT_FALSE(fs::is_symlink(platform.hostNative(kFile)));
    EXPECT_EQ(platform.contentOf(kFile), std::string("-url u1\0", 8));
    EXPECT_TRUE(platform.isPlainFile(kFile, xPathEncoding::Gbk));
}

// A link whose file does not exist looks like no file at all: the parameter
// file is made new, which the link refuses, and nothing is made through it.
TEST(CmdParamsSaveToFileLink, ALinkToNoFileIsNotFollowed) {
    const char* const kFile = "C:\\Game\\cmdparam.par";
    const char* const kMissing = "C:\\Users\\player\\Documents\\new.txt";
    testsupport::FakePlatform platform;
    // Puts a file beside the link's target so that the target's folder exists. Otherwise a write
    // through the link could fail merely for want of the folder, and the test would prove nothing.
    platform.putFile("C:\\Users\\player\\Documents\\notes.txt", "a player's notes");
    if (!platform.plantLink(kFile, kMissing)) GTEST_SKIP() << "no symbolic links here";
    CmdParams p;
    p.parse("-url u1");
    EXPECT_FALSE(p.saveToFile(kFile, platform));
    EXPECT_FALSE(platform.exists(kMissing));
    EXPECT_TRUE(fs::is_symlink(platform.hostNative(kFile)));
}

TEST_F(CmdParamsSaveToFile, FalseWhenTheFileCannotBeOpened) {
    CmdParams p;
    p.parse("-a 1");
    // No directories are made; a directory is not a file.
    EXPECT_FALSE(p.saveToFile((dir_.path() / "missing" / "cmdparam.par").string()));
    // The false result alone would not show that no folder was left behind.
    EXPECT_FALSE(fs::exists(dir_.path() / "missing"));
    EXPECT_FALSE(p.saveToFile(dir_.path().string()));
}

}  // namespace
