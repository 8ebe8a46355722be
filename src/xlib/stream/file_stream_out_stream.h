#pragma once
// `xFileStreamOutStream`: writes a standard output file stream (binary).
// write() returns the write position after minus before: `count` on success,
// 0 when the stream was failed or closed already, negative when this write
// failed. flush() returns true in every case. close() flushes and closes the
// file but keeps the stream object; the destructor flushes, closes and
// deletes an owned stream object.
#include <fstream>

#include "stream/out_stream.h"

class xFileStreamOutStream : public xOutStream {
public:
    // `stream` must not be null. With `ownsStream`, the destructor deletes it.
    xFileStreamOutStream(std::ofstream* stream, const std::string& name, bool ownsStream);
    ~xFileStreamOutStream() override;

    bool isOpen() override;
    int32_t write(const void* data, uint32_t count) override;
    int32_t echo(int32_t value) override { return value; }
    bool flush() override;
    void close() override;

private:
    std::ofstream* stream_;
    bool ownsStream_;
};
