// The Windows platform: a file another program holds open is refused for a
// moment, not for good; a device is no file to read.
#include "os/platform.h"

#include <gtest/gtest.h>

#include <fstream>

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

TEST(PlatformOpenFile, ADeviceIsNotOpenedForReading) {
    for (const char* device : {"NUL", "nul.txt", "CON"})
        EXPECT_FALSE(defaultPlatform().openFile(device, "rb", xPathEncoding::Ansi)) << device;
    std::FILE* sink = defaultPlatform().openFile("NUL", "wb", xPathEncoding::Ansi);
    EXPECT_TRUE(sink);  // writing is as before
    if (sink) std::fclose(sink);
}

}  // namespace
