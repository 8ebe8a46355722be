// The Windows platform in install folders that GBK cannot spell (reached
// through their short 8.3 form) and in folders so deep that the paths pass
// 259 characters: every file call, the folder listing and a process start
// reach the files.
#include "os/platform.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/paths.h"
#include "os/win32_code_pages.h"
#include "stream/file_stream_factories.h"
#include "temp_dir.h"

namespace {

// The wide path as GBK bytes; empty when GBK cannot spell it.
std::string gbkOf(const std::wstring& wide) {
    std::string bytes;
    return narrowWide(kCodePageGbk, wide, bytes) ? bytes : std::string();
}

std::wstring shortPathOf(const std::wstring& path) {
    wchar_t buffer[MAX_PATH];
    const DWORD length = GetShortPathNameW(path.c_str(), buffer, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(buffer, length) : std::wstring();
}

using testsupport::contentOf;

// What the launcher does with the files of its folder, given as GBK: make,
// read, list, replace, set aside, lock, delete; checked through the wide
// folder `wide`.
void workIn(const std::string& folder, const std::filesystem::path& wide) {
    xPlatform& platform = defaultPlatform();
    const std::string bin = folder + "\\bin";
    ASSERT_TRUE(createDirectories(bin, platform));
    ASSERT_TRUE(std::filesystem::is_directory(wide / L"bin"));
    const std::string part = bin + "\\\xBC\xF2.dll.55-1.part", target = bin + "\\\xBC\xF2.dll";  // 简.dll
    std::unique_ptr<xWritableFile> file = platform.createNewFile(part, xPathEncoding::Gbk);
    ASSERT_TRUE(file) << GetLastError();
    ASSERT_TRUE(file->write("new", 3));
    ASSERT_TRUE(file->close());
    EXPECT_TRUE(fileExists(part, platform));
    EXPECT_TRUE(platform.isPlainFile(part, xPathEncoding::Gbk));
    EXPECT_FALSE(platform.pathTraits(part, xPathEncoding::Gbk).directory);
    EXPECT_TRUE(platform.pathTraits(bin, xPathEncoding::Gbk).directory);
    const std::vector<std::string> parts = platform.fileNamesEndingWith(bin, ".part", xPathEncoding::Gbk);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0], "\xBC\xF2.dll.55-1.part");
    ASSERT_TRUE(platform.replaceFile(part, target, xPathEncoding::Gbk)) << GetLastError();
    EXPECT_EQ(contentOf(wide / L"bin" / L"\u7B80.dll"), "new");
    std::string read;
    EXPECT_TRUE(readFileUpTo(platform, target, xPathEncoding::Gbk, 10, read));
    EXPECT_EQ(read, "new");
    EXPECT_TRUE(openFileStreamInStream(target, platform).get());
    EXPECT_TRUE(openFileHandleOutStream(folder + "\\cmdparam.par", platform, xPathEncoding::Gbk, true).get());
    EXPECT_TRUE(std::filesystem::exists(wide / L"cmdparam.par"));
    const std::string aside = target + ".55-2.inuse";
    ASSERT_TRUE(platform.renameFile(target, aside, xPathEncoding::Gbk)) << GetLastError();
    {
        bool busy = true;
        const std::unique_ptr<xFileLock> lock =
            platform.lockFile(bin + "\\preUpd.lock", xPathEncoding::Gbk, 0, &busy);
        EXPECT_TRUE(lock) << GetLastError();
        EXPECT_TRUE(std::filesystem::exists(wide / L"bin" / L"preUpd.lock"));
    }
    EXPECT_TRUE(platform.deleteFile(aside, xPathEncoding::Gbk)) << GetLastError();
    EXPECT_FALSE(std::filesystem::exists(wide / L"bin" / L"\u7B80.dll.55-2.inuse"));
}

// record_args.exe, copied into the folder and started from there through
// its GBK path, finds its own folder (moduleFileName) and writes there what
// it received.
void startIn(const std::string& folder, const std::filesystem::path& wide) {
    xPlatform& platform = defaultPlatform();
    std::filesystem::copy_file(std::filesystem::path(exeRelativePath("record_args.exe")), wide / L"record_args.exe");
    const std::string program = folder + "\\record_args.exe";
    const uint32_t id = platform.startProcess(program, program + " \"-url u1\"");
    ASSERT_NE(id, 0u) << GetLastError();
    platform.waitForProcessExit(id, 60000);
    const std::string received = contentOf(wide / L"received.txt");
    EXPECT_NE(received.find(" \"-url u1\"\n"), std::string::npos) << received;
}

TEST(InstallFolder, AFolderGbkCannotSpellIsReachedThroughItsShortForm) {
    for (const wchar_t* name : {L"\uAC8C\uC784", L"Fran\u00E7ois"}) {
        SCOPED_TRACE(testing::Message() << "folder " << std::filesystem::path(name).u8string());
        testsupport::TempDir dir;
        const std::filesystem::path wide = dir.path() / name;
        ASSERT_TRUE(std::filesystem::create_directory(wide));
        const std::wstring shortForm = shortPathOf(wide.wstring());
        ASSERT_FALSE(shortForm.empty()) << "no short form: " << GetLastError();
        const std::string folder = gbkOf(shortForm);
        ASSERT_FALSE(folder.empty());
        workIn(folder, wide);
        startIn(folder, wide);
    }
}

TEST(InstallFolder, PathsPast259CharactersReachTheirFiles) {
    testsupport::TempDir dir;
    std::wstring wide = dir.path().wstring();
    while (wide.size() < 300) wide += L"\\" + std::wstring(60, L'd');
    const std::string folder = gbkOf(wide);
    ASSERT_TRUE(createDirectories(folder, defaultPlatform()));
    workIn(folder, std::filesystem::path(L"\\\\?\\" + wide));
    startIn(folder, std::filesystem::path(L"\\\\?\\" + wide));
    // The shell's path rules past MAX_PATH, for GBK paths.
    xPlatform& platform = defaultPlatform();
    std::string joined;
    ASSERT_TRUE(platform.combinePath(joined, folder, "bin\\..\\cmdparam.par", xPathEncoding::Gbk));
    EXPECT_EQ(joined, folder + "\\cmdparam.par");
    EXPECT_EQ(platform.stripPath(joined, xPathEncoding::Gbk), "cmdparam.par");
    ASSERT_TRUE(platform.removeFileSpec(joined, xPathEncoding::Gbk));
    EXPECT_EQ(joined, folder);
    // The ANSI rules stay the shell's own.
    EXPECT_FALSE(platform.combinePath(joined, folder, "cmdparam.par", xPathEncoding::Ansi));
}

}  // namespace
