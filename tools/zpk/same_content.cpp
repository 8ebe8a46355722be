#include "same_content.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "os/platform.h"

namespace zpk {

namespace {
constexpr std::size_t kPiece = 1 << 20;

// unique_ptr skips its deleter for null, so a failed open never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool lengthOf(xPlatform& platform, const std::string& localPath, uintmax_t& length) {
    bool ok = false;
    const std::filesystem::path native = platform.nativePath(localPath, xPathEncoding::Ansi, ok);
    std::error_code error;
    length = ok ? std::filesystem::file_size(native, error) : 0;
    return ok && !error;
}
}  // namespace

bool sameContent(xPlatform& platform, const std::string& localA, const std::string& localB) {
    uintmax_t lengthA = 0, lengthB = 0;
    if (!lengthOf(platform, localA, lengthA) || !lengthOf(platform, localB, lengthB) || lengthA != lengthB)
        return false;
    // openFile opens regular files only.
    const File a(platform.openFile(localA, "rb", xPathEncoding::Ansi));
    const File b(platform.openFile(localB, "rb", xPathEncoding::Ansi));
    if (!a || !b) return false;
    std::vector<char> pieceA(kPiece), pieceB(kPiece);
    for (;;) {
        const std::size_t readA = std::fread(pieceA.data(), 1, kPiece, a.get());
        const std::size_t readB = std::fread(pieceB.data(), 1, kPiece, b.get());
        if (readA != readB || std::memcmp(pieceA.data(), pieceB.data(), readA) != 0) return false;
        if (readA < kPiece) return !std::ferror(a.get()) && !std::ferror(b.get());
    }
}

}  // namespace zpk
