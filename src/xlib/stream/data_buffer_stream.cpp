#include "stream/data_buffer_stream.h"

xDataBufferStream::xDataBufferStream(uint32_t size, const std::string& name) : buffer_(size) {
    // The length never changes, so the storage is made to it exactly rather
    // than by the growth rule. data() is null for size 0 or when storage
    // cannot be had, which leaves the stream without a block and so not open.
    if (size) buffer_.reallocate(size);
    attach(buffer_.data(), size, false);
    name_ = name;
}

// The buffer frees the storage; the memory part releases nothing, since it
// does not own the block.
xDataBufferStream::~xDataBufferStream() = default;
