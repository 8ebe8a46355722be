#pragma once
// Abstract byte output. The destructor of every implementation flushes and
// closes, so releasing the last handle leaves the data on disk.
#include <cstdint>
#include <string>

class xOutStream {
public:
    explicit xOutStream(const std::string& name) : name_(name) {}
    xOutStream(const xOutStream&) = delete;
    xOutStream& operator=(const xOutStream&) = delete;
    virtual ~xOutStream() = default;

    virtual bool isOpen() = 0;
    // `count` on success, 0 when not open, 0 or less when the write fails.
    virtual int32_t write(const void* data, uint32_t count) = 0;
    // No effect; returns `value`.
    virtual int32_t echo(int32_t value) = 0;
    virtual bool flush() = 0;
    virtual void close() = 0;

    const std::string& name() const { return name_; }

protected:
    std::string name_;
};
