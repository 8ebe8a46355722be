#pragma once
// Blocks of the package writer's entries, each compressed on its own with
// libdeflate, so that the blocks of an entry can be compressed on several
// threads and joined into one zlib stream (RFC 1950): the first block starts
// with the zlib header; every block but the last ends with an empty stored
// block on a byte boundary and no final-block bit, as zlib's sync flush ends
// it, so that the next block's deflate data follows it directly; the last
// block ends the deflate stream. The caller appends the adler32 of the whole
// entry. An entry of one block is a block that is both first and last.
//
// A block is compressed with no history before it: matches never reach into
// the block before. What a block gets depends on its bytes, the level and
// where it stands (first, last) alone.
#include <cstdint>
#include <mutex>
#include <vector>

struct libdeflate_compressor;

class xBlockDeflater {
public:
    // `level` is a zlib level (0 to 9, or -1 for 6).
    explicit xBlockDeflater(int level);
    ~xBlockDeflater();
    xBlockDeflater(const xBlockDeflater&) = delete;
    xBlockDeflater& operator=(const xBlockDeflater&) = delete;

    // Compresses one block into `out`; any number of threads at once. False
    // when compression fails or, for a block that is not the last (read back
    // to find where its data ends), when it does not read back as `length`
    // bytes.
    bool compress(const uint8_t* data, uint32_t length, bool first, bool last, std::vector<uint8_t>& out);

private:
    // A compressor is made on first need and kept for the next block, lent
    // to one thread at a time: making one allocates its match finder.
    libdeflate_compressor* borrow();
    void giveBack(libdeflate_compressor* compressor);

    int level_;
    std::mutex mutex_;
    std::vector<libdeflate_compressor*> idle_;
};
