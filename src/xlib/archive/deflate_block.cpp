#include "archive/deflate_block.h"

#include <libdeflate.h>
#include <zlib.h>

#include <cstddef>
#include <cstring>
#include <memory>

namespace {

// Inflated bytes are only counted; they go here a piece at a time.
constexpr std::size_t kScratchSize = 1u << 16;

// The two bytes deflate() puts in front of a zlib stream at `level` with a
// 32 KiB window and no dictionary (RFC 1950): CMF, then FLG with the level's
// class and the check bits that make the pair a multiple of 31.
void putZlibHeader(int level, uint8_t* out) {
    const unsigned levelClass = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    unsigned header = (0x78u << 8) | (levelClass << 6);
    header += 31 - header % 31;
    out[0] = uint8_t(header >> 8);
    out[1] = uint8_t(header);
}

// Turns the complete raw deflate stream at out[begin, end) into one that
// goes on: walks it block by block with inflate, clears the final-block bit
// of its last block, and puts an empty stored block behind that block's end
// so that the data ends on a byte boundary. The stream must inflate to
// exactly `length` bytes and fill the range to its last byte.
bool continueAfter(std::vector<uint8_t>& out, std::size_t begin, uint32_t length) {
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    struct End {
        z_stream& z;
        ~End() { inflateEnd(&z); }
    } end{z};
    std::unique_ptr<uint8_t[]> scratch(new uint8_t[kScratchSize]);
    z.next_in = out.data() + begin;
    z.avail_in = uInt(out.size() - begin);
    // Where the header of the block being inflated begins: its first bit is
    // the final-block bit.
    std::size_t headerByte = begin;
    uint8_t headerBit = 1;
    // Bits of the last byte read that follow the end-of-block code most
    // recently reached.
    unsigned unusedBits = 0;
    uint64_t inflated = 0;
    for (;;) {
        z.next_out = scratch.get();
        z.avail_out = uInt(kScratchSize);
        const int result = inflate(&z, Z_BLOCK);
        inflated += kScratchSize - z.avail_out;
        if (result == Z_STREAM_END) break;
        if (result != Z_OK) return false;
        // Z_BLOCK stops right behind each block's end-of-block code, the
        // final block's too (64); the next header begins at the first bit
        // not used yet.
        if (z.data_type & 128) {
            unusedBits = unsigned(z.data_type & 7);
            if (z.data_type & 64) continue;
            const std::size_t next = std::size_t(z.next_in - out.data());
            if (unusedBits == 0) {
                headerByte = next;
                headerBit = 1;
            } else {
                headerByte = next - 1;
                headerBit = uint8_t(1u << (8 - unusedBits));
            }
        }
    }
    if (inflated != length || z.avail_in != 0) return false;
    out[headerByte] &= uint8_t(~headerBit);
    // The empty stored block: three header bits of zero (not final, stored),
    // zeros to the byte's end, then its length 0 and the length's complement.
    out.back() &= uint8_t(0xFFu >> unusedBits);
    if (unusedBits < 3) out.push_back(0);
    for (uint8_t byte : {0x00, 0x00, 0xFF, 0xFF}) out.push_back(byte);
    return true;
}

}  // namespace

xBlockDeflater::xBlockDeflater(int level) : level_(level < 0 ? 6 : level) {}

xBlockDeflater::~xBlockDeflater() {
    for (libdeflate_compressor* compressor : idle_) libdeflate_free_compressor(compressor);
}

libdeflate_compressor* xBlockDeflater::borrow() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!idle_.empty()) {
            libdeflate_compressor* compressor = idle_.back();
            idle_.pop_back();
            return compressor;
        }
    }
    return libdeflate_alloc_compressor(level_);
}

void xBlockDeflater::giveBack(libdeflate_compressor* compressor) {
    std::lock_guard<std::mutex> lock(mutex_);
    try {
        idle_.push_back(compressor);
    } catch (...) {
        libdeflate_free_compressor(compressor);
    }
}

bool xBlockDeflater::compress(const uint8_t* data, uint32_t length, bool first, bool last, std::vector<uint8_t>& out) {
    libdeflate_compressor* compressor = borrow();
    if (!compressor) return false;
    struct GiveBack {
        xBlockDeflater& owner;
        libdeflate_compressor* compressor;
        ~GiveBack() { owner.giveBack(compressor); }
    } giveBack{*this, compressor};
    const std::size_t header = first ? 2 : 0;
    out.resize(header + libdeflate_deflate_compress_bound(compressor, length));
    if (first) putZlibHeader(level_, out.data());
    const std::size_t produced =
        libdeflate_deflate_compress(compressor, data, length, out.data() + header, out.size() - header);
    if (produced == 0) return false;
    out.resize(header + produced);
    return last || continueAfter(out, header, length);
}
