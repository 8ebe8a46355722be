// Starting a program for real and reading back what it received.
#include "core/paths.h"
#include "core/process.h"
#include "os/platform.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "temp_dir.h"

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

// The processes this program starts, waited for through a job object that
// the program joins once (a process joins one job): its children join it
// too, and the job counts them, so no child is ever looked up by its id
// (which Wine hands out again at once).
class Children {
public:
    static Children& ofThisProgram() {
        static Children children;
        return children;
    }
    Children(const Children&) = delete;
    Children& operator=(const Children&) = delete;

    bool joined() const { return joined_; }
    // Whether every child has ended within `milliseconds`.
    bool waitForAll(DWORD milliseconds) const {
        if (!joined_) return false;
        const DWORD began = GetTickCount();
        for (;;) {
            JOBOBJECT_BASIC_ACCOUNTING_INFORMATION counts = {};
            if (!QueryInformationJobObject(job_, JobObjectBasicAccountingInformation, &counts, sizeof counts,
                                           nullptr))
                return false;
            if (counts.ActiveProcesses <= 1) return true;
            if (GetTickCount() - began > milliseconds) return false;
            Sleep(10);
        }
    }

private:
    Children() : job_(CreateJobObjectW(nullptr, nullptr)) {
        joined_ = job_ && AssignProcessToJobObject(job_, GetCurrentProcess());
    }
    ~Children() {
        if (job_) CloseHandle(job_);
    }

    HANDLE job_;
    bool joined_ = false;
};

// <tmp>\Program.exe is planted one level above an install whose path has a
// space in it; both are the argument recorder.
class StartProcess : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(children.joined()) << GetLastError();
        root = temp.path();
        fs::create_directories(root / "Program Files" / "Game" / "bin");
        const fs::path recorder = fs::path(exeRelativePath("record_args.exe"));
        fs::copy_file(recorder, root / "Program.exe");
        fs::copy_file(recorder, root / "Program Files" / "Game" / "bin" / "ZorPatch.dat");
        patcher = (root / "Program Files" / "Game" / "bin" / "ZorPatch.dat").string();
    }
    // Nothing of the folder is removed while a child still runs from it.
    void TearDown() override { EXPECT_TRUE(children.waitForAll(60000)); }

    // Starts the patcher and returns what it received.
    std::string run(const std::string& arguments) {
        const uint32_t id = startProcess(patcher, arguments);
        EXPECT_NE(id, 0u);
        EXPECT_TRUE(children.waitForAll(60000));
        return readFile(root / "Program Files" / "Game" / "bin" / "received.txt");
    }

    Children& children = Children::ofThisProgram();
    testsupport::TempDir temp;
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
