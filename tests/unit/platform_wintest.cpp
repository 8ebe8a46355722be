// The Windows platform: a file another program holds open is refused for a
// moment, not for good; a device is no file to read.
#include "os/platform.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "one_file_spellings.h"
#include "temp_dir.h"

namespace {

void writeFile(const std::string& path, const char* text) { std::ofstream(path, std::ios::binary) << text; }

TEST(PlatformReplaceFile, AHeldTargetIsATransientFailure) {
    testsupport::TempDir dir;
    const std::string from = dir.file("new.tmp"), to = dir.file("target.dll");
    writeFile(from, "new");
    writeFile(to, "old");
    bool transient = false;
    {
        // Open without delete sharing, as a scanner holds a file.
        std::ifstream held(to, std::ios::binary);
        ASSERT_TRUE(held.is_open());
        EXPECT_FALSE(defaultPlatform().replaceFile(from, to, xPathEncoding::Ansi, &transient));
        EXPECT_TRUE(transient);
    }
    EXPECT_TRUE(defaultPlatform().replaceFile(from, to, xPathEncoding::Ansi, &transient));

    // A folder in the way is no passing hold.
    writeFile(from, "new");
    const std::string folder = dir.file("folder.dll");
    std::filesystem::create_directory(folder);
    EXPECT_FALSE(defaultPlatform().replaceFile(from, folder, xPathEncoding::Ansi, &transient));
    EXPECT_FALSE(transient);
}

// held_library.dll, beside this test program.
std::filesystem::path heldLibrary() {
    wchar_t own[MAX_PATH + 1] = {};
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    return std::filesystem::path(own).parent_path() / L"held_library.dll";
}

TEST(PlatformRenameFile, ALoadedLibraryIsMovedAsideThoughItCannotBeReplacedOrDeleted) {
    testsupport::TempDir dir;
    const std::string library = dir.file("game.dll"), aside = dir.file("game.dll.1-2.inuse"),
                      from = dir.file("new.tmp");
    std::filesystem::copy_file(heldLibrary(), library);
    writeFile(from, "new");
    xPlatform& platform = defaultPlatform();
    HMODULE loaded = LoadLibraryA(library.c_str());
    ASSERT_TRUE(loaded) << GetLastError();
    bool transient = false;
    EXPECT_FALSE(platform.replaceFile(from, library, xPathEncoding::Ansi, &transient));
    EXPECT_TRUE(transient);
    EXPECT_FALSE(platform.deleteFile(library, xPathEncoding::Ansi));
    EXPECT_TRUE(platform.renameFile(library, aside, xPathEncoding::Ansi)) << GetLastError();
    EXPECT_TRUE(platform.replaceFile(from, library, xPathEncoding::Ansi, &transient)) << GetLastError();
    EXPECT_FALSE(platform.deleteFile(aside, xPathEncoding::Ansi));
    FreeLibrary(loaded);
    EXPECT_TRUE(platform.deleteFile(aside, xPathEncoding::Ansi)) << GetLastError();
    std::ifstream in(library, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
}

TEST(PlatformRenameFile, NeverOverAFileAndNotAFileHeldWithoutDeleteSharing) {
    testsupport::TempDir dir;
    const std::string from = dir.file("a.txt"), to = dir.file("b.txt");
    writeFile(from, "a");
    writeFile(to, "b");
    xPlatform& platform = defaultPlatform();
    const bool renamed = platform.renameFile(from, to, xPathEncoding::Ansi);
    const DWORD error = GetLastError();
    EXPECT_FALSE(renamed);
    EXPECT_EQ(error, DWORD(ERROR_ALREADY_EXISTS));
    {
        std::ifstream held(from, std::ios::binary);
        ASSERT_TRUE(held.is_open());
        EXPECT_FALSE(platform.renameFile(from, dir.file("c.txt"), xPathEncoding::Ansi));
    }
    EXPECT_TRUE(platform.renameFile(from, dir.file("c.txt"), xPathEncoding::Ansi));
    std::ifstream b(to, std::ios::binary), c(dir.file("c.txt"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(b), {}), "b");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(c), {}), "a");
}

TEST(PlatformOpenFile, ADeviceIsNotOpenedForReading) {
    for (const char* device : {"NUL", "nul.txt", "CON"})
        EXPECT_FALSE(defaultPlatform().openFile(device, "rb", xPathEncoding::Ansi)) << device;
    std::FILE* sink = defaultPlatform().openFile("NUL", "wb", xPathEncoding::Ansi);
    EXPECT_TRUE(sink);  // writing is as before
    if (sink) std::fclose(sink);
}

TEST(PlatformFileNamesEndingWith, NamesComeInTheEncodingAskedFor) {
    testsupport::TempDir dir;
    // "啊.dll.1-2.part" and "啊.DLL.3-4.PART"; an ending in full-width
    // letters is no ASCII ending.
    for (const wchar_t* name : {L"\u554A.dll.1-2.part", L"\u554A.DLL.3-4.PART", L"x.\uFF50\uFF41\uFF52\uFF54"})
        std::ofstream(dir.path() / name, std::ios::binary) << "x";
    std::vector<std::string> names =
        defaultPlatform().fileNamesEndingWith(dir.path().string(), ".part", xPathEncoding::Gbk);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"\xB0\xA1.DLL.3-4.PART", "\xB0\xA1.dll.1-2.part"}));
    // A folder given in GBK bytes.
    std::filesystem::create_directory(dir.path() / L"\u554A");
    std::ofstream(dir.path() / L"\u554A" / L"a.part", std::ios::binary) << "x";
    EXPECT_EQ(defaultPlatform().fileNamesEndingWith(dir.path().string() + "\\\xB0\xA1", ".part", xPathEncoding::Gbk),
              std::vector<std::string>{"a.part"});
}

TEST(PlatformLastSystemError, AFullDiskAndAHeldFileAreNamed) {
    testsupport::TempDir dir;
    const std::string from = dir.file("new.tmp"), to = dir.file("target.dll");
    writeFile(from, "new");
    writeFile(to, "old");
    std::ifstream held(to, std::ios::binary);
    ASSERT_TRUE(held.is_open());
    EXPECT_FALSE(defaultPlatform().replaceFile(from, to, xPathEncoding::Ansi));
    // The move's own error, not that of the look at the target after it.
    const xSystemError error = defaultPlatform().lastSystemError();
    EXPECT_TRUE(error.code == ERROR_SHARING_VIOLATION || error.code == ERROR_ACCESS_DENIED) << error.code;
    EXPECT_FALSE(error.text.empty());
    EXPECT_FALSE(error.diskFull);
    SetLastError(ERROR_DISK_FULL);
    EXPECT_TRUE(defaultPlatform().lastSystemError().diskFull);
}

}  // namespace

namespace {

// One file or two, as the system finds them: letters of any script fold,
// GBK characters stay whole, the last element loses its trailing dots and
// blanks, every other element a single dot at its end.
TEST(PlatformNameKey, OneFileAsTheSystemFindsIt) {
    const struct {
        const char* a;
        const char* b;
        xPathEncoding encoding;
        bool oneFile;
    } cases[] = {
        {"\xA3\xC1.txt", "\xA3\xE1.txt", xPathEncoding::Gbk, true},  // full-width A and a
        {"\xA6\xB2", "\xA6\xD2", xPathEncoding::Gbk, true},          // Greek sigma
        {"\xA7\xA5", "\xA7\xD5", xPathEncoding::Gbk, true},          // Cyrillic de
        {"ui\\\xE6\x69.png", "ui\\\xE6\x49.png", xPathEncoding::Gbk, false},
        {"\x99\x43.dat", "\x99\x63.dat", xPathEncoding::Gbk, false},
        {"C:\\\xDF\x5C\\A.DLL", "c:\\\xDF\x5C\\a.dll", xPathEncoding::Gbk, true},
        {"bin\\a.zpk.", "bin\\A.ZPK", xPathEncoding::Gbk, true},
        {"bin\\a.zpk . ", "bin\\a.zpk", xPathEncoding::Gbk, true},
        {"bin.\\a", "bin\\a", xPathEncoding::Gbk, true},
        {"C:\\g\\data.\\a.zpk", "c:\\G\\DATA\\A.ZPK", xPathEncoding::Gbk, true},
        {"bin \\a", "bin\\a", xPathEncoding::Gbk, false},
        {"C:\\g\\bin./a.zpk", "C:\\g\\bin\\a.zpk", xPathEncoding::Gbk, true},
        {"A.txt", "a.TXT", xPathEncoding::Ansi, true},
    };
    xPlatform& platform = defaultPlatform();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " | " + c.b);
        EXPECT_EQ(platform.nameKey(c.a, c.encoding) == platform.nameKey(c.b, c.encoding), c.oneFile);
    }
}

// The files themselves agree: what the key calls one file, the system
// opens as one.
TEST(PlatformNameKey, TheFileSystemAgrees) {
    testsupport::TempDir dir;
    const std::string folder = dir.path().string() + "\\";
    std::unique_ptr<xWritableFile> file =
        defaultPlatform().createNewFile(folder + "\xA3\xC1.txt", xPathEncoding::Gbk);
    ASSERT_TRUE(file);
    file.reset();
    EXPECT_TRUE(defaultPlatform().pathExists(folder + "\xA3\xE1.txt", xPathEncoding::Gbk));
    EXPECT_TRUE(defaultPlatform().pathExists(folder + "\xA3\xC1.txt.", xPathEncoding::Gbk));
}

// Under every spelling the key is that of the file exactly when the system
// finds the file.
TEST(PlatformNameKey, OneKeyExactlyWhereTheSystemFindsTheFile) {
    testsupport::TempDir dir;
    const std::string folder = dir.path().string() + "\\";
    xPlatform& platform = defaultPlatform();
    ASSERT_TRUE(platform.makeDirectories(dir.path() / "bin"));
    ASSERT_TRUE(platform.createNewFile(folder + "bin\\a.zpk", xPathEncoding::Gbk));
    const std::string key = platform.nameKey(folder + "bin\\a.zpk", xPathEncoding::Gbk);
    for (const testsupport::OneFileSpelling& c : testsupport::kSpellingsOfBinAZpk) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(platform.pathExists(folder + c.path, xPathEncoding::Gbk), c.found);
        EXPECT_EQ(platform.nameKey(folder + c.path, xPathEncoding::Gbk) == key, c.found);
    }
}

}  // namespace
