/*
 * Keeps size_ and capacity_ apart: reserve() reports no failure, so data() and append() compare
 * the two afterwards to learn whether storage was had.
 */
#include "core/data_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {
constexpr uint64_t kMaxExtraRoom = 64ull * 1024 * 1024;
}

xDataBuffer::~xDataBuffer() {
    std::free(data_);
    data_ = nullptr;
    capacity_ = 0;
}

uint32_t xDataBuffer::grownCapacity(uint32_t n) {
    // Worked out in 64 bits so that nothing wraps: 1000 gives 1500, 200 MiB gives 264 MiB, and
    // 4250000000 is held at 4294967295.
    const uint64_t grown = uint64_t(n) + n / 2;
    const uint64_t limit = uint64_t(n) + kMaxExtraRoom;
    return static_cast<uint32_t>(std::min<uint64_t>({grown, limit, UINT32_MAX}));
}

void xDataBuffer::reserve(uint32_t n) {
    if (n > capacity_) reallocate(grownCapacity(n));
}

bool xDataBuffer::reallocate(uint32_t n) {
    // Asks for at least one byte, since realloc with 0 may free the block and return null.
    void* grown = std::realloc(data_, n == 0 ? 1 : n);
    if (!grown) return false;
    data_ = static_cast<uint8_t*>(grown);
    capacity_ = n;
    return true;
}

uint8_t* xDataBuffer::data() {
    reserve(size_);
    if (size_ == 0 || capacity_ < size_) return nullptr;
    return data_;
}

uint8_t* xDataBuffer::append(const void* source, uint32_t n) {
    if (n == 0) return nullptr;
    const uint64_t newSize = uint64_t(size_) + n;
    if (newSize > UINT32_MAX) return nullptr;
    reserve(static_cast<uint32_t>(newSize));
    if (capacity_ < newSize) return nullptr;
    const uint32_t oldSize = size_;
    size_ = static_cast<uint32_t>(newSize);
    uint8_t* tail = data_ + oldSize;
    // The source must lie outside this buffer, as reserve() may have moved the storage.
    if (source) std::memcpy(tail, source, n);
    return tail;
}
