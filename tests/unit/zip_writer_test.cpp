// The package writer: what it refuses, and that what it writes has the
// layout the reader checks, whatever the level or number of threads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "archive/zip_archive.h"
#include "archive/zip_writer.h"
#include "core/data_buffer.h"
#include "zip_test_package.h"

namespace {

using ziptest::Bytes;
using ziptest::TempDir;

TEST(ZipWriter, RefusesNamesAndEntriesTheReaderCannotServe) {
    xZipWriter writer;
    ASSERT_TRUE(writer.addEntry("Setup.EXE", "x", 1));
    const struct {
        const char* what;
        std::string name;
        Bytes data;
        const char* fragment;  // expected in the text
    } cases[] = {
        {"empty name", "", "x", "empty"},
        {"128 bytes", std::string(128, 'a'), "x", "128 bytes long"},
        {"NUL inside", std::string("a\0b", 3), "x", "NUL"},
        {"equal after folding", "setup.exe", "x", "Setup.EXE"},
        {"empty data", "empty.txt", "", "empty"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(writer.addEntry(c.name, c.data.data(), uint32_t(c.data.size()))) << c.what;
        EXPECT_NE(writer.getLastError().find(c.fragment), std::string::npos) << c.what << ": " << writer.getLastError();
    }
    EXPECT_TRUE(writer.addEntry(std::string(127, 'a'), "x", 1));
    EXPECT_EQ(writer.entryCount(), 2u);
}

TEST(ZipWriter, AddFileRefusesMissingAndEmptyFiles) {
    TempDir dir;
    ziptest::writeBytes(dir.file("empty.txt"), "");
    xZipWriter writer;
    EXPECT_FALSE(writer.addFile("a", dir.file("missing.txt")));
    EXPECT_NE(writer.getLastError().find("cannot open"), std::string::npos);
    EXPECT_FALSE(writer.addFile("a", dir.file("empty.txt")));
    EXPECT_NE(writer.getLastError().find("empty"), std::string::npos);
    EXPECT_EQ(writer.entryCount(), 0u);
}

TEST(ZipWriter, LayoutFollowsTheFormat) {
    TempDir dir;
    const Bytes a = ziptest::sampleData(70000, 5), b = "bee";
    xZipWriter writer;
    writer.setDirMode(kZipDirModeNamedAfterPackage);
    ASSERT_TRUE(writer.addEntry("A.txt", a.data(), uint32_t(a.size())));
    ziptest::writeBytes(dir.file("b.bin"), b);
    ASSERT_TRUE(writer.addFile("b.bin", dir.file("b.bin")));
    const std::string path = dir.file("p.zpk");
    ASSERT_TRUE(writer.writeFile(path)) << writer.getLastError();

    const Bytes file = ziptest::readBytes(path);
    xZipHeader header;
    ASSERT_GE(file.size(), sizeof header);
    std::memcpy(&header, file.data(), sizeof header);
    EXPECT_EQ(Bytes(file.data(), 4), "\x70\x72\x6F\x5A");
    EXPECT_TRUE(header.isValid());
    EXPECT_EQ(header.packageSize, file.size());
    EXPECT_EQ(header.recordCount, 2);
    EXPECT_EQ(header.dirMode, kZipDirModeNamedAfterPackage);
    EXPECT_EQ(header.tableSize, 288u);
    EXPECT_EQ(Bytes(reinterpret_cast<const char*>(header.reserved1), 16), Bytes(16, '\0'));

    Bytes table(288, '\0');
    uLongf tableLength = 288;
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(&table[0]), &tableLength,
                         reinterpret_cast<const Bytef*>(file.data() + 44), header.tableStoredSize),
              Z_OK);
    ASSERT_EQ(tableLength, 288u);
    xZipRecord records[2];
    std::memcpy(records, table.data(), sizeof records);
    EXPECT_STREQ(records[0].name, "A.txt");  // stored as given; the reader folds
    EXPECT_EQ(records[0].offset, 0u);
    EXPECT_EQ(records[0].size, a.size());
    EXPECT_EQ(records[1].offset, records[0].storedSize);
    EXPECT_EQ(records[1].size, 3u);
    EXPECT_EQ(44 + header.tableStoredSize + records[1].offset + records[1].storedSize, file.size());
    EXPECT_EQ(Bytes(records[1].name + 6, sizeof records[1].name - 6), Bytes(122, '\0'));

    const Bytes stored = file.substr(44 + header.tableStoredSize + records[1].offset, records[1].storedSize);
    Bytes inflated(3, '\0');
    uLongf inflatedLength = 3;
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(&inflated[0]), &inflatedLength,
                         reinterpret_cast<const Bytef*>(stored.data()), uLong(stored.size())),
              Z_OK);
    EXPECT_EQ(inflated, b);
}

TEST(ZipWriter, SameBytesForAnyThreadCountAndEveryLevelReads) {
    TempDir dir;
    std::vector<Bytes> data;
    for (unsigned i = 0; i < 12; ++i) data.push_back(ziptest::sampleData(1000 + 5000 * i, i));
    Bytes reference;
    for (unsigned threads : {1u, 3u, 0u}) {
        xZipWriter writer;
        writer.setThreads(threads);
        std::size_t reports = 0, lastDone = 0;
        writer.setProgress([&](const xZipWriterProgress& p) {
            ++reports;
            EXPECT_GE(p.entriesDone, lastDone);
            lastDone = p.entriesDone;
            EXPECT_EQ(p.entriesTotal, data.size());
        });
        for (unsigned i = 0; i < data.size(); ++i)
            ASSERT_TRUE(writer.addEntry("f" + std::to_string(i), data[i].data(), uint32_t(data[i].size())));
        const std::string path = dir.file("t" + std::to_string(threads) + ".zpk");
        ASSERT_TRUE(writer.writeFile(path));
        EXPECT_GE(reports, 1u);
        EXPECT_EQ(lastDone, data.size());
        const Bytes bytes = ziptest::readBytes(path);
        if (reference.empty()) reference = bytes;
        EXPECT_EQ(bytes, reference) << threads << " threads";
    }
    for (int level : {0, 1, 9}) {
        xZipWriter writer;
        writer.setLevel(level);
        for (unsigned i = 0; i < data.size(); ++i)
            writer.addEntry("f" + std::to_string(i), data[i].data(), uint32_t(data[i].size()));
        const std::string path = dir.file("l" + std::to_string(level) + ".zpk");
        ASSERT_TRUE(writer.writeFile(path));
        xZipArchive archive;
        archive.open(path);
        for (unsigned i = 0; i < data.size(); ++i) {
            xSharedPtr<xInStream> stream = archive.openFile("F" + std::to_string(i));
            ASSERT_TRUE(stream) << level << " " << i;
            xDataBuffer buffer;
            stream->readAll(buffer);
            EXPECT_EQ(Bytes(reinterpret_cast<const char*>(buffer.data()), buffer.size()), data[i]);
        }
    }
}

TEST(ZipWriter, PackageMayReplaceItsOwnInputAndFailedWriteLeavesNoFile) {
    TempDir dir;
    const std::string path = dir.file("self.zpk");
    ziptest::writeBytes(path, "the input itself");
    xZipWriter writer;
    ASSERT_TRUE(writer.addFile("self.zpk", path));
    ASSERT_TRUE(writer.writeFile(path));
    xZipArchive archive;
    archive.open(path);
    xSharedPtr<xInStream> stream = archive.openFile("self.zpk");
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->size(), 16);

    // An input that vanished before the write: refused, nothing left behind.
    const std::string input = dir.file("gone.txt");
    ziptest::writeBytes(input, "soon gone");
    xZipWriter late;
    ASSERT_TRUE(late.addFile("gone.txt", input));
    std::filesystem::remove(input);
    const std::string out = dir.file("late.zpk");
    EXPECT_FALSE(late.writeFile(out));
    EXPECT_NE(late.getLastError().find("cannot read"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
