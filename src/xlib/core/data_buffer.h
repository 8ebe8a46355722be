#pragma once
// An owned, growable byte block {size, data, capacity}. The storage is made
// lazily: a buffer may have a size before it has storage, and data() and
// append() first make the capacity cover the size. Growth is to 1.5 times the
// requested size, at most 64 MiB above it. The bytes between an old and a
// grown size are not initialised.
//
// Storage comes from malloc/realloc/free. When storage cannot be had, the
// buffer stays as it was and data() / append() return null.
#include <cstdint>

class xDataBuffer {
public:
    xDataBuffer() = default;
    explicit xDataBuffer(uint32_t size) : size_(size) {}
    xDataBuffer(const xDataBuffer&) = delete;
    xDataBuffer& operator=(const xDataBuffer&) = delete;
    ~xDataBuffer();

    uint32_t size() const { return size_; }
    uint32_t capacity() const { return capacity_; }

    // Grows the storage to the growth rule's capacity when n exceeds it.
    void reserve(uint32_t n);
    // Resizes the storage to exactly n bytes, keeping min(old capacity, n).
    // Returns false, changing nothing, when the storage cannot be had.
    bool reallocate(uint32_t n);
    // The bytes, or null when the size is 0 or storage cannot be had.
    uint8_t* data();
    // Grows the size by n and copies n bytes from source when it is given;
    // returns the start of the new tail. Null, changing nothing, for n == 0,
    // for a size that would not fit in 32 bits, or when storage cannot be had.
    uint8_t* append(const void* source, uint32_t n);

    // Capacity that reserve(n) grows to.
    static uint32_t grownCapacity(uint32_t n);

private:
    uint32_t size_ = 0;
    uint8_t* data_ = nullptr;
    uint32_t capacity_ = 0;
};
