#pragma once
// Abstract byte input. Positions, offsets and sizes are signed 32-bit byte
// counts. Streams live on the heap, are held by xSharedPtr and deleted through
// the virtual destructor; they are never copied.
#include <cstdint>
#include <string>

class xDataBuffer;

class xInStream {
public:
    explicit xInStream(const std::string& name) : name_(name) {}
    xInStream(const xInStream&) = delete;
    xInStream& operator=(const xInStream&) = delete;
    virtual ~xInStream() = default;

    // True while the stream has its backing resource.
    virtual bool isOpen() = 0;
    // Copies up to `count` bytes from the position; returns how many.
    virtual uint32_t read(void* buffer, uint32_t count) = 0;
    // Relative and absolute moves; no bounds check, no result.
    virtual void skip(int32_t offset) = 0;
    virtual void seek(int32_t position) = 0;
    // The position, or -1 where a file stream cannot give one.
    virtual int32_t tell() = 0;
    // Whether the end was met (the moment differs by family).
    virtual bool eof() = 0;
    // Releases the backing resource; twice is harmless.
    virtual void close() = 0;
    // The buffer that the stream reads, for streams that have one.
    virtual xDataBuffer* dataBuffer() { return nullptr; }

    const std::string& name() const { return name_; }
    // Total length in bytes, set once at construction; -1 when unknown.
    int32_t size() const { return size_; }

    // Appends everything from the position to the end to `buffer`; returns
    // the count read. Reads nothing and returns 0 when the position lies
    // outside 0..size or the size is unknown.
    uint32_t readAll(xDataBuffer& buffer);

protected:
    std::string name_;
    int32_t size_ = 0;
};
