#pragma once
// `xFileStreamInStream`: reads a standard input file stream (binary). `size`
// is measured once at construction (-1 when the stream is failed); the
// position then is 0. A read that runs into the end sets the stream's
// end-of-file and failure states, and every further read returns 0 until
// skip, seek or tell clears them. close() deletes an owned stream object at
// once; afterwards reads return 0, tell() -1, eof() true, moves do nothing.
#include <fstream>

#include "stream/in_stream.h"

class xFileStreamInStream : public xInStream {
public:
    // With `ownsStream`, close() and the destructor delete `stream`.
    xFileStreamInStream(const std::string& name, std::ifstream* stream, bool ownsStream);
    ~xFileStreamInStream() override;

    bool isOpen() override;
    uint32_t read(void* buffer, uint32_t count) override;
    void skip(int32_t offset) override;
    void seek(int32_t position) override;
    int32_t tell() override;
    bool eof() override;
    void close() override;

private:
    std::ifstream* stream_;
    bool ownsStream_;
};
