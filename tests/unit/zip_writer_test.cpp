// The package writer: what it refuses, that what it writes has the layout
// the reader checks, whatever the level or number of threads, and that a
// failed write leaves the old package file as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "archive/deflate_block.h"
#include "archive/zip_archive.h"
#include "archive/zip_writer.h"
#include "core/data_buffer.h"
#include "core/safe_file_writer.h"
#include "fake_platform.h"
#include "stream/out_stream.h"
#include "zip_test_package.h"

namespace {

using testsupport::FakePlatform;
using ziptest::Bytes;
using ziptest::TempDir;

// Collects what is written, up to `room` bytes; a write beyond fails.
class MemoryOutStream : public xOutStream {
public:
    // The default room is the largest size_t, so the sum in write() stays below it and such a
    // stream takes whatever it is given.
    explicit MemoryOutStream(std::size_t room = std::size_t(-1)) : xOutStream("memory"), room_(room) {}
    bool isOpen() override { return true; }
    int32_t write(const void* data, uint32_t count) override {
        // A write is taken whole or not at all: one that would pass the room returns 0 and leaves
        // bytes as it was. With a room of 100 and 90 bytes held, 10 more still fit, while 11 are
        // refused.
        if (bytes.size() + count > room_) return 0;
        bytes.append(static_cast<const char*>(data), count);
        return int32_t(count);
    }
    int32_t echo(int32_t value) override { return value; }
    bool flush() override { return true; }
    void close() override {}

    Bytes bytes;

private:
    std::size_t room_;
};

// The fake system, with an input file that throws while it is opened, as a
// failed allocation would.
class ThrowingPlatform : public FakePlatform {
public:
    std::string throwOnOpen;
    std::FILE* openFile(const std::string& path, const char* mode, xPathEncoding encoding) override {
        // An empty throwOnOpen switches the fault off. The comparison is an exact string match, so
        // the path has to be spelled as the writer passes it. The throw comes before the base
        // class is reached.
        if (!throwOnOpen.empty() && path == throwOnOpen) throw std::bad_alloc();
        return FakePlatform::openFile(path, mode, encoding);
    }
};

// Each entry of a package as the table gives it, with its stored bytes.
// writeFile fails for the reason `failure`, naming `failedInput` (or none),
// and leaves the old package (holding "the old package") with nothing but
// `files` under C:\Game.
void expectFailureKeepsOldPackage(xZipWriter& writer, FakePlatform& platform, const std::string& package,
                                  xFailureKind failure, const std::string& failedInput,
                                  const std::vector<std::string>& files) {
    // The checks are EXPECT rather than ASSERT, so one mismatch does not hide the others. The
    // failure is read after writeFile, since it describes that call.
    EXPECT_FALSE(writer.writeFile(package));
    EXPECT_EQ(writer.failure().what, failure) << int(writer.failure().what);
    EXPECT_EQ(writer.failure().path, failedInput);
    std::string bytes;
    EXPECT_TRUE(platform.readFile(package, bytes));
    EXPECT_EQ(bytes, "the old package");
    // The whole list is compared, in order, so a temporary file left beside the package shows up
    // as an extra name. The names are relative to the folder and use forward slashes:
    // C:\Game\in\b.bin is "in/b.bin".
    EXPECT_EQ(platform.filesUnder("C:\\Game"), files);
}

// Both members are copies, so an entry stays usable after the package it was cut from is gone.
struct StoredEntry {
    xZipRecord record;
    Bytes stored;
};

// Walks the package as a reader would: the 44-byte header gives the sizes, the table behind it is
// inflated, and its records say where each entry's bytes lie. The package must hold at least a
// whole header. A table that does not inflate is reported but does not stop the walk.
std::vector<StoredEntry> storedEntries(const Bytes& package) {
    xZipHeader header;
    std::memcpy(&header, package.data(), sizeof header);
    Bytes table(header.tableSize, '\0');
    // uncompress() takes the room of the output here and puts the length it produced in its place.
    uLongf tableLength = header.tableSize;
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(&table[0]), &tableLength,
                         reinterpret_cast<const Bytef*>(package.data() + 44), header.tableStoredSize),
              Z_OK);
    std::vector<StoredEntry> entries(header.recordCount);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Record i starts at i * kZipRecordSize, so with records of 144 bytes the second one
        // starts at 144. The bytes are copied because a character buffer promises no alignment for
        // a record.
        std::memcpy(&entries[i].record, table.data() + i * kZipRecordSize, kZipRecordSize);
        // Offsets count from the end of the stored table, not from the start of the package: an
        // entry with offset 0 starts at 44 + tableStoredSize.
        entries[i].stored =
            package.substr(44 + header.tableStoredSize + entries[i].record.offset, entries[i].record.storedSize);
    }
    return entries;
}

// What plain uncompress() makes of `stored`, read as the one zlib stream of
// an entry of `size` bytes; empty when it fails or the length differs.
Bytes uncompressed(const Bytes& stored, std::size_t size) {
    // The spare byte lets a stream that is one byte too long come out with the wrong length, which
    // the check below catches. A longer one overruns the buffer and makes uncompress() itself
    // fail.
    Bytes out(size + 1, '\0');
    uLongf length = uLongf(out.size());
    if (uncompress(reinterpret_cast<Bytef*>(&out[0]), &length, reinterpret_cast<const Bytef*>(stored.data()),
                   uLong(stored.size())) != Z_OK ||
        length != size)
        return Bytes();
    // Drops the spare byte, which would otherwise make the result differ from the original data.
    out.resize(length);
    return out;
}

// Compresses the data in one go, without cutting it. The tests use this as the yardstick for the
// size of an entry cut into blocks and for the two header bytes. Level -1 is zlib's default.
Bytes singleStream(const Bytes& data, int level = -1) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(zipDeflate(reinterpret_cast<const uint8_t*>(data.data()), data.size(), level, out));
    return Bytes(out.begin(), out.end());
}

// An entry of at most a block as the writer stores it: its one block, with
// the entry's adler32 behind it.
Bytes entryStream(const Bytes& data) {
    std::vector<uint8_t> out;
    xBlockDeflater deflater(-1);
    EXPECT_TRUE(deflater.compress(reinterpret_cast<const uint8_t*>(data.data()), uint32_t(data.size()), true, true, out));
    // The inner call with Z_NULL gives adler32's starting value, 1, and the outer one runs it over
    // the unpacked data, not the compressed bytes.
    const uLong adler = adler32(adler32(0, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()));
    // A zlib stream ends with its checksum, highest byte first. For the single byte "c" (99) both
    // halves of the sum are 100, so the value is 0x00640064 and the bytes pushed are 00 64 00 64.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(adler >> shift));
    return Bytes(out.begin(), out.end());
}

// mt19937 gives a fixed sequence for a seed, so a test sees the same bytes on each run. Deflate
// finds next to nothing to shorten in them, which drives the compressor into its worst case for
// size.
Bytes randomBytes(std::size_t length, unsigned seed) {
    std::mt19937 random(seed);
    Bytes data(length, '\0');
    for (char& c : data) c = char(random());
    return data;
}

TEST(ZipWriter, RefusesNamesAndEntriesTheReaderCannotServe) {
    xZipWriter writer;
    // This entry has to be in place before the cases run, because the one with equal names
    // collides with it.
    ASSERT_TRUE(writer.addEntry("Setup.EXE", "x", 1));
    const struct {
        const char* what;
        // A std::string built with an explicit length, so that a name can carry a NUL: from the
        // bare literal "a\0b" only "a" would arrive.
        std::string name;
        Bytes data;
        xFailureKind failure;
        // For two equal names this holds both: 9 bytes of "Setup.EXE", a NUL and 9 bytes of
        // "setup.exe" make the 19 given below.
        std::string detail;  // the names the failure quotes
    } cases[] = {
        {"empty name", "", "x", xFailureKind::EmptyEntryName, ""},
        {"128 bytes", std::string(128, 'a'), "x", xFailureKind::EntryNameTooLong, std::string(128, 'a')},
        {"NUL inside", std::string("a\0b", 3), "x", xFailureKind::NulInEntryName, std::string("a\0b", 3)},
        // The earlier name first, the two parted by a NUL.
        {"equal after folding", "setup.exe", "x", xFailureKind::SameEntryNames,
         std::string("Setup.EXE\0setup.exe", 19)},
        {"empty data", "empty.txt", "", xFailureKind::EmptyEntryBytes, "empty.txt"},
    };
    for (const auto& c : cases) {
        // One writer goes through all the cases, so a refusal must neither add an entry nor keep
        // the next call from setting its own failure.
        EXPECT_FALSE(writer.addEntry(c.name, c.data.data(), uint32_t(c.data.size()))) << c.what;
        EXPECT_EQ(writer.failure().what, c.failure) << c.what;
        EXPECT_EQ(writer.failure().detail, c.detail) << c.what;
        // The path stays empty because these entries come from memory and have no input file to
        // name.
        EXPECT_EQ(writer.failure().path, "") << c.what;
    }
    // 127 bytes is the longest name: the field in the record has 128, and the last is needed for
    // the closing NUL. The count of 2 below is this entry and Setup.EXE, with none of the refused
    // ones.
    EXPECT_TRUE(writer.addEntry(std::string(127, 'a'), "x", 1));
    EXPECT_EQ(writer.entryCount(), 2u);
}

TEST(ZipWriter, AddFileRefusesMissingAndEmptyFiles) {
    TempDir dir;
    ziptest::writeBytes(dir.file("empty.txt"), "");
    xZipWriter writer;
    // The file is looked at when it is added, so both refusals come from addFile and not from the
    // later write. The detail is the entry's name, not the path on disk.
    EXPECT_FALSE(writer.addFile("a", dir.file("missing.txt")));
    EXPECT_EQ(writer.failure().what, xFailureKind::InputCannotOpen);
    EXPECT_EQ(writer.failure().detail, "a");
    EXPECT_FALSE(writer.addFile("b", dir.file("empty.txt")));
    EXPECT_EQ(writer.failure().what, xFailureKind::EmptyInputFile);
    EXPECT_EQ(writer.failure().detail, "b");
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
    ASSERT_TRUE(writer.writeFile(path)) << int(writer.failure().what);

    const Bytes file = ziptest::readBytes(path);
    xZipHeader header;
    // Must be an ASSERT: the copy below would read past the end of a file shorter than the header.
    ASSERT_GE(file.size(), sizeof header);
    std::memcpy(&header, file.data(), sizeof header);
    EXPECT_EQ(Bytes(file.data(), 4), "\x70\x72\x6F\x5A");
    EXPECT_TRUE(header.isValid());
    EXPECT_EQ(header.packageSize, file.size());
    EXPECT_EQ(header.recordCount, 2);
    EXPECT_EQ(header.dirMode, kZipDirModeNamedAfterPackage);
    // The unpacked length of the table: 2 records of 144 bytes each.
    EXPECT_EQ(header.tableSize, 288u);
    EXPECT_EQ(Bytes(reinterpret_cast<const char*>(header.reserved1), 16), Bytes(16, '\0'));

    Bytes table(288, '\0');
    uLongf tableLength = 288;
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(&table[0]), &tableLength,
                         reinterpret_cast<const Bytef*>(file.data() + 44), header.tableStoredSize),
              Z_OK);
    ASSERT_EQ(tableLength, 288u);
    xZipRecord records[2];
    // Copies both records at once, which needs xZipRecord to be exactly 144 bytes, without
    // padding, to match the 288 bytes of the table.
    std::memcpy(records, table.data(), sizeof records);
    EXPECT_STREQ(records[0].name, "A.txt");  // stored as given; the reader folds
    EXPECT_EQ(records[0].offset, 0u);
    EXPECT_EQ(records[0].size, a.size());
    // Entries lie in the order they were added, with no gap: the second starts where the first
    // one's stored bytes end.
    EXPECT_EQ(records[1].offset, records[0].storedSize);
    EXPECT_EQ(records[1].size, 3u);
    // Nothing may follow the last entry, so its end is also the end of the file.
    EXPECT_EQ(44 + header.tableStoredSize + records[1].offset + records[1].storedSize, file.size());
    // "b.bin" takes 5 bytes and its NUL a sixth; the remaining 122 of the 128 must be zero too.
    // Leftover memory there would make equal packages differ in their bytes.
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
    // Twelve entries of growing length, from 1000 up to 56000 bytes, so that with several threads
    // they need not finish in the order they were added.
    for (unsigned i = 0; i < 12; ++i) data.push_back(ziptest::sampleData(1000 + 5000 * i, i));
    Bytes reference;
    for (unsigned threads : {1u, 3u, 0u}) {
        xZipWriter writer;
        writer.setThreads(threads);
        std::size_t reports = 0, lastDone = 0;
        // The lambda changes plain local variables without a lock, so it relies on reports not
        // overlapping. entriesDone may repeat but not fall, and the last report has to show all
        // twelve entries.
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
        // The first round, with one thread, sets the reference, and the later rounds are held
        // against it.
        if (reference.empty()) reference = bytes;
        EXPECT_EQ(bytes, reference) << threads << " threads";
    }
    // Levels may compress to different bytes, so here there is no common reference: each package
    // is read back through xZipArchive and compared with the input.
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
            // The entry was added with a small "f"; asking for a capital one also shows that the
            // reader finds names whatever their case.
            xSharedPtr<xInStream> stream = archive.openFile("F" + std::to_string(i));
            ASSERT_TRUE(stream) << level << " " << i;
            xDataBuffer buffer;
            stream->readAll(buffer);
            EXPECT_EQ(Bytes(reinterpret_cast<const char*>(buffer.data()), buffer.size()), data[i]);
        }
    }
}

TEST(ZipWriter, StreamAndFileGetTheBytesOfTheFormatsDescription) {
    TempDir dir;
    const Bytes a = ziptest::sampleData(70000, 1), b = ziptest::sampleData(300, 2), c = "c";
    ziptest::HandPackage hand;
    hand.entries = {{"a.dll", a, entryStream(a)},
                    {"\xD6\xD0\xCE\xC4.txt", b, entryStream(b)},  // 中文.txt
                    {"C", c, entryStream(c)}};
    // Builds the expected package independently of the writer. The unpacked size counts the
    // header, three unpacked records and the data: 44 + 432 + 70000 + 300 + 1 = 70777.
    const Bytes expected = hand.build([&](xZipHeader& header) {
        header.unpackedSize = uint32_t(44 + 3 * 144 + a.size() + b.size() + c.size());
    });
    for (unsigned threads : {1u, 2u}) {
        xZipWriter writer;
        writer.setThreads(threads);
        for (const ziptest::HandEntry& entry : hand.entries)
            ASSERT_TRUE(writer.addEntry(entry.name, entry.data.data(), uint32_t(entry.data.size())));
        MemoryOutStream out;
        ASSERT_TRUE(writer.write(out)) << int(writer.failure().what);
        EXPECT_EQ(out.bytes, expected) << threads << " threads, stream";
        const std::string path = dir.file("p" + std::to_string(threads) + ".zpk");
        // The same writer is used a second time, so write() must leave its entries in place for
        // writeFile().
        ASSERT_TRUE(writer.writeFile(path)) << int(writer.failure().what);
        EXPECT_EQ(ziptest::readBytes(path), expected) << threads << " threads, file";
    }
    // A stream that takes part of the package: refused.
    xZipWriter writer;
    writer.addEntry("a.dll", a.data(), uint32_t(a.size()));
    // 100 bytes hold the header of 44 but not the package with its 70000-byte entry. At some point
    // write() returns 0, and the writer has to report that instead of going on.
    MemoryOutStream shortStream(100);
    EXPECT_FALSE(writer.write(shortStream));
    EXPECT_EQ(writer.failure().what, xFailureKind::Write);
}

TEST(ZipWriter, PackageMayReplaceItsOwnInputAndAFailedWriteLeavesNoFile) {
    TempDir dir;
    const std::string path = dir.file("self.zpk");
    ziptest::writeBytes(path, "the input itself");
    xZipWriter writer;
    ASSERT_TRUE(writer.addFile("self.zpk", path));
    // The target is also the input, so its old contents must be read before the new package takes
    // its place.
    ASSERT_TRUE(writer.writeFile(path));
    xZipArchive archive;
    archive.open(path);
    xSharedPtr<xInStream> stream = archive.openFile("self.zpk");
    ASSERT_TRUE(stream);
    // 16 is the length of "the input itself": the entry holds the old contents, not part of the
    // new package.
    EXPECT_EQ(stream->size(), 16);

    // An input that vanished before the first write: refused, nothing left.
    const std::string input = dir.file("gone.txt");
    ziptest::writeBytes(input, "soon gone");
    xZipWriter late;
    ASSERT_TRUE(late.addFile("gone.txt", input));
    // addFile succeeded before this, so the loss can only be noticed while the package is written.
    // The failure then gives the file in path and the entry's name in detail.
    std::filesystem::remove(input);
    EXPECT_FALSE(late.writeFile(dir.file("late.zpk")));
    EXPECT_EQ(late.failure().what, xFailureKind::InputUnreadable);
    EXPECT_EQ(late.failure().path, input);
    EXPECT_EQ(late.failure().detail, "gone.txt");
    std::vector<std::string> left;
    for (const auto& file : std::filesystem::directory_iterator(dir.path())) left.push_back(file.path().filename().string());
    // Neither late.zpk nor a temporary file may be here; only the package from the first half
    // remains.
    EXPECT_EQ(left, std::vector<std::string>{"self.zpk"});
}

TEST(ZipWriter, FailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    const std::string package = "C:\\Game\\p.zpk";
    const std::string input = "C:\\Game\\in\\b.bin";
    const Bytes a = ziptest::sampleData(150000, 3), b = ziptest::sampleData(90000, 4);
    // Four entries from memory, one from a file, one of a single byte.
    auto addEntries = [&](xZipWriter& writer, const std::string& file) {
        // An ASSERT in a lambda leaves only the lambda, not the test that calls it.
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(writer.addEntry("a" + std::to_string(i), a.data(), uint32_t(a.size())));
        if (file.empty())
            ASSERT_TRUE(writer.addEntry("b.bin", b.data(), uint32_t(b.size())));
        else
            ASSERT_TRUE(writer.addFile("b.bin", file)) << int(writer.failure().what);
        ASSERT_TRUE(writer.addEntry("c", "c", 1));
    };
    // Measured by writing the same entries to memory, with b.bin from memory instead of a file.
    // The case that fills the disk behind the table needs this exact size.
    std::size_t packageSize = 0;
    {
        xZipWriter writer;
        addEntries(writer, "");
        MemoryOutStream out;
        ASSERT_TRUE(writer.write(out));
        packageSize = out.bytes.size();
    }
    const struct {
        const char* what;
        // Run only after the entries have been added, so that the fault strikes the write and not
        // addFile, which looks at the input as well.
        std::function<void(ThrowingPlatform&)> fault;
        xFailureKind failure;
        bool inputNamed = false;  // the failure is the input's, reported under its name
        bool prepares = false;    // the failure comes only with the replace
    } cases[] = {
        {"read-only package", [&](ThrowingPlatform& p) { p.setReadOnly(package); }, xFailureKind::ReadOnlyTarget},
        {"no temporary file", [&](ThrowingPlatform& p) { p.failOn(FakePlatform::Call::CreateFile, package); },
         xFailureKind::NoTemporaryFile},
        {"every write fails", [&](ThrowingPlatform& p) { p.failOn(FakePlatform::Call::Write, package); },
         xFailureKind::Write},
        // The data area is written first, then the package: room for one
        // package's bytes runs out while the data area is copied.
        {"disk full in the data area", [](ThrowingPlatform& p) { p.diskSpace = 1000; }, xFailureKind::Write},
        {"disk full behind the table", [&](ThrowingPlatform& p) { p.diskSpace = int64_t(packageSize); },
         xFailureKind::Write},
        {"wrong length", [&](ThrowingPlatform& p) { p.failOn(FakePlatform::Call::Size, package); },
         xFailureKind::Write},
        {"no flush", [&](ThrowingPlatform& p) { p.failOn(FakePlatform::Call::Sync, package); }, xFailureKind::Flush},
        {"no close", [&](ThrowingPlatform& p) { p.failOn(FakePlatform::Call::Close, package); }, xFailureKind::Write},
        {"no replace", [&](ThrowingPlatform& p) { p.failOn(FakePlatform::Call::Replace, package); },
         xFailureKind::Replace, false, true},
        {"input gone", [&](ThrowingPlatform& p) { p.failOn(FakePlatform::Call::OpenFile, input); },
         xFailureKind::InputUnreadable, true},
        {"allocation fails in compression", [&](ThrowingPlatform& p) { p.throwOnOpen = input; },
         xFailureKind::PackingOutOfMemory},
    };
    for (unsigned threads : {1u, 3u}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(threads) + " threads");
            // A new platform for each case, so that a fault or a disk limit does not carry over
            // into the next one.
            ThrowingPlatform platform;
            platform.putFile(package, "the old package");
            platform.putFile(input, b);
            xZipWriter writer(platform);
            writer.setThreads(threads);
            addEntries(writer, input);
            c.fault(platform);

            expectFailureKeepsOldPackage(writer, platform, package, c.failure, c.inputNamed ? input : std::string(),
                                         {"in/b.bin", "p.zpk"});
            // The first half alone leaves nothing behind either, also while
            // the caller still holds its writer (as zpk stage holds every
            // package's writer until all are placed).
            xSafeFileWriter out(package, xPathEncoding::Ansi, platform);
            // This runs the failing work again on the same writer, with the fault still set. Only
            // "no replace" gets through, because preparing stops before the old package is
            // replaced.
            EXPECT_EQ(writer.prepareFile(out), c.prepares);
            // After a successful prepare the new file may still be waiting beside the package, so
            // the folder is compared only when preparing failed.
            if (!c.prepares) {
                EXPECT_EQ(platform.filesUnder("C:\\Game"), (std::vector<std::string>{"in/b.bin", "p.zpk"}));
            }
        }
    }
}

// An entry longer than a block is compressed block by block; each comes out
// as one zlib stream that uncompress() reads, the same bytes whatever the
// number of threads and whether the entry came from memory or a file, and
// hardly larger than zlib makes each block alone at the same level: within
// 1% (the two compressors' own difference) and a few bytes per block where
// the blocks meet.
TEST(ZipWriter, EntriesCutIntoBlocksAreOneStreamOfTheSameBytesForAnyThreads) {
    const std::size_t block = kZipWriterBlockSize;
    // The sizes sit on both sides of each edge: they make 1, 1, 1, 2 and 3 blocks.
    const std::size_t sizes[] = {1, block - 1, block, block + 1, 3 * block};
    const std::size_t bytesPerBlock = 64;  // the most the joins may cost each block
    const struct {
        const char* what;
        std::function<Bytes(std::size_t)> make;
    } kinds[] = {
        {"text", [](std::size_t n) { return ziptest::sampleData(n, 7); }},
        {"random", [](std::size_t n) { return randomBytes(n, 8); }},
        {"one byte", [](std::size_t n) { return Bytes(n, 'z'); }},
        // Random bytes, but each 20000 of them again and again: deflate
        // finds the repeats within each block.
        {"random repeated",
         [](std::size_t n) {
             // The unit of 20000 bytes is shorter than deflate's window of 32768, so the previous
             // copy is still within reach. With a unit longer than the window no repeat would be
             // found.
             const Bytes unit = randomBytes(20000, 9);
             Bytes data;
             while (data.size() < n) data += unit;
             return data.substr(0, n);
         }},
        // Text and random bytes in turns, the regions straddling blocks.
        {"mixed",
         [](std::size_t n) {
             Bytes data;
             // Even turns add text and odd ones random bytes, 300000 at a time, with the turn's
             // number as seed. The last region is cut off at n.
             for (unsigned i = 0; data.size() < n; ++i)
                 data += i % 2 ? randomBytes(300000, i) : ziptest::sampleData(300000, i);
             return data.substr(0, n);
         }},
    };
    TempDir dir;
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.what);
        std::vector<Bytes> data;
        for (std::size_t size : sizes) data.push_back(kind.make(size));
        Bytes reference;
        for (unsigned threads : {1u, 2u, 3u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            xZipWriter writer;
            writer.setThreads(threads);
            // Memory entries, then the ones cut into blocks again from files.
            for (std::size_t i = 0; i < data.size(); ++i)
                ASSERT_TRUE(writer.addEntry("m" + std::to_string(i), data[i].data(), uint32_t(data[i].size())));
            for (std::size_t i = 0; i < data.size(); ++i) {
                // Only the last two sizes are longer than a block. The writer therefore holds m0
                // to m4 and then f3 and f4, an order that the comparison further down relies on.
                if (data[i].size() <= block) continue;
                const std::string path = dir.file("f" + std::to_string(i));
                ziptest::writeBytes(path, data[i]);
                ASSERT_TRUE(writer.addFile("f" + std::to_string(i), path));
            }
            MemoryOutStream out;
            ASSERT_TRUE(writer.write(out)) << int(writer.failure().what);
            if (reference.empty()) reference = out.bytes;
            // Compared inside EXPECT_TRUE, so that a mismatch does not print the whole packages.
            EXPECT_TRUE(out.bytes == reference);
        }
        // Unpacking the reference is enough, as the packages for the other thread counts were
        // compared with it byte by byte.
        const std::vector<StoredEntry> entries = storedEntries(reference);
        // Index of the first entry added from a file: 5, right behind the five from memory. It
        // moves on once for each size above a block, in the order they were added.
        std::size_t fromFile = data.size();
        for (std::size_t i = 0; i < data.size(); ++i) {
            SCOPED_TRACE(std::to_string(data[i].size()) + " bytes");
            const Bytes& stored = entries.at(i).stored;
            EXPECT_EQ(entries[i].record.size, data[i].size());
            EXPECT_TRUE(uncompressed(stored, data[i].size()) == data[i]);
            if (data[i].size() > block) {
                EXPECT_TRUE(entries.at(fromFile++).stored == stored) << "from a file";
            }
            // Rounds up: block + 1 bytes give 2 * block / block = 2, while exactly one block gives
            // (2 * block - 1) / block = 1.
            const std::size_t blocks = (data[i].size() + block - 1) / block;
            std::size_t alone = 0;
            for (std::size_t at = 0; at < data[i].size(); at += block)
                alone += singleStream(data[i].substr(at, block)).size();
            // If three blocks alone take 100000 bytes, the entry may take 100000 + 1000 + 3 * 64 =
            // 101192.
            EXPECT_LE(stored.size(), alone + alone / 100 + bytesPerBlock * blocks) << "blocks alone: " << alone;
        }
    }
}

// Random bytes amid text, at every level.
TEST(ZipWriter, EntriesCutIntoBlocksReadAtEveryLevel) {
    TempDir dir;
    // The random part lies from 600000 to 900000, so the data changes from compressible to
    // incompressible and back within one entry.
    const Bytes data = ziptest::sampleData(600000, 9) + randomBytes(300000, 9) + ziptest::sampleData(300000, 10);
    for (int level : {-1, 0, 1, 2, 5, 6, 7, 9}) {
        SCOPED_TRACE(level);
        xZipWriter writer;
        writer.setLevel(level);
        writer.setThreads(2);
        ASSERT_TRUE(writer.addEntry("a", data.data(), uint32_t(data.size())));
        const std::string path = dir.file("l.zpk");
        ASSERT_TRUE(writer.writeFile(path)) << int(writer.failure().what);
        const Bytes stored = storedEntries(ziptest::readBytes(path)).at(0).stored;
        EXPECT_TRUE(uncompressed(stored, data.size()) == data);
        // The header zlib itself writes at that level.
        EXPECT_EQ(stored.substr(0, 2), singleStream(data, level).substr(0, 2));
        xZipArchive archive;
        ASSERT_TRUE(archive.open(path));
        xSharedPtr<xInStream> stream = archive.openFile("A");
        ASSERT_TRUE(stream);
        xDataBuffer buffer;
        stream->readAll(buffer);
        EXPECT_TRUE(Bytes(reinterpret_cast<const char*>(buffer.data()), buffer.size()) == data);
    }
}

// The writer cuts a file by its length when it reads it, not by the length
// it had when it was added.
TEST(ZipWriter, FileThatChangedSinceItWasAddedIsPackedAsItIsNow) {
    const std::size_t block = kZipWriterBlockSize;
    const struct {
        // The pairs cross the block size in both directions, and two of them change the number of
        // blocks of a file that is cut before and after.
        std::size_t added, now;
    } cases[] = {{block + 1, 10}, {block + 1, block}, {10, block + 1}, {2 * block, block + 7}, {block + 7, 3 * block}};
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.added) + " -> " + std::to_string(c.now));
        const std::string path = dir.file("in.bin");
        ziptest::writeBytes(path, ziptest::sampleData(c.added, 1));
        // The other seed makes the contents differ as well, so old bytes could not pass for new
        // ones.
        const Bytes now = ziptest::sampleData(c.now, 2);
        for (unsigned threads : {1u, 2u}) {
            xZipWriter writer;
            writer.setThreads(threads);
            ASSERT_TRUE(writer.addFile("in.bin", path));
            // Has to come between addFile and write: the writer has seen the old file and must now
            // pack the new one.
            ziptest::writeBytes(path, now);
            MemoryOutStream out;
            ASSERT_TRUE(writer.write(out)) << int(writer.failure().what);
            const StoredEntry entry = storedEntries(out.bytes).at(0);
            EXPECT_EQ(entry.record.size, now.size());
            EXPECT_TRUE(uncompressed(entry.stored, now.size()) == now);
            // A writer given the new bytes from memory sets the standard. Comparing whole packages
            // also covers the sizes in the header and the table, where the old length could
            // linger.
            xZipWriter fresh;
            ASSERT_TRUE(fresh.addEntry("in.bin", now.data(), uint32_t(now.size())));
            MemoryOutStream expected;
            ASSERT_TRUE(fresh.write(expected));
            EXPECT_TRUE(out.bytes == expected.bytes) << threads << " threads";
            // Puts the old contents back, so that addFile meets the file at its old length again
            // with the next thread count.
            ziptest::writeBytes(path, ziptest::sampleData(c.added, 1));
        }
    }
}

// A file cut into blocks is opened and read on the writing thread; its
// failures are reported as those of the small files.
TEST(ZipWriter, BigInputThatCannotBeReadIsReportedUnderItsName) {
    const std::string package = "C:\\Game\\p.zpk";
    const std::string input = "C:\\Game\\in\\big.bin";
    const Bytes a = ziptest::sampleData(90000, 3);
    const struct {
        const char* what;
        std::function<void(ThrowingPlatform&)> fault;
        xFailureKind failure;
        bool inputNamed;
    } cases[] = {
        {"input gone", [&](ThrowingPlatform& p) { p.failOn(FakePlatform::Call::OpenFile, input); },
         xFailureKind::InputUnreadable, true},
        {"allocation fails", [&](ThrowingPlatform& p) { p.throwOnOpen = input; }, xFailureKind::PackingOutOfMemory,
         false},
    };
    for (unsigned threads : {1u, 3u}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(threads) + " threads");
            ThrowingPlatform platform;
            platform.putFile(package, "the old package");
            // One byte more than two blocks makes three, so the file takes the path for entries
            // cut into blocks.
            platform.putFile(input, ziptest::sampleData(2 * kZipWriterBlockSize + 1, 4));
            xZipWriter writer(platform);
            writer.setThreads(threads);
            for (int i = 0; i < 3; ++i)
                ASSERT_TRUE(writer.addEntry("a" + std::to_string(i), a.data(), uint32_t(a.size())));
            // The big file stands between small entries, so its failure must also end the packing
            // when others come before and behind it.
            ASSERT_TRUE(writer.addFile("big.bin", input));
            ASSERT_TRUE(writer.addEntry("c", "c", 1));
            c.fault(platform);

            expectFailureKeepsOldPackage(writer, platform, package, c.failure, c.inputNamed ? input : std::string(),
                                         {"in/big.bin", "p.zpk"});
        }
    }
}

}  // namespace
