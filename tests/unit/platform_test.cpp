// The running system's platform: what the fake cannot show.
#include "os/platform.h"

#include <gtest/gtest.h>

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

}  // namespace
