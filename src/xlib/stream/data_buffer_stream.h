#pragma once
// A memory stream over its own xDataBuffer of a fixed length. The creator
// fills the bytes through dataBuffer() before anyone reads, and must not
// resize the buffer. A stream whose storage cannot be had (or of length 0)
// reports isOpen() false.
#include "core/data_buffer.h"
#include "stream/memory_in_stream.h"

class xDataBufferStream : public xMemoryInStream {
public:
    xDataBufferStream(uint32_t size, const std::string& name);
    ~xDataBufferStream() override;

    xDataBuffer* dataBuffer() override { return &buffer_; }

private:
    xDataBuffer buffer_;
};
