// The package reader against packages built here: by the writer, and by hand
// from the on-disk layout so that every check of the load and of an entry can
// be met. Failure texts are compared byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "archive/zip_archive.h"
#include "archive/zip_messages.h"
#include "archive/zip_writer.h"
#include "core/data_buffer.h"
#include "stream/file_stream_factories.h"
#include "zip_test_package.h"

namespace {

using ziptest::Bytes;
using ziptest::HandEntry;
using ziptest::HandPackage;
using ziptest::TempDir;

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Everything the stream delivers from its position on.
Bytes readAllOf(xInStream& stream) {
    xDataBuffer buffer;
    stream.readAll(buffer);
    return buffer.size() ? Bytes(reinterpret_cast<const char*>(buffer.data()), buffer.size()) : Bytes();
}

// Keeps what xZipArchive::inflateEntry hands it, and refuses where told.
struct CollectingSink : xZipEntrySink {
    bool begun = false;
    uint32_t claimed = 0;
    Bytes bytes;
    std::size_t writes = 0;
    std::size_t largestWrite = 0;
    bool refuseBegin = false;
    std::size_t refuseWrite = 0;  // the write refused, counted from 1; 0: none

    bool begin(uint32_t size) override {
        begun = true;
        claimed = size;
        return !refuseBegin;
    }
    bool write(const uint8_t* data, uint32_t size) override {
        if (++writes == refuseWrite) return false;
        largestWrite = std::max<std::size_t>(largestWrite, size);
        bytes.append(reinterpret_cast<const char*>(data), size);
        return true;
    }
};

// The package file's bytes, as a caller reads them to hand them over.
std::vector<uint8_t> bytesOf(const std::string& path) {
    const Bytes bytes = ziptest::readBytes(path);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::string openText(const std::string& path) {
    return std::string(zipmsg::kOpenPrefix) + path + zipmsg::kOpenSuffix;
}
std::string parseText(const std::string& path, const char* suffix, const std::string& tail = "") {
    return std::string(zipmsg::kParsePrefix) + path + suffix + tail;
}
// The reader's text for `failure`, with `shown` standing where it quotes the
// package path: as a caller that spells the path otherwise shows it.
std::string textShowingPathAs(xFailure failure, const std::string& shown) {
    failure.path = shown;
    return zipFailureText(failure);
}

TEST(ZipMessages, BytesAreTheGbkTexts) {
    // The GBK bytes of each text, written out independently of the unit.
    const struct {
        std::string text, expectedHex;
    } cases[] = {
        {zipmsg::kNotSelf, "5F6C6F6164496E666F20B2CECAFDB2BBCAC7D7D4BCBA"},                 // _loadInfo 参数不是自己
        {zipmsg::kOpenPrefix, "B4F2BFAAD1B9CBF5B0FCA1BE"},                                  // 打开压缩包【
        {zipmsg::kOpenSuffix, "A1BFB3F6B4EDA3A1"},                                          // 】出错！
        {zipmsg::kParsePrefix, "BDE2CEF6D1B9CBF5B0FCA1BE"},                                 // 解析压缩包【
        {zipmsg::kTooSmallSuffix, "A1BFB3F6B4ED3ACEC4BCFEB3DFB4E7CCABD0A1A3ACC3BBD3D0B0FCCDB7D0C5CFA2"},
        {zipmsg::kBadHeaderSuffix, "A1BFB3F6B4ED3AB0FCCDB7CEDED0A7"},                        // 】出错:包头无效
        {zipmsg::kTableTooLongSuffix,
         "A1BFB3F6B4EDA3BABDF6B0FCC0EFB5C4BCC7C2BCD0C5CFA2BECDB3ACB3F6CEC4BCFEB4F3D0A1"},
        {zipmsg::kTableSuffix, "A1BFB3F6B4EDA3BA"},                                         // 】出错：
        {zipmsg::kOverlapSuffix, "A1BFB3F6B4EDA3BAB0FCC0EFB5C4BCC7C2BCCAFDBEDDCFE0BBA5D6D8B5FE"},  // 】出错：包里的记录数据相互重叠
        {zipmsg::kBadDestination, "C4BFB1EACAFDBEDDBBBAB4E6B4F3D0A1CEDED0A7"},              // 目标数据缓存大小无效
        {zipmsg::kInflateFailed, "D1B9CBF5CAA7B0DC"},                                       // 压缩失败
    };
    for (const auto& c : cases) EXPECT_EQ(hex(c.text), c.expectedHex);
}

class ZipArchiveTest : public ::testing::Test {
protected:
    // Writes `bytes` as a package file and returns its path.
    std::string package(const Bytes& bytes, const std::string& name = "p.zpk") {
        const std::string path = dir.file(name);
        ziptest::writeBytes(path, bytes);
        return path;
    }

    TempDir dir;
};

TEST_F(ZipArchiveTest, ReadsWhatTheWriterWrote) {
    const Bytes a = ziptest::sampleData(100000, 1), b = ziptest::sampleData(7, 2);
    xZipWriter writer;
    ASSERT_TRUE(writer.addEntry("A.dll", a.data(), uint32_t(a.size())));
    ASSERT_TRUE(writer.addEntry("\xD6\xD0\xCE\xC4.txt", b.data(), uint32_t(b.size())));  // 中文.txt
    const std::string path = dir.file("w.zpk");
    ASSERT_TRUE(writer.writeFile(path)) << int(writer.failure().what);

    xZipArchive archive;
    ASSERT_TRUE(archive.open(path));
    const auto& children = archive.getChildren();
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0].name(), "a.dll");
    EXPECT_EQ(children[1].name(), "\xD6\xD0\xCE\xC4.txt");
    EXPECT_EQ(archive.getLastError(), "");

    xSharedPtr<xInStream> first = archive.openFile("a.DLL");
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isOpen());
    EXPECT_EQ(first->size(), int32_t(a.size()));
    EXPECT_EQ(first->tell(), 0);
    EXPECT_EQ(first->name(), "a.dll");
    EXPECT_EQ(readAllOf(*first), a);
    xSharedPtr<xInStream> second = archive.openFile("\xD6\xD0\xCE\xC4.TXT");
    ASSERT_TRUE(second);
    EXPECT_EQ(readAllOf(*second), b);
    EXPECT_FALSE(archive.openFile("missing.dll"));
}

TEST_F(ZipArchiveTest, HandMadePackageRecordsAndExtras) {
    HandPackage hand;
    HandEntry one{"One.BIN", "first", "", 7, 9};
    HandEntry two{"two", "second entry", ""};
    hand.entries = {one, two};
    const Bytes bytes = hand.build();
    const std::string path = package(bytes);

    xZipArchive archive;
    archive.open(path);
    ASSERT_EQ(archive.getChildren().size(), 2u);
    const xZipEntryInfo* info = archive.findEntryInfo("ONE.bin");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->extra1, 7);
    EXPECT_EQ(info->extra2, 9);
    EXPECT_EQ(info->size, 5u);
    EXPECT_EQ(info->offset, kZipHeaderSize + archive.header().tableStoredSize);
    EXPECT_EQ(archive.findEntryInfo("two")->offset, info->offset + info->storedSize);
    EXPECT_EQ(archive.header().recordCount, 2);
    EXPECT_FALSE(archive.ownDir());
    EXPECT_EQ(readAllOf(*archive.openFile("two")), "second entry");
}

TEST_F(ZipArchiveTest, OpenNamesTheDirectoryAfterThePackage) {
    const struct {
        std::string path, name;
    } cases[] = {
        {"C:\\game\\bin\\b.dll.zpk", "C:\\game\\bin\\b.dll\\"},
        {"C:\\data.old\\pkg", "C:\\data\\"},  // the last '.' anywhere counts
        {"C:/game/bin/a.zpk", "C:\\game\\bin\\a\\"},
        {"a.zpk", "a\\"},
        {"", ""},
    };
    for (const auto& c : cases) {
        xZipArchive archive;
        ASSERT_TRUE(archive.open(c.path));
        EXPECT_EQ(archive.getPath(), c.name) << c.path;
        EXPECT_EQ(archive.packagePath(), c.path);
        EXPECT_TRUE(archive.ownDir());
        EXPECT_FALSE(archive.loaded());
    }
}

TEST_F(ZipArchiveTest, DirModeOneNamesTheFolderHoldingThePackage) {
    HandPackage hand;
    hand.entries = {HandEntry{"a.dll", "x"}};
    // A backslash in the path: a folder on Windows, a byte of the file name
    // elsewhere; the same string opens the file on both.
    std::filesystem::create_directory(dir.path() / "sub");
    const std::string backslashed = dir.path().string() + "/sub\\b.zpk";
    ziptest::writeBytes(backslashed, hand.build());
    const std::string plain = package(hand.build(), "c.zpk");

    const struct {
        std::string path, name;
    } cases[] = {
        {backslashed, dir.path().string() + "/sub\\"},
        {plain, plain.substr(0, plain.find_last_of('\\') == std::string::npos ? 0 : plain.find_last_of('\\') + 1)},
    };
    for (const auto& c : cases) {
        xZipArchive archive;
        archive.open(c.path);
        ASSERT_EQ(archive.getChildren().size(), 1u) << archive.getLastError();
        EXPECT_EQ(archive.getPath(), c.name);
        EXPECT_FALSE(archive.ownDir());
    }

    // Any value but 1 keeps the name from open.
    for (uint16_t mode : {0, 2, 0xFFFF}) {
        hand.dirMode = mode;
        const std::string path = package(hand.build(), "m.zpk");
        xZipArchive archive;
        archive.open(path);
        const std::string before = archive.getPath();
        ASSERT_EQ(archive.getChildren().size(), 1u);
        EXPECT_EQ(archive.getPath(), before);
        EXPECT_EQ(archive.ownDir(), mode == kZipDirModeNamedAfterPackage);
    }
}

// Packages that the load refuses, in the order of its checks, each with the
// text it leaves. `path` stands for the package path in the text.
TEST_F(ZipArchiveTest, MalformedPackagesAreRefusedWithTheirTexts) {
    HandPackage good;
    good.entries = {HandEntry{"a.dll", "alpha"}, HandEntry{"b.dll", "beta"}};
    const Bytes valid = good.build();
    const std::string records = [&] {
        Bytes all;
        for (std::size_t i = 0; i < 2; ++i) {
            xZipRecord record;
            std::memset(&record, 0, sizeof record);
            std::memcpy(record.name, good.entries[i].name.data(), good.entries[i].name.size());
            all.append(reinterpret_cast<const char*>(&record), sizeof record);
        }
        return all;
    }();
    auto withTable = [&](const Bytes& table) {
        HandPackage p = good;
        p.table = table;
        p.tableGiven = true;
        return p.build();
    };
    auto patched = [&](auto change) { return good.build(change); };

    const std::string tooSmall = zipmsg::kTooSmallSuffix, badHeader = zipmsg::kBadHeaderSuffix;
    const struct {
        const char* what;
        Bytes bytes;
        std::string expected;  // suffix after the path, or a whole text
        bool parse;            // a "解析压缩包【path" text
    } cases[] = {
        {"empty file", Bytes(), tooSmall, true},
        {"43 bytes", valid.substr(0, 43), tooSmall, true},
        {"bad magic", patched([](xZipHeader& h) { h.magic ^= 1; }), badHeader, true},
        {"packageSize + 1", patched([](xZipHeader& h) { h.packageSize += 1; }), badHeader, true},
        {"packageSize - 1", patched([](xZipHeader& h) { h.packageSize -= 1; }), badHeader, true},
        {"file one byte longer", valid + "x", badHeader, true},
        {"tableStoredSize beyond packageSize",
         patched([&](xZipHeader& h) { h.tableStoredSize = h.packageSize - 43; }), badHeader, true},
        {"tableStoredSize wraps 32 bits", patched([](xZipHeader& h) { h.tableStoredSize = 0xFFFFFFF0u; }),
         badHeader, true},
        {"unpackedSize below tableSize + 44",
         patched([](xZipHeader& h) { h.unpackedSize = h.tableSize + 43; }), badHeader, true},
        {"tableSize not recordCount x 144", patched([](xZipHeader& h) { h.tableSize += 1; }), badHeader, true},
        {"recordCount 0 with a tableSize", patched([](xZipHeader& h) { h.recordCount = 0; }), badHeader,
         true},
        {"recordCount above the table", patched([](xZipHeader& h) { h.recordCount = 3; }), badHeader, true},
        {"table not zlib", withTable("not a zlib stream"),
         std::string(zipmsg::kTableSuffix) + zipmsg::kInflateFailed, true},
        {"table inflates short", withTable(ziptest::compressBytes(records.substr(0, 144))),
         std::string(zipmsg::kTableSuffix) + zipmsg::kInflateFailed, true},
        {"table inflates long", withTable(ziptest::compressBytes(records + records)),
         std::string(zipmsg::kTableSuffix) + zipmsg::kInflateFailed, true},
        {"table stream cut", withTable(ziptest::compressBytes(records).substr(0, 10)),
         std::string(zipmsg::kTableSuffix) + zipmsg::kInflateFailed, true},
        {"tableStoredSize 0", withTable(Bytes()), zipmsg::kTableSuffix, true},
    };
    for (const auto& c : cases) {
        const std::string path = package(c.bytes);
        xZipArchive archive;
        ASSERT_TRUE(archive.open(path));
        EXPECT_EQ(archive.findChild("a.dll"), nullptr) << c.what;
        EXPECT_TRUE(archive.getChildren().empty()) << c.what;
        EXPECT_EQ(hex(archive.getLastError()), hex(parseText(path, c.expected.c_str()))) << c.what;
        EXPECT_FALSE(archive.openFile("a.dll")) << c.what;
    }
}

// Records whose stored bytes overlap are refused at the load, whole: one
// stream named by many records would inflate without end. Records that can
// never be read hold no bytes and overlap nothing; neither do ranges that
// only touch.
TEST_F(ZipArchiveTest, RecordsWhoseStoredBytesOverlapAreRefusedAtTheLoad) {
    const Bytes a = "alpha alpha alpha", b = "beta";
    const Bytes storedA = ziptest::compressBytes(a), storedB = ziptest::compressBytes(b);
    const int64_t atB = int64_t(storedA.size());
    const struct {
        const char* what;
        std::vector<HandEntry> entries;
        bool refused;
    } cases[] = {
        {"two records of one stream", {HandEntry{"a", a}, HandEntry{"b", a, "", 0, 0, 0, -1, -1}}, true},
        {"a record inside another's stream",
         {HandEntry{"a", a}, HandEntry{"b", b}, HandEntry{"c", "", "", 0, 0, 1, 2, 10}}, true},
        {"a stream that runs into the next",
         {HandEntry{"a", a, "", 0, 0, -1, atB + 1, -1}, HandEntry{"b", b}}, true},
        {"a record naming the stream of one listed after it",
         {HandEntry{"b", a, "", 0, 0, atB, -1, -1}, HandEntry{"a", a}}, true},
        {"streams side by side", {HandEntry{"a", a}, HandEntry{"b", b}}, false},
        {"empty records at one offset",
         {HandEntry{"a", a}, HandEntry{"e", b, "", 0, 0, 0, -1, 0}, HandEntry{"f", b, "", 0, 0, 0, 0, -1}}, false},
        {"a range beyond the end over another",
         {HandEntry{"a", a, "", 0, 0, -1, 1 << 20, -1}, HandEntry{"b", b}}, false},
    };
    for (const auto& c : cases) {
        HandPackage hand;
        hand.entries = c.entries;
        const std::string path = package(hand.build());
        xZipArchive archive;
        archive.open(path);
        EXPECT_EQ(archive.getChildren().empty(), c.refused) << c.what;
        EXPECT_EQ(archive.lastFailure().what, c.refused ? xFailureKind::OverlappingRecords : xFailureKind::None)
            << c.what;
        EXPECT_EQ(hex(archive.getLastError()), c.refused ? hex(parseText(path, zipmsg::kOverlapSuffix)) : "")
            << c.what;
        EXPECT_EQ(archive.records().size(), c.refused ? 0 : c.entries.size()) << c.what;
    }

    // The most records a package holds, all naming one stream: refused at
    // once, by a sort rather than by comparing every pair.
    HandPackage bomb;
    bomb.entries.assign(kZipMaxRecords, HandEntry{"", a, storedA, 0, 0, 0, -1, -1});
    for (std::size_t i = 0; i < bomb.entries.size(); ++i) bomb.entries[i].name = "e" + std::to_string(i);
    xZipArchive archive;
    archive.open(package(bomb.build(), "bomb.zpk"));
    EXPECT_TRUE(archive.getChildren().empty());
    EXPECT_EQ(archive.lastFailure().what, xFailureKind::OverlappingRecords);
}

TEST_F(ZipArchiveTest, MissingPackageOpensButFindsNothing) {
    const std::string path = dir.file("none.zpk");
    xZipArchive archive;
    EXPECT_TRUE(archive.open(path));
    EXPECT_FALSE(archive.openFile("a.dll"));
    EXPECT_EQ(hex(archive.getLastError()), hex(openText(path)));
    // A failed load is not tried again, even when the file appears.
    HandPackage hand;
    hand.entries = {HandEntry{"a.dll", "x"}};
    ziptest::writeBytes(path, hand.build());
    EXPECT_FALSE(archive.openFile("a.dll"));
    // With no children, open binds again, but the archive stays empty.
    EXPECT_TRUE(archive.open(path));
    EXPECT_FALSE(archive.openFile("a.dll"));
}

TEST_F(ZipArchiveTest, HeaderFailureKeepsTheOldStateLaterFailuresTheNew) {
    HandPackage hand;
    hand.entries = {HandEntry{"a.dll", "x"}};
    {
        xZipArchive archive;
        archive.open(package(hand.build([](xZipHeader& h) { h.magic = 0; })));
        archive.getChildren();
        EXPECT_EQ(archive.header().packageSize, 0u);  // still the fresh header
        EXPECT_TRUE(archive.ownDir());
    }
    {
        hand.table = "junk";
        hand.tableGiven = true;
        const std::string path = package(hand.build());
        xZipArchive archive;
        archive.open(path);
        const std::string before = archive.getPath();
        archive.getChildren();
        EXPECT_FALSE(archive.getLastError().empty());
        EXPECT_EQ(archive.header().recordCount, 1);  // accepted before the table failed
        EXPECT_FALSE(archive.ownDir());
        EXPECT_NE(archive.getPath(), before);
    }
}

TEST_F(ZipArchiveTest, EmptyPackages) {
    xZipHeader fresh;
    fresh.packageSize = 44;
    fresh.unpackedSize = 44;
    const Bytes bare(reinterpret_cast<const char*>(&fresh), sizeof fresh);
    // recordCount 0: the bytes behind the header are not read.
    xZipHeader withJunk = fresh;
    withJunk.tableStoredSize = 5;
    withJunk.packageSize = 49;
    const Bytes junk = Bytes(reinterpret_cast<const char*>(&withJunk), sizeof withJunk) + "junk!";
    xZipWriter writer;
    const std::string written = dir.file("written.zpk");
    ASSERT_TRUE(writer.writeFile(written));
    EXPECT_EQ(ziptest::readBytes(written).size(), 44u);

    for (const std::string& path : {package(bare, "bare.zpk"), package(junk, "junk.zpk"), written}) {
        xZipArchive archive;
        archive.open(path);
        EXPECT_TRUE(archive.getChildren().empty()) << path;
        EXPECT_TRUE(archive.loaded());
        EXPECT_EQ(archive.getLastError(), "") << path;
        EXPECT_FALSE(archive.openFile("a"));
    }
}

TEST_F(ZipArchiveTest, NameFieldWithoutNulCountsItsFirst127Bytes) {
    HandPackage hand;
    const std::string full(128, 'N');
    hand.entries = {HandEntry{full, "data"}};
    xZipArchive archive;
    archive.open(package(hand.build()));
    ASSERT_EQ(archive.getChildren().size(), 1u);
    EXPECT_EQ(archive.getChildren()[0].name(), std::string(127, 'n'));
    EXPECT_FALSE(archive.openFile(full));
    ASSERT_TRUE(archive.openFile(std::string(127, 'N')));
}

TEST_F(ZipArchiveTest, DuplicateNamesListBothAndReadTheLaterRecord) {
    HandPackage hand;
    hand.entries = {HandEntry{"Readme.TXT", "earlier"}, HandEntry{"other", "o"},
                    HandEntry{"readme.txt", "later"}};
    xZipArchive archive;
    archive.open(package(hand.build()));
    const auto& children = archive.getChildren();
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children[0].name(), "readme.txt");
    EXPECT_EQ(children[2].name(), "readme.txt");
    EXPECT_EQ(archive.findChild("README.txt"), &children[0]);
    EXPECT_EQ(readAllOf(*archive.openFile("readme.txt")), "later");
    EXPECT_EQ(archive.entries().size(), 2u);
}

// The fold is the lookup key, not the name: it lowers A-Z bytes also where
// they are the second byte of a GBK character, so 機 (99 43) folds to 檆
// (99 63). Each record keeps its name as packed, its own location and its
// own data, also where records share a fold; lookups keep the fold and find
// the later record.
TEST_F(ZipArchiveTest, PackedNamesAreKeptBesideTheirFold) {
    const std::string machine = "\x99\x43.dat", folded = "\x99\x63.dat";  // 機.dat, 檆.dat
    const struct {
        Bytes name, data;
        std::string fold;
    } records[] = {
        {machine, "machine", folded},
        {"Readme.TXT", "read me", "readme.txt"},
        {"A.txt", "earlier", "a.txt"},
        {"\xE6\x49.Bin", "key", "\xE6\x69.bin"},  // 鍵.Bin
        {"a.TXT", "later one", "a.txt"},
    };
    HandPackage hand;
    for (const auto& r : records) hand.entries.push_back(HandEntry{r.name, r.data});
    // Written by the writer too, where it takes the names: no two share a fold.
    xZipWriter writer;
    for (std::size_t i = 0; i < 4; ++i)
        ASSERT_TRUE(writer.addEntry(records[i].name, records[i].data.data(), uint32_t(records[i].data.size())));
    ASSERT_TRUE(writer.writeFile(dir.file("w.zpk"))) << int(writer.failure().what);

    for (const std::string& path : {package(hand.build()), dir.file("w.zpk")}) {
        SCOPED_TRACE(path);
        xZipArchive archive;
        archive.open(path);
        const auto& children = archive.getChildren();
        const std::size_t count = path == dir.file("w.zpk") ? 4 : 5;
        ASSERT_EQ(children.size(), count);
        ASSERT_EQ(archive.records().size(), count);
        for (std::size_t i = 0; i < count; ++i) {
            SCOPED_TRACE(hex(records[i].name));
            EXPECT_EQ(children[i].name(), records[i].fold);
            EXPECT_EQ(hex(children[i].packedName()), hex(records[i].name));
            EXPECT_EQ(hex(archive.records()[i].name), hex(records[i].name));
            EXPECT_EQ(archive.records()[i].size, records[i].data.size());
            CollectingSink sink;
            ASSERT_TRUE(archive.inflateRecord(i, sink));
            EXPECT_EQ(sink.bytes, records[i].data);
        }
        // Lookups fold as before: 檆.dat finds 機.dat, and a fold shared by
        // two records finds the later.
        ASSERT_NE(archive.findChild(folded), nullptr);
        EXPECT_EQ(archive.findChild(folded)->packedName(), machine);
        EXPECT_EQ(archive.findEntryInfo("README.txt")->name, "Readme.TXT");
        EXPECT_EQ(archive.findEntryInfo("A.TXT")->name, count == 5 ? "a.TXT" : "A.txt");
        CollectingSink none;
        EXPECT_FALSE(archive.inflateRecord(count, none));
        EXPECT_EQ(archive.lastFailure().what, xFailureKind::NoSuchEntry);
    }
}

// Entry faults make that entry unreadable and leave the others readable.
TEST_F(ZipArchiveTest, UnreadableEntriesAndTheirTexts) {
    const Bytes zeros(100, '\0');
    const Bytes stored = ziptest::compressBytes("hello");
    const Bytes kept = "previous";  // a text that a fault must leave alone
    const struct {
        const char* what;
        HandEntry entry;
        const char* text;  // null: lastError unchanged
    } cases[] = {
        {"size 0", HandEntry{"e", "hello", "", 0, 0, -1, -1, 0}, zipmsg::kBadDestination},
        {"storedSize 0", HandEntry{"e", "hello", "", 0, 0, -1, 0, -1}, nullptr},
        {"range past the end", HandEntry{"e", "hello", "", 0, 0, -1, 4096, -1}, nullptr},
        {"offset past the end", HandEntry{"e", "hello", "", 0, 0, 1 << 20, -1, -1}, nullptr},
        {"offset wraps", HandEntry{"e", "hello", "", 0, 0, 0xFFFFFFF0, -1, -1}, nullptr},
        {"not zlib", HandEntry{"e", "hello", "plain bytes"}, zipmsg::kInflateFailed},
        {"inflates beyond size", HandEntry{"e", "hello", "", 0, 0, -1, -1, 4}, zipmsg::kInflateFailed},
        {"inflates short of size", HandEntry{"e", "hello", "", 0, 0, -1, -1, 6}, zipmsg::kInflateFailed},
        {"stream cut", HandEntry{"e", "hello", stored.substr(0, stored.size() - 2)}, zipmsg::kInflateFailed},
        {"size beyond what deflate can give", HandEntry{"e", zeros, "", 0, 0, -1, -1, 0xFFFFFFFF},
         zipmsg::kInflateFailed},
    };
    for (const auto& c : cases) {
        HandPackage hand;
        hand.entries = {HandEntry{"good", "fine"}, c.entry, HandEntry{"ok", "also fine"}};
        const std::string path = package(hand.build());
        xZipArchive archive;
        archive.open(path);
        ASSERT_EQ(archive.getChildren().size(), 3u) << c.what;
        // Plant a text through a refused load of an entry node.
        archive.findChild("e")->getChildren();
        ASSERT_EQ(archive.getLastError(), zipmsg::kNotSelf);
        EXPECT_FALSE(archive.openFile("e")) << c.what;
        EXPECT_EQ(hex(archive.getLastError()), hex(c.text ? c.text : zipmsg::kNotSelf)) << c.what;
        EXPECT_EQ(readAllOf(*archive.openFile("good")), "fine") << c.what;
        EXPECT_EQ(archive.getLastError(), "") << c.what;  // a success clears the text
        EXPECT_EQ(readAllOf(*archive.openFile("ok")), "also fine") << c.what;
    }
}

// Every load and every entry opening sets its own reason, whatever the one
// before it was; beside it, getLastError() keeps its contract (a failed load
// always leaves a text; an entry fault sets its text or leaves the earlier
// one). Each entry case follows an entry that failed with a different text.
TEST_F(ZipArchiveTest, EachRefusalCarriesItsOwnReason) {
    HandPackage good;
    good.entries = {HandEntry{"a.dll", "alpha"}};
    const Bytes valid = good.build();
    auto withTable = [&](const Bytes& table) {
        HandPackage p = good;
        p.table = table;
        p.tableGiven = true;
        return p.build();
    };
    const struct {
        const char* what;
        std::optional<Bytes> bytes;  // none: no file
        xFailureKind reason;
    } loads[] = {
        {"no file", std::nullopt, xFailureKind::CannotOpen},
        {"43 bytes", valid.substr(0, 43), xFailureKind::TooSmall},
        {"file longer than packageSize", valid + "x", xFailureKind::BadHeader},
        {"bad magic", good.build([](xZipHeader& h) { h.magic = 0; }), xFailureKind::BadHeader},
        {"table not zlib", withTable("junk"), xFailureKind::TableInflate},
        {"tableStoredSize 0", withTable(Bytes()), xFailureKind::TableInflate},
        {"valid", valid, xFailureKind::None},
    };
    for (const auto& c : loads) {
        const std::string path = dir.file("load.zpk");
        std::filesystem::remove(path);
        if (c.bytes) ziptest::writeBytes(path, *c.bytes);
        xZipArchive archive;
        archive.open(path);
        archive.getChildren();
        EXPECT_EQ(archive.lastFailure().what, c.reason) << c.what;
        EXPECT_EQ(archive.getLastError().empty(), c.reason == xFailureKind::None) << c.what;
        // A later load of an entry node is refused for its own reason.
        if (c.reason != xFailureKind::None) continue;
        archive.findChild("a.dll")->getChildren();
        EXPECT_EQ(archive.lastFailure().what, xFailureKind::NotSelf);
        EXPECT_EQ(archive.getLastError(), zipmsg::kNotSelf);
    }

    const Bytes zeros(100, '\0');
    const struct {
        const char* what;
        HandEntry entry;
        xFailureKind reason;
        const char* text;  // null: the earlier text stays
    } entries[] = {
        {"range past the end", HandEntry{"e", "hello", "", 0, 0, -1, 4096, -1}, xFailureKind::RangeOutsideFile,
         nullptr},
        {"offset wraps", HandEntry{"e", "hello", "", 0, 0, 0xFFFFFFF0, -1, -1}, xFailureKind::RangeOutsideFile,
         nullptr},
        {"storedSize 0", HandEntry{"e", "hello", "", 0, 0, -1, 0, -1}, xFailureKind::EmptyStored, nullptr},
        {"size beyond what deflate can give", HandEntry{"e", zeros, "", 0, 0, -1, -1, 0xFFFFFFFF},
         xFailureKind::SizeBeyondDeflateBound, zipmsg::kInflateFailed},
        {"size 0", HandEntry{"e", "hello", "", 0, 0, -1, -1, 0}, xFailureKind::EmptyEntry, zipmsg::kBadDestination},
        {"not zlib", HandEntry{"e", "hello", "plain bytes"}, xFailureKind::InflateFailed, zipmsg::kInflateFailed},
        {"inflates short of size", HandEntry{"e", "hello", "", 0, 0, -1, -1, 6}, xFailureKind::InflateFailed,
         zipmsg::kInflateFailed},
    };
    HandEntry inflateFault{"inflate", "hello", "plain bytes"};
    HandEntry emptyFault{"empty", "hello", "", 0, 0, -1, -1, 0};
    for (const auto& c : entries) {
        HandPackage hand;
        hand.entries = {HandEntry{"good", "fine"}, inflateFault, emptyFault, c.entry};
        // The entry opened whole, and inflated in pieces, from the file or
        // from the package's bytes handed over (the file then gone): the
        // same reason and text every way, and a sink that is never begun
        // when the fault lies before the bytes.
        for (const int way : {0, 1, 2, 3}) {
            const bool inPieces = way & 1, kept = way & 2;
            const std::string what =
                std::string(c.what) + (inPieces ? ", in pieces" : "") + (kept ? ", kept" : "");
            const std::string path = package(hand.build());
            xZipArchive archive;
            if (kept) {
                archive.openFromBytes(path, bytesOf(path));
                ASSERT_TRUE(std::filesystem::remove(path)) << what;
            } else {
                archive.open(path);
            }
            ASSERT_EQ(archive.getChildren().size(), 4u) << what;
            EXPECT_EQ(archive.lastFailure().what, xFailureKind::None) << what;
            const bool inflateText = c.text && std::string(c.text) == zipmsg::kInflateFailed;
            const std::string before = inflateText ? zipmsg::kBadDestination : zipmsg::kInflateFailed;
            EXPECT_FALSE(archive.openFile(inflateText ? "empty" : "inflate")) << what;
            ASSERT_EQ(archive.getLastError(), before) << what;

            CollectingSink sink;
            EXPECT_FALSE(inPieces ? archive.inflateEntry("e", sink) : bool(archive.openFile("e"))) << what;
            EXPECT_EQ(archive.lastFailure().what, c.reason) << what;
            EXPECT_EQ(hex(archive.getLastError()), hex(c.text ? c.text : before)) << what;
            EXPECT_EQ(sink.begun, inPieces && c.reason == xFailureKind::InflateFailed) << what;
            ASSERT_TRUE(inPieces ? archive.inflateEntry("good", sink) : bool(archive.openFile("good"))) << what;
            EXPECT_EQ(archive.lastFailure().what, xFailureKind::None) << what;
        }
    }

    // Openings that no record describes: a node the archive holds no record
    // for, and a package gone since the load. Neither has a text.
    HandPackage hand;
    hand.entries = {HandEntry{"good", "fine"}, inflateFault};
    const std::string path = package(hand.build());
    xZipArchive archive;
    archive.open(path);
    EXPECT_FALSE(archive.openFile("inflate"));
    xFileDir stranger("stranger", nullptr);
    EXPECT_FALSE(archive._openEntry(&stranger));
    EXPECT_EQ(archive.lastFailure().what, xFailureKind::NoSuchEntry);
    EXPECT_EQ(archive.getLastError(), zipmsg::kInflateFailed);
    EXPECT_FALSE(archive.openFile("inflate"));
    xZipArchive keeping;
    keeping.openFromBytes(path, bytesOf(path));
    keeping.getChildren();
    ASSERT_TRUE(std::filesystem::remove(path));
    EXPECT_FALSE(archive.openFile("good"));
    EXPECT_EQ(archive.lastFailure().what, xFailureKind::CannotReopen);
    EXPECT_EQ(archive.getLastError(), zipmsg::kInflateFailed);
    // Bytes handed over are the package as it was when they were read.
    EXPECT_TRUE(keeping.openFile("good"));
}

// lastFailure() gives a refusal's kind, the package path where its text
// quotes it, and the inflate step's own text where the table did not
// inflate; the reader's text rendered from it is getLastError()'s. A load's
// text quotes the path, an entry's none, and a kind that sets no text has
// none. An archive whose load failed reports the load for its entries too.
TEST_F(ZipArchiveTest, LastFailureHoldsTheKindAndThePathItsTextQuotes) {
    HandPackage hand;
    hand.entries = {HandEntry{"good", "fine"}, HandEntry{"bad", "hello", "plain bytes"},
                    HandEntry{"gap", "hello", "", 0, 0, -1, 0, -1}};
    HandPackage junkTable = hand;
    junkTable.table = "junk";
    junkTable.tableGiven = true;
    const std::string valid = package(hand.build(), "valid.zpk");
    const std::string broken = package(hand.build([](xZipHeader& h) { h.magic = 0; }), "broken.zpk");
    const std::string junk = package(junkTable.build(), "junk.zpk");
    const std::string missing = dir.file("missing.zpk");
    const std::string open = zipmsg::kOpenPrefix, parse = zipmsg::kParsePrefix;
    const struct {
        std::string path;
        xFailureKind reason;
        std::string text;
        std::string shown;  // the text with <P> standing for the path
        std::string detail;
    } loads[] = {
        {missing, xFailureKind::CannotOpen, openText(missing), open + "<P>" + zipmsg::kOpenSuffix, ""},
        {broken, xFailureKind::BadHeader, parseText(broken, zipmsg::kBadHeaderSuffix),
         parse + "<P>" + zipmsg::kBadHeaderSuffix, ""},
        {junk, xFailureKind::TableInflate, parseText(junk, zipmsg::kTableSuffix, zipmsg::kInflateFailed),
         parse + "<P>" + zipmsg::kTableSuffix + zipmsg::kInflateFailed, zipmsg::kInflateFailed},
        {valid, xFailureKind::None, "", "", ""},
    };
    for (const auto& c : loads) {
        xZipArchive archive;
        archive.open(c.path);
        archive.getChildren();
        const xFailure& failure = archive.lastFailure();
        EXPECT_EQ(failure.what, c.reason) << c.path;
        EXPECT_EQ(hex(zipFailureText(failure)), hex(c.text)) << c.path;
        EXPECT_EQ(hex(zipFailureText(failure)), hex(archive.getLastError())) << c.path;
        EXPECT_EQ(failure.path, c.text.empty() ? "" : c.path) << c.path;
        EXPECT_EQ(hex(failure.detail), hex(c.detail)) << c.path;
        EXPECT_EQ(hex(textShowingPathAs(failure, "<P>")), hex(c.shown)) << c.path;
        CollectingSink sink;
        EXPECT_EQ(archive.inflateEntry("good", sink), c.reason == xFailureKind::None) << c.path;
        EXPECT_EQ(archive.lastFailure().what, c.reason) << c.path;
        EXPECT_EQ(hex(zipFailureText(archive.lastFailure())), hex(c.text)) << c.path;
    }

    xZipArchive archive;
    archive.open(valid);
    archive.findChild("good")->getChildren();
    const struct {
        const char* name;  // null: the load of an entry node
        xFailureKind reason;
        std::string text, lastError;
    } steps[] = {
        {nullptr, xFailureKind::NotSelf, zipmsg::kNotSelf, zipmsg::kNotSelf},
        {"bad", xFailureKind::InflateFailed, zipmsg::kInflateFailed, zipmsg::kInflateFailed},
        {"gap", xFailureKind::EmptyStored, "", zipmsg::kInflateFailed},
        {"good", xFailureKind::None, "", ""},
    };
    for (const auto& step : steps) {
        const std::string what = step.name ? step.name : "an entry node's load";
        if (step.name) archive.openFile(step.name);
        const xFailure& failure = archive.lastFailure();
        EXPECT_EQ(failure.what, step.reason) << what;
        EXPECT_EQ(hex(zipFailureText(failure)), hex(step.text)) << what;
        EXPECT_EQ(failure.path, "") << what;
        EXPECT_EQ(hex(textShowingPathAs(failure, "<P>")), hex(step.text)) << what;
        EXPECT_EQ(hex(archive.getLastError()), hex(step.lastError)) << what;
    }
}

// Each kind that no package can bring about at will (storage that cannot be
// had) names its one check and sets the text of that check; kinds outside
// the reader's set none.
TEST(ZipFailureText, KindsOfStorageNotHadSetTheTextsOfTheirChecks) {
    const std::string path = "C:\\game\\a.zpk";
    const struct {
        xFailureKind what;
        std::string text;
    } cases[] = {
        {xFailureKind::StoredTableOutOfMemory, parseText(path, zipmsg::kTableTooLongSuffix)},
        {xFailureKind::TableOutOfMemory, parseText(path, zipmsg::kTableSuffix, zipmsg::kBadDestination)},
        {xFailureKind::DestinationOutOfMemory, zipmsg::kBadDestination},
        {xFailureKind::OutOfMemory, ""},
        {xFailureKind::CannotReopen, ""},
        {xFailureKind::Write, ""},
        {xFailureKind::None, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(hex(zipFailureText(failureOf(c.what, path))), hex(c.text)) << int(c.what);
}

// A package handed over as bytes reads as its file does, the same refusals
// with the same texts and the same entries, and its file is never opened
// (the path it is bound to holds none). One handed over as an open stream
// has its table read from that stream, which the archive lets go, and its
// entries from the file.
TEST_F(ZipArchiveTest, APackageHandedOverReadsAsItsFile) {
    HandPackage good;
    good.entries = {HandEntry{"a.dll", "alpha"}, HandEntry{"bad", "hello", "plain bytes"}};
    HandPackage overlapping;
    overlapping.entries = {HandEntry{"a", "alpha"}, HandEntry{"b", "alpha", "", 0, 0, 0, -1, -1}};
    HandPackage junkTable = good;
    junkTable.table = "junk";
    junkTable.tableGiven = true;
    const Bytes valid = good.build();
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"valid", valid},
        {"empty", Bytes()},
        {"43 bytes", valid.substr(0, 43)},
        {"one byte longer", valid + "x"},
        {"table not zlib", junkTable.build()},
        {"overlapping records", overlapping.build()},
    };
    const std::string nowhere = dir.file("nowhere.zpk");
    for (const auto& [what, bytes] : cases) {
        const std::string path = package(bytes);
        xZipArchive fromFile, fromBytes;
        fromFile.open(path);
        ASSERT_TRUE(fromBytes.openFromBytes(nowhere, bytesOf(path))) << what;
        EXPECT_EQ(fromBytes.getChildren().size(), fromFile.getChildren().size()) << what;
        EXPECT_EQ(fromBytes.lastFailure().what, fromFile.lastFailure().what) << what;
        EXPECT_EQ(hex(textShowingPathAs(fromBytes.lastFailure(), "<P>")),
                  hex(textShowingPathAs(fromFile.lastFailure(), "<P>")))
            << what;
        EXPECT_EQ(fromBytes.lastFailure().path, zipFailureText(fromBytes.lastFailure()).empty() ? "" : nowhere)
            << what;
        for (const char* name : {"a.dll", "bad"}) {
            xSharedPtr<xInStream> a = fromFile.openFile(name), b = fromBytes.openFile(name);
            ASSERT_EQ(bool(a), bool(b)) << what << ", " << name;
            if (a) {
                EXPECT_EQ(readAllOf(*b), readAllOf(*a)) << what << ", " << name;
            }
            EXPECT_EQ(fromBytes.lastFailure().what, fromFile.lastFailure().what) << what << ", " << name;
            EXPECT_EQ(hex(textShowingPathAs(fromBytes.lastFailure(), "<P>")),
                      hex(textShowingPathAs(fromFile.lastFailure(), "<P>")))
                << what << ", " << name;
        }
    }

    const std::string path = package(valid);
    xSharedPtr<xInStream> file = openFileHandleInStream(path);
    xZipArchive archive;
    ASSERT_TRUE(archive.openFromStream(nowhere, file));
    ASSERT_EQ(archive.getChildren().size(), 2u);
    EXPECT_EQ(file.useCount(), 1);
    EXPECT_FALSE(archive.openFile("a.dll"));
    EXPECT_EQ(archive.lastFailure().what, xFailureKind::CannotReopen);
    // No stream: a file that cannot be opened.
    xZipArchive none;
    none.openFromStream(path, xSharedPtr<xInStream>());
    EXPECT_TRUE(none.getChildren().empty());
    EXPECT_EQ(none.lastFailure().what, xFailureKind::CannotOpen);
    EXPECT_EQ(hex(none.getLastError()), hex(openText(path)));
}

// An entry inflated in pieces is the entry openFile gives, whatever its size
// around the piece (1 MiB), stored in one piece or in several
// (incompressible bytes), with junk behind the stream's end as uncompress()
// allows; no piece is larger than 1 MiB, so the memory does not grow with
// the entry.
TEST_F(ZipArchiveTest, InflatedInPiecesItIsTheEntryOpenedWhole) {
    constexpr std::size_t kPiece = 1 << 20;
    std::mt19937 random(7);
    auto noise = [&](std::size_t length) {
        Bytes bytes(length, '\0');
        for (char& c : bytes) c = char(random());
        return bytes;
    };
    const std::vector<std::pair<std::string, Bytes>> cases = {
        {"one byte", "x"},
        {"a piece less one", ziptest::sampleData(kPiece - 1, 1)},
        {"a piece", ziptest::sampleData(kPiece, 2)},
        {"a piece and one", ziptest::sampleData(kPiece + 1, 3)},
        {"noise of three pieces and a bit", noise(3 * kPiece + 5)},
        {"junk behind the stream", "hello"},
    };
    HandPackage hand;
    for (const auto& [name, data] : cases)
        hand.entries.emplace_back(name, data, name == "junk behind the stream" ? ziptest::compressBytes(data) + "junk" : "");
    xZipArchive archive;
    archive.open(package(hand.build()));
    for (const auto& [name, data] : cases) {
        CollectingSink sink;
        ASSERT_TRUE(archive.inflateEntry(name, sink)) << name;
        EXPECT_EQ(sink.claimed, data.size()) << name;
        EXPECT_TRUE(sink.bytes == data) << name;
        EXPECT_LE(sink.largestWrite, kPiece) << name;
        xSharedPtr<xInStream> whole = archive.openFile(name);
        ASSERT_TRUE(whole) << name;
        EXPECT_TRUE(readAllOf(*whole) == data) << name;
    }

    // A sink that refuses stops the inflate at once, with the text left alone.
    archive.findChild("a piece")->getChildren();
    const struct {
        const char* what;
        bool refuseBegin;
        std::size_t refuseWrite;
        std::size_t writesMade;
    } refusals[] = {{"at the beginning", true, 0, 0}, {"at the second piece", false, 2, 2}};
    for (const auto& r : refusals) {
        CollectingSink sink;
        sink.refuseBegin = r.refuseBegin;
        sink.refuseWrite = r.refuseWrite;
        EXPECT_FALSE(archive.inflateEntry("noise of three pieces and a bit", sink)) << r.what;
        EXPECT_EQ(archive.lastFailure().what, xFailureKind::SinkRefused) << r.what;
        EXPECT_EQ(hex(archive.getLastError()), hex(zipmsg::kNotSelf)) << r.what;
        EXPECT_EQ(sink.writes, r.writesMade) << r.what;
    }
}

// An entry whose stored and inflated bytes fit the whole-inflate bound is
// inflated whole, a larger one in pieces; a whole inflate that fails leaves
// the entry to the pieces. Whichever way, opened whole or handed to a sink,
// an entry gives the same: its bytes in the same pieces, or the same failure
// and text with the same pieces handed before it. Each entry is read with
// bounds of none, just below, at and just above its own, and of any size.
TEST_F(ZipArchiveTest, WholeAndPieceInflatesGiveTheSame) {
    constexpr std::size_t kPiece = 1 << 20;
    std::mt19937 random(11);
    Bytes noise(2 * kPiece + 5, '\0');
    for (char& c : noise) c = char(random());
    const Bytes text = ziptest::sampleData(2 * kPiece + 5, 5);
    const Bytes textStored = ziptest::compressBytes(text), noiseStored = ziptest::compressBytes(noise);
    auto flipped = [](Bytes bytes, std::size_t at) {
        bytes[at] = char(bytes[at] ^ 0x10);
        return bytes;
    };
    // The zlib header with a preset dictionary (FDICT), and with a window of
    // 64 KiB (CINFO 8): each is a multiple of 31, as the header must be.
    const Bytes dictionary = Bytes("\x78\x20", 2) + "\0\0\0\0" + textStored.substr(2);
    const Bytes wideWindow = Bytes("\x88\x1C", 2) + textStored.substr(2);
    const struct {
        const char* what;
        HandEntry entry;
        bool reads;
    } cases[] = {
        {"one byte", HandEntry{"e", "x"}, true},
        {"text of two pieces and a bit", HandEntry{"e", text, textStored}, true},
        {"noise of two pieces and a bit", HandEntry{"e", noise, noiseStored}, true},
        {"bytes behind the stream's end", HandEntry{"e", text, textStored + "junk"}, true},
        {"not zlib", HandEntry{"e", "hello", "plain bytes"}, false},
        {"a bit flipped in the middle", HandEntry{"e", text, flipped(textStored, textStored.size() / 2)}, false},
        {"noise with its checksum wrong", HandEntry{"e", noise, flipped(noiseStored, noiseStored.size() - 1)}, false},
        {"checksum cut off", HandEntry{"e", text, textStored.substr(0, textStored.size() - 4)}, false},
        {"stream cut in the middle", HandEntry{"e", text, textStored.substr(0, textStored.size() / 2)}, false},
        {"inflates beyond size", HandEntry{"e", text, textStored, 0, 0, -1, -1, int64_t(text.size() - 1)}, false},
        {"inflates short of size", HandEntry{"e", text, textStored, 0, 0, -1, -1, int64_t(text.size() + 1)}, false},
        {"preset dictionary", HandEntry{"e", text, dictionary}, false},
        {"window beyond 32 KiB", HandEntry{"e", text, wideWindow}, false},
    };
    struct Outcome {
        bool ok;
        xFailureKind failure;
        std::string text;
        Bytes bytes;
        std::size_t writes;
    };
    for (const auto& c : cases) {
        HandPackage hand;
        hand.entries = {c.entry, HandEntry{"empty", "hello", "", 0, 0, -1, -1, 0}};
        xZipArchive archive;
        archive.open(package(hand.build()));
        ASSERT_EQ(archive.getChildren().size(), 2u) << c.what;
        const xZipEntryInfo& info = *archive.findEntryInfo("e");
        const uint64_t held = uint64_t(info.storedSize) + info.size;
        // Every way of one bound, each after an empty entry has planted a
        // text: a sink, one that refuses its second piece, and the entry
        // opened whole.
        auto readAt = [&](uint64_t limit) {
            archive.inflateWholeUpTo(limit);
            std::vector<Outcome> outcomes;
            for (const std::size_t refuse : {0, 2}) {
                archive.openFile("empty");
                CollectingSink sink;
                sink.refuseWrite = refuse;
                const bool ok = archive.inflateEntry("e", sink);
                outcomes.push_back({ok, archive.lastFailure().what, archive.getLastError(), sink.bytes, sink.writes});
            }
            archive.openFile("empty");
            xSharedPtr<xInStream> whole = archive.openFile("e");
            outcomes.push_back({bool(whole), archive.lastFailure().what, archive.getLastError(),
                                whole ? readAllOf(*whole) : Bytes(), 0});
            return outcomes;
        };
        const std::vector<Outcome> pieces = readAt(0);
        EXPECT_EQ(pieces[0].ok, c.reads) << c.what;
        EXPECT_EQ(pieces[2].ok, c.reads) << c.what;
        EXPECT_TRUE(pieces[2].bytes == (c.reads ? c.entry.data : Bytes())) << c.what;
        for (const uint64_t limit : {held - 1, held, held + 1, uint64_t(-1)}) {
            const std::vector<Outcome> other = readAt(limit);
            for (std::size_t way = 0; way < pieces.size(); ++way) {
                const std::string what = std::string(c.what) + ", bound " + std::to_string(limit) + ", way " +
                                         std::to_string(way);
                EXPECT_EQ(other[way].ok, pieces[way].ok) << what;
                EXPECT_EQ(other[way].failure, pieces[way].failure) << what;
                EXPECT_EQ(hex(other[way].text), hex(pieces[way].text)) << what;
                EXPECT_TRUE(other[way].bytes == pieces[way].bytes) << what;
                EXPECT_EQ(other[way].writes, pieces[way].writes) << what;
            }
        }
    }
}

TEST_F(ZipArchiveTest, SizeClaimBoundSitsAtDeflatesLimit) {
    // The most compressible data there is still reads; one byte more than the
    // bound for the same stored bytes is refused before any buffer is made.
    const Bytes zeros(10 * 1000 * 1000, '\0');
    const Bytes stored = ziptest::compressBytes(zeros, 9);
    ASSERT_LE(zeros.size(), zipMaxInflatedSize(uint32_t(stored.size())));
    HandPackage hand;
    hand.entries = {HandEntry{"zeros", zeros, stored},
                    HandEntry{"claim", zeros, stored, 0, 0, -1, -1, int64_t(zipMaxInflatedSize(uint32_t(stored.size())) + 1)}};
    xZipArchive archive;
    archive.open(package(hand.build()));
    xSharedPtr<xInStream> stream = archive.openFile("zeros");
    ASSERT_TRUE(stream);
    EXPECT_EQ(readAllOf(*stream), zeros);
    EXPECT_FALSE(archive.openFile("claim"));
    EXPECT_EQ(archive.getLastError(), zipmsg::kInflateFailed);
}

TEST_F(ZipArchiveTest, FindChildOnAnEntryIsRefusedByTheOwner) {
    HandPackage hand;
    hand.entries = {HandEntry{"a.dll", "x"}};
    xZipArchive archive;
    archive.open(package(hand.build()));
    xFileDir* entry = archive.findChild("a.dll");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(archive.getLastError(), "");
    EXPECT_EQ(entry->findChild("anything"), nullptr);
    EXPECT_EQ(hex(archive.getLastError()), hex(zipmsg::kNotSelf));
    EXPECT_TRUE(entry->getChildren().empty());
}

TEST_F(ZipArchiveTest, StreamOutlivesItsArchiveAndThePackageFile) {
    const Bytes data = ziptest::sampleData(5000, 3);
    HandPackage hand;
    hand.entries = {HandEntry{"a.dll", data}};
    const std::string path = package(hand.build());
    std::optional<xSharedPtr<xInStream>> stream;
    {
        auto archive = std::make_unique<xZipArchive>();
        archive->open(path);
        stream.emplace(archive->openFile("a.dll"));
        ASSERT_TRUE(*stream);
    }
    // The archive keeps no file open: the package can go.
    EXPECT_TRUE(std::filesystem::remove(path));
    ASSERT_TRUE((*stream)->isOpen());
    EXPECT_EQ(readAllOf(**stream), data);
}

TEST_F(ZipArchiveTest, EveryTruncatedPrefixIsRefusedCleanly) {
    HandPackage hand;
    hand.entries = {HandEntry{"a.dll", ziptest::sampleData(300, 4)}, HandEntry{"b.dll", "bee"}};
    const Bytes valid = hand.build();
    for (std::size_t length = 0; length < valid.size(); ++length) {
        const Bytes prefix = valid.substr(0, length);
        const std::string path = package(prefix);
        xZipArchive archive;
        archive.open(path);
        EXPECT_FALSE(archive.openFile("a.dll")) << length;
        EXPECT_FALSE(archive.openFile("b.dll")) << length;
        EXPECT_FALSE(archive.getLastError().empty()) << length;

        // The same prefix with a header that claims its length: whatever is
        // cut is refused, whatever is whole reads exactly.
        if (length < kZipHeaderSize) continue;
        Bytes claimed = prefix;
        xZipHeader header;
        std::memcpy(&header, claimed.data(), sizeof header);
        header.packageSize = uint32_t(length);
        std::memcpy(&claimed[0], &header, sizeof header);
        xZipArchive other;
        other.open(package(claimed));
        for (std::size_t i = 0; i < hand.entries.size(); ++i) {
            xSharedPtr<xInStream> stream = other.openFile(hand.entries[i].name);
            if (stream) {
                EXPECT_EQ(readAllOf(*stream), hand.entries[i].data) << length;
            }
        }
    }
}

TEST_F(ZipArchiveTest, UncompressBufferRules) {
    const Bytes stored = ziptest::compressBytes("abc");
    const uint8_t* source = reinterpret_cast<const uint8_t*>(stored.data());
    uint8_t dest[8] = {};
    std::string text = "old";
    EXPECT_EQ(xZipArchive::uncompressBuffer(dest, 3, source, uint32_t(stored.size()), text), 3u);
    EXPECT_EQ(text, "");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(dest), 3), "abc");
    text = "old";
    EXPECT_EQ(xZipArchive::uncompressBuffer(dest, 3, nullptr, 5, text), 0u);
    EXPECT_EQ(text, "");
    EXPECT_EQ(xZipArchive::uncompressBuffer(dest, 3, source, 0, text), 0u);
    EXPECT_EQ(text, "");
    EXPECT_EQ(xZipArchive::uncompressBuffer(nullptr, 3, source, uint32_t(stored.size()), text), 0u);
    EXPECT_EQ(text, zipmsg::kBadDestination);
    EXPECT_EQ(xZipArchive::uncompressBuffer(dest, 0, source, uint32_t(stored.size()), text), 0u);
    EXPECT_EQ(text, zipmsg::kBadDestination);
    EXPECT_EQ(xZipArchive::uncompressBuffer(dest, 2, source, uint32_t(stored.size()), text), 0u);
    EXPECT_EQ(text, zipmsg::kInflateFailed);
    EXPECT_EQ(xZipArchive::uncompressBuffer(dest, 8, source, uint32_t(stored.size()), text), 0u);
    EXPECT_EQ(text, zipmsg::kInflateFailed);
}

}  // namespace
