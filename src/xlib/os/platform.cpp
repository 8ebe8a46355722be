/*
 * Gives the platform interface its default behaviour, built on the standard library, for
 * implementations to keep or override. pathTraits goes through the virtual queries and
 * readFileUpTo through the virtual openFile, so both follow whatever the platform at hand
 * overrides.
 */
#include "os/platform.h"

#include "os/gbk_names.h"

#include <chrono>
#include <system_error>
#include <thread>

namespace {
class NoApplyProgress : public xApplyProgress {
public:
    void begin(uint64_t) override {}
    void file(const std::string&) override {}
    void advance(uint64_t) override {}
    void end() override {}
};
}  // namespace

uint64_t xPlatform::steadyMilliseconds() {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

void xPlatform::sleepMilliseconds(uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::string xPlatform::nameKey(const std::string& path, xPathEncoding) {
    // Ends are trimmed before folding: "bin.\A.zpk." becomes "bin\A.zpk", then "bin\a.zpk".
    return foldGbkName(withoutTrailingDotsAndBlanksOfElements(path));
}

void xPlatform::setLinkFreeRoot(const std::string& root, xPathEncoding encoding) {
    linkFreeRoot_ = root;
    linkFreeRootEncoding_ = encoding;
}

xPlatform::PathTraits xPlatform::pathTraits(const std::string& path, xPathEncoding encoding) {
    PathTraits traits;
    traits.readOnly = isReadOnly(path, encoding);
    traits.directory = isDirectory(path, encoding);
    return traits;
}

bool xPlatform::makeDirectories(const std::filesystem::path& native) {
    if (native.empty()) return false;
    std::error_code error;
    // The common case, a folder that is there, costs one look.
    if (std::filesystem::is_directory(native, error)) return true;
    // The error is not consulted: the second look decides, so a folder that another process made
    // in the meantime counts as success.
    std::filesystem::create_directories(native, error);
    return std::filesystem::is_directory(native, error);
}

std::unique_ptr<xApplyProgress> xPlatform::progressWindow(const std::string&, const std::string&, uint32_t) {
    return std::make_unique<NoApplyProgress>();
}

bool readFileUpTo(xPlatform& platform, const std::string& path, xPathEncoding encoding, std::size_t limit,
                  std::string& text) {
    text.clear();
    std::FILE* in = platform.openFile(path, "rb", encoding);
    if (!in) return false;
    char buffer[65536];
    std::size_t got;
    while (text.size() <= limit && (got = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, got);
    // The loop may read one buffer past the limit, which is how a longer file shows: with limit
    // 10, an 11-byte file leaves 11 bytes in the text and fails. The stream's error flag must be
    // read before fclose.
    const bool read = !std::ferror(in) && text.size() <= limit;
    std::fclose(in);
    return read;
}
