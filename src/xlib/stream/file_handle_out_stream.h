#pragma once
// `xFileHandleOutStream`: writes an owned C runtime FILE opened "wb". A write
// is all or nothing: `count` when the whole block reached the file, 0 when
// any part failed or the stream is closed. flush() is false once closed.
// close() and the destructor flush and close the file.
#include <cstdio>

#include "stream/out_stream.h"

class xFileHandleOutStream : public xOutStream {
public:
    // Takes over `file`, which must be open.
    xFileHandleOutStream(std::FILE* file, const std::string& name);
    ~xFileHandleOutStream() override;

    bool isOpen() override;
    int32_t write(const void* data, uint32_t count) override;
    int32_t echo(int32_t value) override { return value; }
    bool flush() override;
    void close() override;

private:
    std::FILE* file_;
};
