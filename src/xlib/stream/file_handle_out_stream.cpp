/*
 * Hands blocks to a C runtime FILE whose pointer doubles as the open flag: close() nulls it, so
 * the destructor's own close() cannot free the FILE twice.
 */
#include "stream/file_handle_out_stream.h"

xFileHandleOutStream::xFileHandleOutStream(std::FILE* file, const std::string& name)
    : xOutStream(name), file_(file) {}

xFileHandleOutStream::~xFileHandleOutStream() { close(); }

bool xFileHandleOutStream::isOpen() { return file_ != nullptr; }

int32_t xFileHandleOutStream::write(const void* data, uint32_t count) {
    if (!file_ || count == 0) return 0;
    // One item of `count` bytes: a partly written block counts as nothing.
    const std::size_t items = std::fwrite(data, count, 1, file_);
    // items is 1 or 0, so a 500-byte block returns 500 or 0.
    return static_cast<int32_t>(count * items);
}

bool xFileHandleOutStream::flush() { return file_ && std::fflush(file_) == 0; }

void xFileHandleOutStream::close() {
    if (!file_) return;
    std::fclose(file_);
    file_ = nullptr;
}
