/*
 * Checks a growable byte buffer with 32-bit sizes: how much it allocates for a request, when it
 * allocates, and what its pointers and sizes are after each append. Size and capacity are separate
 * throughout, and the capacities expected in the later tests follow from the growth rule in the
 * first.
 */
#include "core/data_buffer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Half the request is added on top, but at most 67108864 bytes: 100 gives 150, and from 134217728
// on the addition stays the same. A sum beyond 32 bits stops at 4294967295 instead of wrapping.
TEST(XDataBuffer, GrowthRule) {
    const struct {
        uint32_t requested, expected;
    } cases[] = {
        {100, 150},
        {160, 240},
        {1000, 1500},
        {134217728u, 201326592u},
        {209715200u, 276824064u},
        {4000000000u, 4067108864u},
        {4294967295u, 4294967295u},
    };
    for (const auto& c : cases) EXPECT_EQ(xDataBuffer::grownCapacity(c.requested), c.expected);
}

TEST(XDataBuffer, AppendOfZeroChangesNothing) {
    xDataBuffer buffer;
    const char source[4] = {1, 2, 3, 4};
    EXPECT_EQ(buffer.append(source, 0), nullptr);
    EXPECT_EQ(buffer.size(), 0u);
    EXPECT_EQ(buffer.capacity(), 0u);
}

// A null source still adds to the size and returns the start of the new bytes for the caller to
// fill.
TEST(XDataBuffer, AppendWithoutSourceReservesTail) {
    xDataBuffer buffer;
    uint8_t* tail = buffer.append(nullptr, 10);
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(buffer.size(), 10u);
    EXPECT_EQ(buffer.capacity(), 15u);
    EXPECT_EQ(tail, buffer.data());
}

TEST(XDataBuffer, DataOfEmptyBufferIsNullEvenWithStorage) {
    xDataBuffer buffer;
    buffer.reserve(64);
    EXPECT_EQ(buffer.capacity(), 96u);
    EXPECT_EQ(buffer.data(), nullptr);
}

// The constructor only records the size; the first data() call allocates, and later calls return
// the same storage.
TEST(XDataBuffer, SizedBufferAllocatesLazily) {
    xDataBuffer buffer(1000);
    EXPECT_EQ(buffer.capacity(), 0u);
    EXPECT_NE(buffer.data(), nullptr);
    EXPECT_EQ(buffer.capacity(), 1500u);
    uint8_t* again = buffer.data();
    EXPECT_EQ(again, buffer.data());
    EXPECT_EQ(buffer.capacity(), 1500u);
}

TEST(XDataBuffer, AppendsKeepEarlierBytesAcrossGrowth) {
    xDataBuffer buffer;
    uint8_t first[100], second[60];
    for (int i = 0; i < 100; ++i) first[i] = uint8_t(i);
    for (int i = 0; i < 60; ++i) second[i] = uint8_t(200 + i);
    buffer.append(first, 100);
    EXPECT_EQ(buffer.capacity(), 150u);
    uint8_t* tail = buffer.append(second, 60);
    // The capacity comes from the 160 bytes now needed, not from the old capacity: 160 + 80 = 240,
    // where 150 would give 225.
    EXPECT_EQ(buffer.capacity(), 240u);
    EXPECT_EQ(tail, buffer.data() + 100);
    EXPECT_EQ(std::memcmp(buffer.data(), first, 100), 0);
    EXPECT_EQ(std::memcmp(buffer.data() + 100, second, 60), 0);
}

// 3 + 4294967295 would wrap to 2 in 32 bits and look as if it fitted. The refusal leaves size and
// contents untouched.
TEST(XDataBuffer, AppendBeyond32BitsIsRefused) {
    xDataBuffer buffer;
    ASSERT_NE(buffer.append("abc", 3), nullptr);
    EXPECT_EQ(buffer.append(nullptr, 4294967295u), nullptr);
    EXPECT_EQ(buffer.size(), 3u);
    EXPECT_EQ(std::memcmp(buffer.data(), "abc", 3), 0);
}

}  // namespace
