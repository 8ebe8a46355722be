#pragma once
// `xFileHandleInStream`: reads an owned C runtime FILE opened "rb". `size` is
// measured once at construction; the position then is 0. eof() turns true
// only after a read ran into the end and is cleared by skip and seek. After
// close() reads return 0, tell() -1, eof() true, and moves do nothing.
#include <cstdio>

#include "stream/in_stream.h"

class xFileHandleInStream : public xInStream {
public:
    // Takes over `file`, which must be open.
    xFileHandleInStream(const std::string& name, std::FILE* file);
    ~xFileHandleInStream() override;

    bool isOpen() override;
    uint32_t read(void* buffer, uint32_t count) override;
    void skip(int32_t offset) override;
    void seek(int32_t position) override;
    int32_t tell() override;
    bool eof() override;
    void close() override;

private:
    std::FILE* file_;
};
