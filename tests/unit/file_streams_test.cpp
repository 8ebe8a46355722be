#include "stream/file_stream_factories.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <locale>
#include <string>
#include <vector>

#include "core/data_buffer.h"
#include "os/platform.h"
#include "temp_dir.h"
#include "stream/file_stream_in_stream.h"

namespace fs = std::filesystem;

namespace {

using InFactory = xSharedPtr<xInStream> (*)(const std::string&);
using OutFactory = xSharedPtr<xOutStream> (*)(const std::string&);

// What differs between the two families.
struct Family {
    const char* name;
    InFactory openIn;
    OutFactory openOut;
    bool eofAfterTell;         // tell() leaves the end-of-file state (FILE) or clears it
    bool flushAfterClose;      // flush() on a closed output stream
    bool createsParents;       // the output factory makes missing directories
    int32_t failedWriteSign;   // a write that fails: 0 (all or nothing) or negative
};

const Family kFamilies[] = {
    {"FileHandle", [](const std::string& path) { return openFileHandleInStream(path); },
     [](const std::string& path) { return openFileHandleOutStream(path); }, true, false, false, 0},
    {"FileStream", [](const std::string& path) { return openFileStreamInStream(path); },
     [](const std::string& path) { return openFileStreamOutStream(path); }, false, true, true, -1},
};

void PrintTo(const Family& family, std::ostream* out) { *out << family.name; }

const std::string kSep(1, static_cast<char>(fs::path::preferred_separator));

using testsupport::contentOf;

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(fs::path(path), std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

using testsupport::TempDir;

class FileStreams : public ::testing::TestWithParam<Family> {
protected:
    TempDir temp;
};

TEST_P(FileStreams, MissingFileGivesEmptyHandle) {
    EXPECT_FALSE(GetParam().openIn(temp.file("missing.bin")));
}

TEST_P(FileStreams, WrittenDataReadsBack) {
    const std::string path = temp.file("data.bin");
    {
        xSharedPtr<xOutStream> out = GetParam().openOut(path);
        ASSERT_TRUE(out);
        EXPECT_TRUE(out->isOpen());
        EXPECT_EQ(out->name(), path);
        EXPECT_EQ(out->write("hello", 5), 5);
        EXPECT_EQ(out->write("!", 0), 0);
        EXPECT_EQ(out->echo(5), 5);
        EXPECT_EQ(out->write(" world", 6), 6);
        // Released without close(): the destructor flushes and closes.
    }
    EXPECT_EQ(contentOf(path), "hello world");

    xSharedPtr<xInStream> in = GetParam().openIn(path);
    ASSERT_TRUE(in);
    EXPECT_TRUE(in->isOpen());
    EXPECT_EQ(in->name(), path);
    EXPECT_EQ(in->size(), 11);
    EXPECT_EQ(in->tell(), 0);
    EXPECT_EQ(in->dataBuffer(), nullptr);

    char buffer[32] = {};
    EXPECT_EQ(in->read(buffer, 0), 0u);
    EXPECT_EQ(in->tell(), 0);
    EXPECT_EQ(in->read(buffer, 5), 5u);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(in->read(buffer, 32), 6u);
    EXPECT_EQ(std::string(buffer, 6), " world");
    EXPECT_EQ(in->read(buffer, 32), 0u);

    // readAll appends the rest behind what the buffer holds.
    xDataBuffer all;
    all.append("ab", 2);
    in->seek(6);
    EXPECT_EQ(in->readAll(all), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(all.data()), all.size()), "abworld");
    EXPECT_EQ(in->readAll(all), 0u);
    EXPECT_EQ(all.size(), 7u);
}

TEST_P(FileStreams, EmptyFileHasSizeZero) {
    const std::string path = temp.file("empty.bin");
    ASSERT_TRUE(GetParam().openOut(path));
    xSharedPtr<xInStream> in = GetParam().openIn(path);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->size(), 0);
    xDataBuffer all;
    EXPECT_EQ(in->readAll(all), 0u);
    EXPECT_EQ(all.size(), 0u);
}

// Sizes are signed 32-bit: a longer file has an unknown size (-1), never
// its length cut to 32 bits. The files are sparse, so this stays quick.
TEST_P(FileStreams, FilesBeyondTwoGibibytesHaveUnknownSize) {
    const struct {
        uint64_t length;
        int32_t size;
    } cases[] = {
        {0x7FFFFFFFull, INT32_MAX},
        {0x80000000ull, -1},
        {0x100000064ull, -1},  // 4 GiB + 100: 100 when cut to 32 bits
        {0x140000000ull, -1},  // 5 GiB: 1 GiB when cut
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string path = temp.file("big.bin");
        writeFile(path, "head");
        std::error_code error;
        fs::resize_file(fs::path(path), c.length, error);
        if (error) GTEST_SKIP() << "no sparse file of " << c.length << " bytes here: " << error.message();
        xSharedPtr<xInStream> in = GetParam().openIn(path);
        ASSERT_TRUE(in);
        EXPECT_EQ(in->size(), c.size);
        EXPECT_EQ(in->tell(), 0);
        char buffer[4] = {};
        EXPECT_EQ(in->read(buffer, 4), 4u);
        EXPECT_EQ(std::string(buffer, 4), "head");
        in->close();
        fs::remove(fs::path(path));
    }
}

TEST_P(FileStreams, OutputTruncatesAtOnce) {
    const std::string path = temp.file("old.bin");
    writeFile(path, std::string(100, 'o'));
    xSharedPtr<xOutStream> out = GetParam().openOut(path);
    ASSERT_TRUE(out);
    EXPECT_EQ(fs::file_size(fs::path(path)), 0u);
    out->write("new", 3);
    out->close();
    EXPECT_EQ(contentOf(path), "new");
}

TEST_P(FileStreams, EndOfFileTiming) {
    const std::string path = temp.file("six.bin");
    writeFile(path, "abcdef");
    xSharedPtr<xInStream> in = GetParam().openIn(path);
    ASSERT_TRUE(in);
    char buffer[8] = {};
    // A file stream meets its end only when a read tries to go past it.
    EXPECT_EQ(in->read(buffer, 6), 6u);
    EXPECT_FALSE(in->eof());
    EXPECT_EQ(in->read(buffer, 1), 0u);
    EXPECT_TRUE(in->eof());
    EXPECT_EQ(in->tell(), 6);
    EXPECT_EQ(in->eof(), GetParam().eofAfterTell);

    in->seek(0);
    EXPECT_FALSE(in->eof());
    EXPECT_EQ(in->read(buffer, 8), 6u);
    EXPECT_EQ(std::string(buffer, 6), "abcdef");
    EXPECT_TRUE(in->eof());
    in->skip(-2);
    EXPECT_FALSE(in->eof());
    EXPECT_EQ(in->read(buffer, 8), 2u);
    EXPECT_EQ(std::string(buffer, 2), "ef");
}

TEST_P(FileStreams, CloseTwice) {
    const std::string path = temp.file("closed.bin");
    xSharedPtr<xOutStream> out = GetParam().openOut(path);
    ASSERT_TRUE(out);
    out->write("abc", 3);
    out->close();
    EXPECT_FALSE(out->isOpen());
    out->close();
    EXPECT_FALSE(out->isOpen());
    EXPECT_EQ(out->flush(), GetParam().flushAfterClose);
    EXPECT_EQ(out->write("def", 3), 0);
    EXPECT_EQ(contentOf(path), "abc");

    xSharedPtr<xInStream> in = GetParam().openIn(path);
    ASSERT_TRUE(in);
    in->close();
    EXPECT_FALSE(in->isOpen());
    in->close();
    EXPECT_FALSE(in->isOpen());
}

TEST_P(FileStreams, TargetDirectoryGivesEmptyHandle) {
    const std::string path = temp.file("sub");
    fs::create_directory(fs::path(path));
    EXPECT_FALSE(GetParam().openOut(path));
    EXPECT_TRUE(fs::is_directory(fs::path(path)));
}

TEST_P(FileStreams, MissingParentDirectories) {
    const std::string path = temp.file("a" + kSep + "b" + kSep + "file.bin");
    {
        xSharedPtr<xOutStream> out = GetParam().openOut(path);
        EXPECT_EQ(static_cast<bool>(out), GetParam().createsParents);
        if (out) out->write("xyz", 3);
    }
    if (GetParam().createsParents) {
        EXPECT_EQ(contentOf(path), "xyz");
    } else {
        EXPECT_FALSE(fs::exists(fs::path(temp.file("a"))));
    }
}

TEST_P(FileStreams, ZeroByteInPathIsRefused) {
    // The bytes before the zero name an existing file, which must stay as it is.
    const std::string existing = temp.file("name");
    writeFile(existing, "keep");
    const std::string path = existing + std::string(1, '\0') + "tail";
    EXPECT_FALSE(GetParam().openIn(path));
    EXPECT_FALSE(GetParam().openOut(path));
    EXPECT_EQ(contentOf(existing), "keep");
}

TEST_P(FileStreams, LocalesUnchanged) {
    const std::string localeBefore = std::locale().name();
    const std::string cLocaleBefore = std::setlocale(LC_ALL, nullptr);
    const std::string path = temp.file("locale.bin");
    EXPECT_TRUE(GetParam().openOut(path));
    EXPECT_TRUE(GetParam().openIn(path));
    EXPECT_FALSE(GetParam().openIn(temp.file("missing.bin")));
    EXPECT_FALSE(GetParam().openOut(temp.file("")));
    EXPECT_EQ(std::locale().name(), localeBefore);
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), cLocaleBefore);
}

TEST_P(FileStreams, FailedWriteIsReported) {
    // A device that takes no bytes: every write that reaches it fails.
    const std::string full = "/dev/full";
    if (!fs::exists(fs::path(full))) GTEST_SKIP() << "no " << full;
    xSharedPtr<xOutStream> out = GetParam().openOut(full);
    ASSERT_TRUE(out);
    // A small write only fills the buffer and succeeds. The large one goes to
    // the device at once and fails after part of it went into the buffer.
    EXPECT_EQ(out->write("ab", 2), 2);
    const std::vector<char> block(1 << 20, 'x');
    const int32_t result = out->write(block.data(), uint32_t(block.size()));
    if (GetParam().failedWriteSign == 0) {
        EXPECT_EQ(result, 0);
    } else {
        EXPECT_LT(result, 0);
    }
    EXPECT_EQ(out->write(block.data(), uint32_t(block.size())), 0);
}

INSTANTIATE_TEST_SUITE_P(Families, FileStreams, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<Family>& info) { return std::string(info.param.name); });

TEST(FileHandleFamily, RefusePathsAbove259Bytes) {
    TempDir temp;
    // A 259-byte path opens; one more byte is refused rather than cut back to it.
    std::string path = temp.file("");
    ASSERT_LT(path.size(), xPlatform::kMaxPathBytes - 10);
    path += std::string(xPlatform::kMaxPathBytes - path.size(), 'n');
    ASSERT_EQ(path.size(), 259u);
    writeFile(path, "keep");

    const std::string longer = path + "x";
    EXPECT_FALSE(openFileHandleInStream(longer));
    EXPECT_FALSE(openFileHandleOutStream(longer));
    EXPECT_EQ(contentOf(path), "keep");

    xSharedPtr<xInStream> in = openFileHandleInStream(path);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->size(), 4);
}

TEST(FileStreamFamily, FailedOpenKeepsTheDirectoriesMade) {
    TempDir temp;
    // The name ends in a separator: the parents are made, the open then fails.
    const std::string path = temp.file("p" + kSep + "q" + kSep);
    EXPECT_FALSE(openFileStreamOutStream(path));
    EXPECT_TRUE(fs::is_directory(fs::path(temp.file("p" + kSep + "q"))));
}

TEST(FileStreamFamily, FailedStreamHasUnknownSize) {
    // Not owned: the stream must leave this object alone (the sanitizer
    // build reports a delete of it).
    std::ifstream unopened;
    xFileStreamInStream stream("none", &unopened, false);
    EXPECT_FALSE(stream.isOpen());
    EXPECT_EQ(stream.size(), -1);
    xDataBuffer buffer;
    EXPECT_EQ(stream.readAll(buffer), 0u);
    EXPECT_EQ(buffer.size(), 0u);
    stream.close();
}

}  // namespace
