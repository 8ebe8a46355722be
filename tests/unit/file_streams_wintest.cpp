// GBK paths through both file families on Windows. The runner's Wine has the
// ANSI code page 936; a second registration runs this program with the
// default code page and XLIB_TEST_ANSI_CODE_PAGE=default.
#include "stream/file_stream_factories.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <locale>
#include <string>

#include "os/platform.h"

namespace fs = std::filesystem;

namespace {

bool ansiCodePageIs936() {
    const char* setting = std::getenv("XLIB_TEST_ANSI_CODE_PAGE");
    return !setting || std::strcmp(setting, "936") == 0;
}

const std::string kGbkName = "\xD6\xD0\xCE\xC4.txt";  // 中文.txt
const std::wstring kWideName = L"\u4E2D\u6587.txt";
const std::string kGbkDirectory = "\xC4\xBF\xC2\xBC";  // 目录
const std::wstring kWideDirectory = L"\u76EE\u5F55";

std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Locales {
    std::string global = std::locale().name();
    std::string c = std::setlocale(LC_ALL, nullptr);
};

void expectLocalesAre(const Locales& before) {
    EXPECT_EQ(std::locale().name(), before.global);
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before.c);
}

class GbkPaths : public ::testing::Test {
protected:
    GbkPaths() {
        wideDir = fs::current_path() / ("streams_wintmp_" + std::to_string(defaultPlatform().currentProcessId()));
        fs::remove_all(wideDir);
        fs::create_directories(wideDir);
        dir = wideDir.string() + "\\";
    }
    ~GbkPaths() override {
        std::error_code error;
        fs::remove_all(wideDir, error);
    }
    fs::path wideDir;
    std::string dir;  // ASCII, with a trailing backslash
};

TEST_F(GbkPaths, OpenThroughFileStreamsOnAnyCodePage) {
    const Locales before;
    const std::string path = dir + kGbkName;
    {
        xSharedPtr<xOutStream> out = openFileStreamOutStream(path);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->name(), path);
        EXPECT_EQ(out->write("gbk", 3), 3);
    }
    expectLocalesAre(before);
    EXPECT_EQ(contentOf(wideDir / kWideName), "gbk");

    xSharedPtr<xInStream> in = openFileStreamInStream(path);
    ASSERT_TRUE(in);
    expectLocalesAre(before);
    EXPECT_EQ(in->size(), 3);
    char bytes[3];
    EXPECT_EQ(in->read(bytes, 3), 3u);
    EXPECT_EQ(std::string(bytes, 3), "gbk");
}

TEST_F(GbkPaths, OpenThroughFileHandlesOnlyUnder936) {
    const bool under936 = ansiCodePageIs936();
    std::ofstream(wideDir / kWideName, std::ios::binary) << "old";
    const std::string path = dir + kGbkName;

    EXPECT_EQ(static_cast<bool>(openFileHandleInStream(path)), under936);
    // Under another code page the bytes name some other file; ours stays.
    {
        xSharedPtr<xOutStream> out = openFileHandleOutStream(path);
        if (out) out->write("new", 3);
    }
    EXPECT_EQ(contentOf(wideDir / kWideName), under936 ? "new" : "old");
}

TEST_F(GbkPaths, FileStreamOutputCreatesGbkDirectories) {
    // Missing and existing parents alike are named as GBK, on any code page:
    // nothing is made under another reading of the bytes.
    fs::create_directories(wideDir / kWideDirectory);
    const std::string existing = dir + kGbkDirectory + "\\" + kGbkName;
    const std::string missing = dir + kGbkDirectory + "\\" + kGbkDirectory + "\\" + kGbkName;
    EXPECT_TRUE(openFileStreamOutStream(existing));
    EXPECT_TRUE(openFileStreamOutStream(missing));
    EXPECT_TRUE(fs::exists(wideDir / kWideDirectory / kWideName));
    EXPECT_TRUE(fs::exists(wideDir / kWideDirectory / kWideDirectory / kWideName));
    int entries = 0;
    for (const auto& entry : fs::recursive_directory_iterator(wideDir)) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 4);
}

TEST_F(GbkPaths, InvalidGbkGivesEmptyHandle) {
    const Locales before;
    // 0xFF leads no GBK character; 0x81 needs a trail byte, not '.'.
    for (const std::string name : {"bad\xFF.txt", "bad\x81.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(openFileStreamOutStream(dir + name));
        EXPECT_FALSE(openFileStreamInStream(dir + name));
        expectLocalesAre(before);
    }
    EXPECT_TRUE(fs::is_empty(wideDir));
}

}  // namespace
