// The running system's platform: what the fake cannot show.
#include "os/platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "temp_dir.h"

namespace {

TEST(PlatformLockFile, OneHolderAtATimeAndTheWaitIsBounded) {
    testsupport::TempDir dir;
    xPlatform& platform = defaultPlatform();
    const std::string path = dir.file("install.lock");
    bool busy = true;
    std::unique_ptr<xFileLock> first = platform.lockFile(path, xPathEncoding::Ansi, 0, &busy);
    ASSERT_TRUE(first);
    EXPECT_FALSE(busy);

    const uint64_t start = platform.steadyMilliseconds();
    EXPECT_FALSE(platform.lockFile(path, xPathEncoding::Ansi, 200, &busy));
    EXPECT_TRUE(busy);
    EXPECT_GE(platform.steadyMilliseconds() - start, 200u);

    first.reset();
    EXPECT_TRUE(platform.lockFile(path, xPathEncoding::Ansi, 0, &busy));
    EXPECT_FALSE(busy);

    // A lock file that cannot be made is no other holder.
    EXPECT_FALSE(platform.lockFile(dir.file("missing") + "/x/install.lock", xPathEncoding::Ansi, 200, &busy));
    EXPECT_FALSE(busy);
}

TEST(PlatformOpenFile, ReadingTakesRegularFilesOnlyAndFollowsLinks) {
    testsupport::TempDir dir;
    xPlatform& platform = defaultPlatform();
    const std::string file = dir.file("a.txt"), folder = dir.file("folder.txt");
    std::ofstream(file, std::ios::binary) << "abc";
    std::filesystem::create_directory(folder);

    std::FILE* opened = platform.openFile(file, "rb", xPathEncoding::Ansi);
    ASSERT_TRUE(opened);
    char bytes[4] = {};
    EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, opened), 3u);
    EXPECT_STREQ(bytes, "abc");
    std::fclose(opened);
    EXPECT_FALSE(platform.openFile(folder, "rb", xPathEncoding::Ansi));
    EXPECT_FALSE(platform.openFile(dir.file("missing.txt"), "rb", xPathEncoding::Ansi));

    std::error_code error;
    std::filesystem::create_symlink(file, dir.file("link.txt"), error);
    if (error) GTEST_SKIP() << "no symbolic links here";
    opened = platform.openFile(dir.file("link.txt"), "rb", xPathEncoding::Ansi);
    EXPECT_TRUE(opened);
    if (opened) std::fclose(opened);
}

}  // namespace
