#include "stream/memory_in_stream.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

// skip and seek may move the position anywhere, even off a null block.
// Positions are therefore computed as addresses, not by pointer arithmetic,
// which would be undefined outside the block. Addresses are compared only by
// their distance, never by sign: a 32-bit process that is large-address aware
// may get a block that straddles 2 GiB, where a signed address flips sign.
namespace {
std::uintptr_t address(const uint8_t* p) { return reinterpret_cast<std::uintptr_t>(p); }
const uint8_t* atAddress(std::uintptr_t a) { return reinterpret_cast<const uint8_t*>(a); }
// to - from, as a signed distance (the unsigned difference wraps).
std::intptr_t distance(const uint8_t* from, const uint8_t* to) {
    return static_cast<std::intptr_t>(address(to) - address(from));
}
}  // namespace

xMemoryInStream::xMemoryInStream() : xInStream(std::string()) {}

xMemoryInStream::~xMemoryInStream() {
    if (ownsBlock_ && begin_) std::free(const_cast<uint8_t*>(begin_));
}

void xMemoryInStream::attach(const void* data, uint32_t size, bool ownsBlock) {
    close();
    begin_ = current_ = static_cast<const uint8_t*>(data);
    // Without a block there is nothing to read: the length is 0.
    end_ = begin_ ? begin_ + size : nullptr;
    size_ = begin_ ? static_cast<int32_t>(size) : 0;
    ownsBlock_ = ownsBlock;
}

bool xMemoryInStream::isOpen() { return begin_ != nullptr; }

uint32_t xMemoryInStream::read(void* buffer, uint32_t count) {
    // A released block or a position before the start has nothing to give.
    if (!begin_ || distance(begin_, current_) < 0 || distance(current_, end_) <= 0) return 0;
    const std::uintptr_t remaining = std::uintptr_t(distance(current_, end_));
    if (count > remaining) count = static_cast<uint32_t>(remaining);
    if (count == 0) return 0;
    std::memcpy(buffer, current_, count);
    current_ += count;
    return count;
}

void xMemoryInStream::skip(int32_t offset) {
    current_ = atAddress(address(current_) + std::uintptr_t(std::intptr_t(offset)));
}

void xMemoryInStream::seek(int32_t position) {
    current_ = atAddress(address(begin_) + std::uintptr_t(std::intptr_t(position)));
}

int32_t xMemoryInStream::tell() { return static_cast<int32_t>(distance(begin_, current_)); }

bool xMemoryInStream::eof() { return distance(current_, end_) <= 0; }

void xMemoryInStream::close() {
    if (!ownsBlock_ || !begin_) return;
    std::free(const_cast<uint8_t*>(begin_));
    begin_ = nullptr;
}
