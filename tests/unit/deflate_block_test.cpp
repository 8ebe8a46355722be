// Blocks compressed one by one join into one zlib stream, wherever in its
// last byte a block's deflate data ends: the final-block bit is cleared in
// the right byte and the empty stored block behind it fits the bits left.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "archive/deflate_block.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes makeData(unsigned kind, std::size_t length, unsigned seed) {
    std::mt19937 random(seed);
    Bytes data(length);
    for (std::size_t i = 0; i < length; ++i) {
        switch (kind) {
            case 0: data[i] = uint8_t(random()); break;                    // random
            case 1: data[i] = uint8_t("abcd efgh\n"[random() % 10]); break;  // few symbols
            default: data[i] = uint8_t(i % 251 < 200 ? 'x' : random()); break;  // runs, then noise
        }
    }
    return data;
}

// The blocks of `parts` compressed and joined, with the adler32 of all of
// them: what uncompress() makes of it, or empty when it fails.
Bytes joinedAndInflated(const std::vector<Bytes>& parts, int level) {
    xBlockDeflater deflater(level);
    Bytes stream, whole, block;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (!deflater.compress(parts[i].data(), uint32_t(parts[i].size()), i == 0, i + 1 == parts.size(), block))
            return Bytes();
        stream.insert(stream.end(), block.begin(), block.end());
        whole.insert(whole.end(), parts[i].begin(), parts[i].end());
    }
    const uLong adler = adler32(adler32(0, Z_NULL, 0), whole.data(), uInt(whole.size()));
    for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(uint8_t(adler >> shift));
    Bytes out(whole.size() + 1);
    uLongf length = uLongf(out.size());
    if (uncompress(out.data(), &length, stream.data(), uLong(stream.size())) != Z_OK || length != whole.size())
        return Bytes();
    out.resize(length);
    return out == whole ? out : Bytes();
}

TEST(DeflateBlock, BlocksJoinWhereverTheirDataEnds) {
    // Lengths from one byte up, so that the blocks' deflate data ends at
    // every bit of a byte, some of them several deflate blocks long.
    for (int level : {-1, 0, 1, 6, 9}) {
        for (unsigned kind = 0; kind < 3; ++kind) {
            for (std::size_t length : {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 987, 1597, 4181,
                                       10946, 70000, 300000}) {
                SCOPED_TRACE("level " + std::to_string(level) + ", kind " + std::to_string(kind) + ", " +
                             std::to_string(length) + " bytes");
                const std::vector<Bytes> parts = {makeData(kind, length, 1), makeData(kind, length + 1, 2),
                                                  makeData((kind + 1) % 3, length, 3)};
                EXPECT_FALSE(joinedAndInflated(parts, level).empty());
            }
        }
    }
}

TEST(DeflateBlock, OneBlockIsAWholeStream) {
    const Bytes data = makeData(1, 5000, 4);
    EXPECT_FALSE(joinedAndInflated({data}, 6).empty());
}

}  // namespace
