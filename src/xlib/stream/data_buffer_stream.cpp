#include "stream/data_buffer_stream.h"

xDataBufferStream::xDataBufferStream(uint32_t size, const std::string& name) : buffer_(size) {
    // data() allocates the storage; null for size 0 or when it cannot be had,
    // which leaves the stream without a block and so not open.
    attach(buffer_.data(), size, false);
    name_ = name;
}

// The buffer frees the storage; the memory part releases nothing, since it
// does not own the block.
xDataBufferStream::~xDataBufferStream() = default;
