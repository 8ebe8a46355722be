#pragma once
// One block of an entry that the package writer cuts into blocks, compressed
// on its own with libdeflate, so that the blocks of an entry can be
// compressed on several threads and joined into one zlib stream (RFC 1950):
// the first block starts with the zlib header; every block but the last ends
// with an empty stored block on a byte boundary and no final-block bit, as
// zlib's sync flush ends it, so that the next block's deflate data follows it
// directly; the last block ends the deflate stream. The caller appends the
// adler32 of the whole entry.
//
// A block is compressed with no history before it: matches never reach into
// the block before. What a block gets depends on its bytes, the level and
// where it stands (first, last) alone.
#include <cstdint>
#include <vector>

// `level` is a zlib level (0 to 9, or -1 for 6). False when compression
// fails or the block's deflate data does not read back as `length` bytes.
bool deflateBlock(const uint8_t* data, uint32_t length, int level, bool first, bool last, std::vector<uint8_t>& out);
