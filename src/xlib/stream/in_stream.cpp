#include "stream/in_stream.h"

#include "core/data_buffer.h"

uint32_t xInStream::readAll(xDataBuffer& buffer) {
    if (size_ < 0) return 0;
    const int32_t position = tell();
    // A position past the end (or before the start) after a skip or seek has
    // nothing to deliver; reading there would only grow the buffer.
    if (position < 0 || position > size_) return 0;
    const uint32_t remaining = static_cast<uint32_t>(size_ - position);
    uint8_t* tail = buffer.append(nullptr, remaining);
    if (!tail) return 0;
    // The buffer keeps the full extension even when read delivers less.
    return read(tail, remaining);
}
