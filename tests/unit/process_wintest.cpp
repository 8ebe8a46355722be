// Starting a program for real and reading back what it received.
#include "core/paths.h"
#include "core/process.h"
#include "os/platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Binary mode keeps line ends as the recorder wrote them. A file that cannot be opened gives "",
// so a program that never ran shows up as a mismatch.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// <tmp>\Program.exe is planted one level above an install whose path has a
// space in it; both are the argument recorder.
class StartProcess : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / "process_wintest";
        // Clears what a broken-off run left: copy_file fails on an existing destination, and an
        // old received.txt would pass for a new result.
        fs::remove_all(root);
        fs::create_directories(root / "Program Files" / "Game" / "bin");
        const fs::path recorder = fs::path(exeRelativePath("record_args.exe"));
        fs::copy_file(recorder, root / "Program.exe");
        fs::copy_file(recorder, root / "Program Files" / "Game" / "bin" / "ZorPatch.dat");
        patcher = (root / "Program Files" / "Game" / "bin" / "ZorPatch.dat").string();
    }
    void TearDown() override { fs::remove_all(root); }

    // Starts the patcher and returns what it received.
    std::string run(const std::string& arguments) {
        // Zero stands for a failed start. The wait has to come before the read, since received.txt
        // is written by the started program itself.
        const uint32_t id = startProcess(patcher, arguments);
        EXPECT_NE(id, 0u);
        defaultPlatform().waitForProcessExit(id, 20000);
        return readFile(root / "Program Files" / "Game" / "bin" / "received.txt");
    }

    fs::path root;
    std::string patcher;
};

TEST_F(StartProcess, RunsTheNamedProgramNotAPrefixOfItsPath) {
    // Unquoted, the path would let Windows try <tmp>\...\Program.exe before the longer name. That
    // copy would leave its received.txt in root, which the next check rules out.
    EXPECT_EQ(run("-url u1"), patcher + " \"-url u1\"\n");
    EXPECT_FALSE(fs::exists(root / "received.txt"));
}

TEST_F(StartProcess, EmptyArgumentsGiveThePathAlone) { EXPECT_EQ(run(""), patcher + "\n"); }

TEST_F(StartProcess, LongCommandLineArrivesWhole) {
    const std::string arguments = "-url " + std::string(3000, 'u');
    EXPECT_EQ(run(arguments), patcher + " \"" + arguments + "\"\n");
}

TEST_F(StartProcess, RefusesACommandLineAboveTheWindowsLimit) {
    // Windows allows 32767 characters including the closing null, so these arguments alone reach
    // the limit before the path is added.
    EXPECT_EQ(startProcess(patcher, std::string(32767, 'a')), 0u);
    EXPECT_FALSE(fs::exists(root / "Program Files" / "Game" / "bin" / "received.txt"));
}

TEST_F(StartProcess, MissingProgramGivesZero) {
    EXPECT_EQ(startProcess((root / "missing.exe").string(), "-a 1"), 0u);
}

}  // namespace
