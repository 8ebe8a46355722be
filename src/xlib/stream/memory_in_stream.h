#pragma once
// Reads a block of memory, owned or borrowed, through xInStream. An owned
// block must come from malloc: the stream gives it back with free.
#include "stream/in_stream.h"

class xMemoryInStream : public xInStream {
public:
    xMemoryInStream();
    ~xMemoryInStream() override;

    // Closes the current block, then reads `size` bytes at `data`.
    void attach(const void* data, uint32_t size, bool ownsBlock);

    bool isOpen() override;
    uint32_t read(void* buffer, uint32_t count) override;
    void skip(int32_t offset) override;
    void seek(int32_t position) override;
    int32_t tell() override;
    bool eof() override;
    // Gives an owned block back; a borrowed block stays open and readable.
    void close() override;

protected:
    const uint8_t* begin_ = nullptr;
    const uint8_t* current_ = nullptr;
    const uint8_t* end_ = nullptr;
    bool ownsBlock_ = true;
};
