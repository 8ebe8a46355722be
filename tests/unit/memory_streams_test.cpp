#include "stream/data_buffer_stream.h"
#include "stream/memory_in_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/data_buffer.h"

namespace {

const uint8_t kTen[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

// A stream reading kTen without owning it.
struct BorrowedTen : xMemoryInStream {
    BorrowedTen() { attach(kTen, sizeof kTen, false); }
};

std::vector<uint8_t> bytesOf(xDataBuffer& buffer) {
    const uint8_t* data = buffer.data();
    return data ? std::vector<uint8_t>(data, data + buffer.size()) : std::vector<uint8_t>();
}

TEST(XMemoryInStream, ReadsMovesAndReportsTheEnd) {
    BorrowedTen stream;
    ASSERT_TRUE(stream.isOpen());
    EXPECT_EQ(stream.size(), 10);
    EXPECT_EQ(stream.dataBuffer(), nullptr);

    uint8_t buffer[100];
    std::memset(buffer, 0xAA, sizeof buffer);
    EXPECT_EQ(stream.read(buffer, 0), 0u);
    EXPECT_EQ(stream.tell(), 0);
    EXPECT_EQ(buffer[0], 0xAA);

    EXPECT_EQ(stream.read(buffer, 4), 4u);
    EXPECT_EQ(stream.tell(), 4);
    EXPECT_FALSE(stream.eof());
    EXPECT_EQ(stream.read(buffer, 100), 6u);
    EXPECT_EQ(0, std::memcmp(buffer, kTen + 4, 6));
    EXPECT_EQ(buffer[6], 0xAA);
    // The end shows as soon as the position reaches it.
    EXPECT_TRUE(stream.eof());
    EXPECT_EQ(stream.read(buffer, 1), 0u);

    stream.skip(-3);
    EXPECT_EQ(stream.tell(), 7);
    EXPECT_FALSE(stream.eof());
    EXPECT_EQ(stream.read(buffer, 3), 3u);
    EXPECT_EQ(0, std::memcmp(buffer, kTen + 7, 3));

    stream.seek(0);
    EXPECT_FALSE(stream.eof());
    stream.seek(15);
    EXPECT_TRUE(stream.eof());
    EXPECT_EQ(stream.tell(), 15);
    EXPECT_EQ(stream.read(buffer, 10), 0u);

    // Before the start there is nothing to read either.
    stream.seek(-4);
    EXPECT_EQ(stream.tell(), -4);
    EXPECT_EQ(stream.read(buffer, 10), 0u);
}

TEST(XMemoryInStream, BorrowedBlockSurvivesClose) {
    BorrowedTen stream;
    uint8_t buffer[4];
    stream.read(buffer, 2);
    stream.close();
    stream.close();
    EXPECT_TRUE(stream.isOpen());
    EXPECT_EQ(stream.read(buffer, 4), 4u);
    EXPECT_EQ(0, std::memcmp(buffer, kTen + 2, 4));
}

// A large-address-aware 32-bit process can be given a block that straddles
// 2 GiB, where an address taken as a signed number flips sign. The block
// below straddles that point for the pointer size at hand; nothing is read
// from it, only positions are asked.
TEST(XMemoryInStream, BlockAcrossTheSignOfAnAddress) {
    struct Straddling : xMemoryInStream {
        Straddling() {
            attach(reinterpret_cast<const void*>(std::uintptr_t(INTPTR_MAX) - 7), 16, false);
        }
    } stream;
    EXPECT_FALSE(stream.eof());
    EXPECT_EQ(stream.tell(), 0);
    stream.seek(12);
    EXPECT_EQ(stream.tell(), 12);
    EXPECT_FALSE(stream.eof());
    stream.skip(4);
    EXPECT_EQ(stream.tell(), 16);
    EXPECT_TRUE(stream.eof());
    uint8_t byte;
    EXPECT_EQ(stream.read(&byte, 1), 0u);
    stream.skip(-20);
    EXPECT_EQ(stream.tell(), -4);
    EXPECT_FALSE(stream.eof());
    EXPECT_EQ(stream.read(&byte, 1), 0u);
}

TEST(XMemoryInStream, OwnedBlocksAreGivenBack) {
    // The leak and double-free checks of the sanitizer builds watch these.
    xMemoryInStream stream;
    EXPECT_FALSE(stream.isOpen());
    EXPECT_TRUE(stream.eof());
    EXPECT_EQ(stream.size(), 0);

    void* first = std::malloc(8);
    std::memset(first, 1, 8);
    stream.attach(first, 8, true);
    EXPECT_TRUE(stream.isOpen());
    EXPECT_EQ(stream.size(), 8);

    // Attaching again releases the owned block first.
    void* second = std::malloc(3);
    std::memcpy(second, "abc", 3);
    stream.attach(second, 3, true);
    EXPECT_EQ(stream.size(), 3);
    char text[3];
    EXPECT_EQ(stream.read(text, 3), 3u);
    EXPECT_EQ(0, std::memcmp(text, "abc", 3));

    stream.close();
    EXPECT_FALSE(stream.isOpen());
    EXPECT_EQ(stream.read(text, 3), 0u);
    stream.close();
    EXPECT_FALSE(stream.isOpen());

    // An owned block still held at destruction is released there.
    xMemoryInStream other;
    other.attach(std::malloc(5), 5, true);
}

TEST(XDataBufferStream, HoldsItsOwnBytes) {
    xDataBufferStream stream(10, "entry.bin");
    ASSERT_TRUE(stream.isOpen());
    EXPECT_EQ(stream.name(), "entry.bin");
    EXPECT_EQ(stream.size(), 10);
    EXPECT_EQ(stream.tell(), 0);
    xDataBuffer* buffer = stream.dataBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->size(), 10u);
    std::memcpy(buffer->data(), kTen, 10);

    uint8_t bytes[10];
    EXPECT_EQ(stream.read(bytes, 4), 4u);
    // The stream does not own its block: close changes nothing.
    stream.close();
    stream.close();
    EXPECT_TRUE(stream.isOpen());
    EXPECT_EQ(stream.tell(), 4);
    EXPECT_EQ(stream.read(bytes, 10), 6u);
    EXPECT_EQ(0, std::memcmp(bytes, kTen + 4, 6));
}

TEST(XDataBufferStream, EmptyHasNoBlock) {
    xDataBufferStream stream(0, "empty");
    EXPECT_FALSE(stream.isOpen());
    EXPECT_TRUE(stream.eof());
    EXPECT_EQ(stream.size(), 0);
    EXPECT_EQ(stream.tell(), 0);
    uint8_t byte = 0;
    EXPECT_EQ(stream.read(&byte, 1), 0u);
    xDataBuffer all;
    EXPECT_EQ(stream.readAll(all), 0u);
    EXPECT_EQ(all.size(), 0u);
    ASSERT_NE(stream.dataBuffer(), nullptr);
    EXPECT_EQ(stream.dataBuffer()->size(), 0u);
}

TEST(XInStreamReadAll, AppendsTheRestFromThePosition) {
    const struct {
        int32_t position;
        uint32_t expected;  // bytes delivered: the last `expected` of kTen
    } cases[] = {
        {0, 10}, {3, 7}, {9, 1},
        {10, 0},  // at the end
        {14, 0},  // past the end
        {-2, 0},  // before the start
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        BorrowedTen stream;
        stream.seek(c.position);
        xDataBuffer buffer;
        buffer.append("xy", 2);
        EXPECT_EQ(stream.readAll(buffer), c.expected);
        std::vector<uint8_t> want = {'x', 'y'};
        want.insert(want.end(), kTen + 10 - c.expected, kTen + 10);
        EXPECT_EQ(bytesOf(buffer), want);
    }
}

}  // namespace
