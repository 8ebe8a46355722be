// Our shell path rules against SHLWAPI's own functions, loaded at run time
// (nothing we ship imports SHLWAPI): the same bytes and the same result for
// a table of paths and for generated ones. The runner's Wine has the ANSI
// code page 936; a second registration runs this program with the default
// code page and XLIB_TEST_ANSI_CODE_PAGE=default.
#include "os/win32_path_rules.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace {

bool ansiCodePageIs936() {
    const char* setting = std::getenv("XLIB_TEST_ANSI_CODE_PAGE");
    return !setting || std::strcmp(setting, "936") == 0;
}

// GBK characters: 昞 and 乗 end in the byte of '\', ＼ is the full-width
// backslash, 中 is plain, é a letter outside ASCII.
#define GBK_5C "\x95\x5C"
#define GBK_5C_2 "\x81\x5C"
#define GBK_WIDE_BACKSLASH "\xA3\xDC"
#define GBK_MIDDLE "\xD6\xD0"
#define GBK_E_ACUTE "\xA8\xA6"

std::string shown(const char* bytes) {
    if (!bytes) return "(null)";
    std::string text = "\"";
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes); *p; ++p) {
        if (*p < 0x20 || *p >= 0x7F || *p == '"') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", *p);
            text += escaped;
        } else {
            text += char(*p);
        }
    }
    return text + "\"";
}

// What one call left: its result and the bytes of the path it wrote.
struct Outcome {
    bool result;
    std::string text;
    bool operator==(const Outcome& other) const { return result == other.result && text == other.text; }
};

void PrintTo(const Outcome& outcome, std::ostream* os) {
    *os << (outcome.result ? "true " : "false ") << shown(outcome.text.c_str());
}

template <class Function>
Function shellFunction(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Overwrites the stack below the caller, so that a shell function called
// next finds `value` in its uninitialized buffers.
__attribute__((noinline)) void fillStack(char value) {
    volatile char bytes[16384];
    for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = value;
}

class ShellPathRules : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        shlwapi = LoadLibraryA("shlwapi.dll");
        ASSERT_NE(shlwapi, nullptr);
        removeFileSpec = shellFunction<BOOL(WINAPI*)(LPSTR)>(shlwapi, "PathRemoveFileSpecA");
        combine = shellFunction<LPSTR(WINAPI*)(LPSTR, LPCSTR, LPCSTR)>(shlwapi, "PathCombineA");
        stripPath = shellFunction<void(WINAPI*)(LPSTR)>(shlwapi, "PathStripPathA");
        fileExists = shellFunction<BOOL(WINAPI*)(LPCSTR)>(shlwapi, "PathFileExistsA");
        ASSERT_TRUE(removeFileSpec && combine && stripPath && fileExists);
    }

    static Outcome shellRemove(const std::string& path) {
        std::vector<char> buffer(path.begin(), path.end());
        buffer.push_back('\0');
        const bool result = removeFileSpec(buffer.data()) != FALSE;
        return {result, buffer.data()};
    }
    static Outcome ourRemove(const std::string& path) {
        std::vector<char> buffer(path.begin(), path.end());
        buffer.push_back('\0');
        const bool result = shellRemoveFileSpec(buffer.data());
        return {result, buffer.data()};
    }
    static std::string shellStrip(const std::string& path) {
        std::vector<char> buffer(path.begin(), path.end());
        buffer.push_back('\0');
        stripPath(buffer.data());
        return buffer.data();
    }
    static std::string ourStrip(const std::string& path) {
        std::vector<char> buffer(path.begin(), path.end());
        buffer.push_back('\0');
        shellStripPath(buffer.data());
        return buffer.data();
    }
    // The buffers start out filled, so that a missing terminator or a
    // failure that leaves bytes behind shows.
    static Outcome shellCombine(const char* directory, const char* file, char stack = 0) {
        char out[MAX_PATH + 16];
        std::memset(out, 'Z', sizeof out);
        out[sizeof out - 1] = '\0';
        fillStack(stack);
        const bool result = combine(out, directory, file) != nullptr;
        return {result, out};
    }
    static Outcome ourCombine(const char* directory, const char* file) {
        char out[MAX_PATH + 16];
        std::memset(out, 'Y', sizeof out);
        out[sizeof out - 1] = '\0';
        const bool result = shellCombinePath(out, directory, file);
        return {result, out};
    }

    static HMODULE shlwapi;
    static BOOL(WINAPI* removeFileSpec)(LPSTR);
    static LPSTR(WINAPI* combine)(LPSTR, LPCSTR, LPCSTR);
    static void(WINAPI* stripPath)(LPSTR);
    static BOOL(WINAPI* fileExists)(LPCSTR);
};

HMODULE ShellPathRules::shlwapi = nullptr;
BOOL(WINAPI* ShellPathRules::removeFileSpec)(LPSTR) = nullptr;
LPSTR(WINAPI* ShellPathRules::combine)(LPSTR, LPCSTR, LPCSTR) = nullptr;
void(WINAPI* ShellPathRules::stripPath)(LPSTR) = nullptr;
BOOL(WINAPI* ShellPathRules::fileExists)(LPCSTR) = nullptr;

TEST_F(ShellPathRules, RunUnderTheCodePageTheyClaim) {
    EXPECT_EQ(GetACP() == 936, ansiCodePageIs936());
}

TEST_F(ShellPathRules, RemoveFileSpecAsTheShell) {
    const char* paths[] = {
        "", "a", "a\\", "a\\b", "a\\\\b", ".\\a", "\\", "\\a", "\\a\\b", "\\\\", "\\\\server", "\\\\server\\share",
        "\\\\server\\share\\", "\\\\server\\share\\dir\\file", "\\\\\\x", "C:", "C:\\", "C:\\\\", "C:\\a", "C:\\a\\",
        "C:\\a\\b", "C:\\a\\\\b", "C:foo", "c:a\\b", "a:b:c\\d", "C:/a/b", "\\\\?\\C:", "\\\\?\\C:\\", "\\\\?\\C:\\a",
        "\\\\?\\UNC\\server\\share\\x", "C:\\dir\\file.txt",
        // GBK: no trail byte is a separator, a lone lead byte is one character.
        GBK_5C, "C:\\" GBK_5C, "C:\\" GBK_5C "\\", "C:\\" GBK_5C "\\x", "C:\\x\\" GBK_5C, GBK_5C "\\" GBK_5C_2,
        "\\\\" GBK_5C "\\" GBK_5C_2 "\\" GBK_MIDDLE, "C:\\" GBK_WIDE_BACKSLASH "x", "\x95", "C:\\a\x95", "C:\\a\\\x95",
        "C:" GBK_5C "\\x", "\x95:\\x", ":" GBK_5C "a",
    };
    for (const char* path : paths) EXPECT_EQ(ourRemove(path), shellRemove(path)) << shown(path);
    EXPECT_FALSE(shellRemoveFileSpec(nullptr));
    EXPECT_FALSE(removeFileSpec(nullptr));
}

TEST_F(ShellPathRules, StripPathAsTheShell) {
    const char* paths[] = {
        "", "f", "C:\\dir\\f", "C:\\dir\\", "C:\\dir\\\\", "C:\\", "C:f", "C:", "a:", "a\\:b", "x:y\\", "\\", "\\\\",
        "\\\\server\\share", "a/b", "a/b/", "a\\/b", "a/\\", "dir\\file.txt",
        GBK_5C, "C:\\" GBK_5C, "C:\\" GBK_5C "\\", "C:\\dir\\" GBK_5C, GBK_5C "x", "C:\\" GBK_5C_2 "\\" GBK_5C "\\",
        GBK_WIDE_BACKSLASH "x", "a\\\x95", "\x95\\x", "C:\\" GBK_MIDDLE "\\" GBK_E_ACUTE,
    };
    for (const char* path : paths) EXPECT_EQ(ourStrip(path), shellStrip(path)) << shown(path);
    shellStripPath(nullptr);  // a null path is left alone, as the shell leaves it
}

TEST_F(ShellPathRules, CombineAsTheShell) {
    const std::string longName(250, 'n'), tooLong(300, 'n'), longNameUp = longName + "\\..";
    // 153 characters, 303 bytes.
    const std::string longGbk = [] {
        std::string text = "C:\\";
        for (int i = 0; i < 150; ++i) text += GBK_MIDDLE;
        return text;
    }();
    // 130 characters, 257 bytes.
    const std::string gbk257 = [] {
        std::string text = "C:\\";
        for (int i = 0; i < 127; ++i) text += GBK_MIDDLE;
        return text;
    }();
    // Joined with a backslash: 244 characters.
    const std::string directory243 = "C:\\" + std::string(240, 'd');
    const std::string up259 = "..\\" + std::string(12, 'u'), up260 = up259 + "u";
    const struct {
        const char* directory;
        const char* file;
    } cases[] = {
        // Relative, root-relative, drive and network files.
        {"C:\\a", "b"}, {"C:\\a\\", "b"}, {"C:\\a", "b\\"}, {"C:\\a", "\\b"}, {"C:\\a\\b\\c", "\\d"},
        {"C:a", "\\b"}, {"C:\\a", "D:\\b"}, {"C:\\a", "D:b"}, {"C:\\a", "\\\\s\\h"}, {"C:\\a", "\\\\s\\h\\..\\x"},
        {"\\\\s\\h\\x", "\\c"}, {"\\\\s", "\\c"}, {"\\\\\\\\x", "\\c"}, {"\\\\?\\C:\\x\\y", "\\c"},
        {"\\\\?\\foo", "\\c"}, {"a\\b", "\\c"}, {"a", "b"}, {"c:a", "b"}, {"C:", "b"}, {"C:", "..\\b"},
        {"C:\\a", "/b"}, {"C:\\a", "b/../c"},
        // Empty and missing parts.
        {"C:\\a", ""}, {"", "b"}, {"", ""}, {"", "\\"}, {"C:\\a", "\\"}, {nullptr, "b"}, {"C:\\a", nullptr},
        {nullptr, ""}, {"", nullptr}, {nullptr, nullptr}, {nullptr, "\\x"}, {nullptr, "C:"},
        // "." and "..".
        {"C:\\a\\..\\..\\..", "b"}, {"C:\\a", "..\\..\\b"}, {"C:\\a\\b\\..\\..\\..\\..", ""}, {"C:\\a", "b\\.."},
        {"C:\\a", "b\\..."}, {"C:\\a", "...\\x"}, {"a\\b", "...\\c"}, {"C:\\a", "b\\."}, {"C:\\a", "b."},
        {"C:\\a", "b.."}, {"C:\\a", ".\\x"}, {"C:", ".\\x"}, {"C:.\\x", ""}, {"C:\\a", "b\\..x"}, {".", "b"},
        {"..", ""}, {"a\\..", "..\\b"}, {"x:y:\\a\\..", ""}, {"\\\\s\\h", ".."}, {"\\\\s\\h\\x", "..\\.."},
        {"\\\\s\\h\\x", "..\\..\\..\\y"}, {"\\\\s", "..\\x"}, {"\\\\?\\C:\\a", "..\\b"}, {"C:\\a\\.\\b", ".\\.\\c"},
        // A final ".." that climbs to the start reads on behind the path:
        // here, into what was cut off the directory.
        {"abcdefgh\\ij", "\\k\\.."},
        // GBK: a trail byte 0x5C is no separator.
        {"C:\\" GBK_5C, "a"}, {"C:\\" GBK_5C, "..\\a"}, {"C:\\" GBK_5C "\\", "b"}, {"C:\\x", GBK_5C},
        {"C:\\x", GBK_5C "\\.."}, {GBK_5C, "\\a"}, {"\\\\" GBK_5C "\\" GBK_5C_2 "\\x", "\\y"},
        {"C:\\" GBK_WIDE_BACKSLASH, "..\\a"}, {"C:\\" GBK_MIDDLE "\\" GBK_5C, "..\\..\\" GBK_E_ACUTE},
        {GBK_E_ACUTE ":", "a"}, {"C:\\x\x95", "a"},
        // MAX_PATH: characters going in, bytes coming out.
        {longName.c_str(), "b"}, {"C:\\", longName.c_str()}, {tooLong.c_str(), "b"}, {"C:\\", tooLong.c_str()},
        {tooLong.c_str(), nullptr}, {directory243.c_str(), "123456789012345"},
        {directory243.c_str(), "1234567890123456"}, {directory243.c_str(), up259.c_str()},
        {directory243.c_str(), up260.c_str()}, {gbk257.c_str(), "a"}, {gbk257.c_str(), "ab"},
        {longGbk.c_str(), "a"}, {longGbk.c_str(), "..\\a"},
        {longNameUp.c_str(), "x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ourCombine(c.directory, c.file), shellCombine(c.directory, c.file))
            << shown(c.directory) << " + " << shown(c.file);
}

// Pinned for 936: the cases the shell's own answers could only hide if the
// two agreed by accident.
TEST_F(ShellPathRules, ATrailByte5CIsNoSeparatorUnder936) {
    if (!ansiCodePageIs936()) GTEST_SKIP() << "code page 936 only";
    EXPECT_EQ(ourRemove("C:\\" GBK_5C), (Outcome{true, "C:\\"}));
    EXPECT_EQ(ourRemove("C:\\" GBK_5C "\\x"), (Outcome{true, "C:\\" GBK_5C}));
    EXPECT_EQ(ourStrip("C:\\dir\\" GBK_5C), GBK_5C);
    EXPECT_EQ(ourCombine("C:\\" GBK_5C, "a"), (Outcome{true, "C:\\" GBK_5C "\\a"}));
    EXPECT_EQ(ourCombine("C:\\" GBK_5C, "..\\a"), (Outcome{true, "C:\\a"}));
}

// Generated paths from pieces that matter to the rules. Where the shell
// reads past the end of its own buffer (a final ".." that climbs to the
// start of the path, with nothing of the directory left behind it), its
// answer depends on what the stack held; those cases are passed over.
TEST_F(ShellPathRules, GeneratedPathsAsTheShell) {
    static const char* const pieces[] = {
        "\\", "\\", "\\", "\\\\", ".", ".", "..", "..\\", "a", "b", "C", "c:", ":", "/", "?", "*", " ", "UNC",
        GBK_5C, GBK_5C_2, GBK_WIDE_BACKSLASH, GBK_MIDDLE, GBK_E_ACUTE, "\x95", "\x80", "\xFF",
    };
    std::mt19937 random(20240611);
    const auto generate = [&](int most) {
        std::string path;
        for (int n = int(random() % unsigned(most + 1)); n > 0; --n) path += pieces[random() % std::size(pieces)];
        return path;
    };
    constexpr int kRounds = 20000;
    int undefined = 0;
    for (int round = 0; round < kRounds && !HasFailure(); ++round) {
        const std::string directory = generate(9), file = generate(7);
        EXPECT_EQ(ourRemove(directory), shellRemove(directory)) << shown(directory.c_str());
        EXPECT_EQ(ourStrip(directory), shellStrip(directory)) << shown(directory.c_str());

        const char* d = random() % 20 ? directory.c_str() : nullptr;
        const char* f = random() % 20 ? file.c_str() : nullptr;
        const Outcome combined = shellCombine(d, f, 0);
        if (!(shellCombine(d, f, 'q') == combined)) {
            ++undefined;
            continue;
        }
        EXPECT_EQ(ourCombine(d, f), combined) << shown(d) << " + " << shown(f);
    }
    // The pieces are short: reading past the end stays rare.
    EXPECT_LT(undefined, kRounds / 20) << undefined;
}

TEST_F(ShellPathRules, PathExistsAsTheShell) {
    testsupport::TempDir temp;
    const std::string dir = temp.path().string();
    std::ofstream(dir + "\\file.txt") << "x";
    CreateDirectoryA((dir + "\\folder").c_str(), nullptr);
    std::string gbkFile;
    if (ansiCodePageIs936()) {
        gbkFile = dir + "\\" GBK_5C GBK_MIDDLE ".txt";  // 昞中.txt
        std::ofstream(std::filesystem::path(temp.path() / L"\u661E\u4E2D.txt")) << "x";
    }
    // Whether each exists, where that is fixed: folders count, "" does not.
    enum Expect { No, Yes, AsTheShell };
    const struct {
        std::string path;
        Expect expect;
    } cases[] = {
        {dir + "\\file.txt", Yes},
        {dir + "\\folder", Yes},
        {dir + "\\folder\\", Yes},
        {dir, Yes},
        {"C:\\", Yes},
        {dir + "\\missing.txt", No},
        {dir + "\\missing\\file.txt", No},
        {"", No},
        {dir + "\\file.txt\\", AsTheShell},
        {dir + "\\*", AsTheShell},
        {dir + "\\" + std::string(300, 'n'), No},
        {"Q:\\nowhere", AsTheShell},
        {"NUL", AsTheShell},
        {gbkFile, gbkFile.empty() ? No : Yes},
    };
    for (const auto& c : cases) {
        const bool ours = shellPathExists(c.path.c_str());
        EXPECT_EQ(ours, fileExists(c.path.c_str()) != FALSE) << shown(c.path.c_str());
        if (c.expect != AsTheShell) {
            EXPECT_EQ(ours, c.expect == Yes) << shown(c.path.c_str());
        }
    }
    EXPECT_EQ(shellPathExists(nullptr), fileExists(nullptr) != FALSE);
    EXPECT_FALSE(shellPathExists(nullptr));
    // The caller's error mode is back as it was.
    const UINT before = SetErrorMode(SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    shellPathExists(dir.c_str());
    EXPECT_EQ(SetErrorMode(before), UINT(SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX));
}

}  // namespace
