#pragma once
// Spellings of the file bin\a.zpk in a folder, and whether Windows finds
// that file under each: it reads the last element without its trailing dots
// and blanks, and every other element without a single dot at its end. A
// key of the platform (xPlatform::nameKey) that follows the system is the
// key of bin\a.zpk exactly for the spellings that find it.
namespace testsupport {

struct OneFileSpelling {
    const char* path;
    bool found;
};

inline constexpr OneFileSpelling kSpellingsOfBinAZpk[] = {
    {"bin\\a.zpk", true},       {"BIN.\\A.ZPK.", true},     {"bin.\\a.zpk . .", true},
    {"bin\\a.zpk  ", true},     {"bin..\\a.zpk", false},
    {"bin \\a.zpk", false},     {"bin. \\a.zpk", false},    {"bin .\\a.zpk", false},
    {"bin.\\a.zpk.zpk", false}, {"bin.\\a.zp", false},      {"bi.\\a.zpk", false},
};

}  // namespace testsupport
