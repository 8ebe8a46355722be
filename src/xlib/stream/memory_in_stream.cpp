#include "stream/memory_in_stream.h"

#include <cstdlib>
#include <cstring>

// skip and seek may move the position anywhere, even off a null block.
// Positions are therefore computed as addresses, not by pointer arithmetic,
// which would be undefined outside the block.
namespace {
std::intptr_t address(const uint8_t* p) { return reinterpret_cast<std::intptr_t>(p); }
const uint8_t* atAddress(std::intptr_t a) { return reinterpret_cast<const uint8_t*>(a); }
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
    if (!begin_ || address(current_) < address(begin_) || address(current_) >= address(end_)) return 0;
    const std::uintptr_t remaining = std::uintptr_t(address(end_) - address(current_));
    if (count > remaining) count = static_cast<uint32_t>(remaining);
    if (count == 0) return 0;
    std::memcpy(buffer, current_, count);
    current_ += count;
    return count;
}

void xMemoryInStream::skip(int32_t offset) { current_ = atAddress(address(current_) + offset); }

void xMemoryInStream::seek(int32_t position) { current_ = atAddress(address(begin_) + position); }

int32_t xMemoryInStream::tell() { return static_cast<int32_t>(address(current_) - address(begin_)); }

bool xMemoryInStream::eof() { return address(current_) >= address(end_); }

void xMemoryInStream::close() {
    if (!ownsBlock_ || !begin_) return;
    std::free(const_cast<uint8_t*>(begin_));
    begin_ = nullptr;
}
