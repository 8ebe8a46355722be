#include "stream/file_handle_in_stream.h"

#include <cstdint>

namespace {
// Positions beyond the 32-bit data model count as unknown.
int32_t toPosition(long position) {
    return (position < 0 || position > INT32_MAX) ? -1 : static_cast<int32_t>(position);
}
}  // namespace

xFileHandleInStream::xFileHandleInStream(const std::string& name, std::FILE* file)
    : xInStream(name), file_(file) {
    std::fseek(file_, 0, SEEK_END);
    size_ = toPosition(std::ftell(file_));
    std::fseek(file_, 0, SEEK_SET);
}

xFileHandleInStream::~xFileHandleInStream() { close(); }

bool xFileHandleInStream::isOpen() { return file_ != nullptr; }

uint32_t xFileHandleInStream::read(void* buffer, uint32_t count) {
    if (!file_ || count == 0) return 0;
    return static_cast<uint32_t>(std::fread(buffer, 1, count, file_));
}

void xFileHandleInStream::skip(int32_t offset) {
    if (file_) std::fseek(file_, offset, SEEK_CUR);
}

void xFileHandleInStream::seek(int32_t position) {
    if (file_) std::fseek(file_, position, SEEK_SET);
}

int32_t xFileHandleInStream::tell() { return file_ ? toPosition(std::ftell(file_)) : -1; }

bool xFileHandleInStream::eof() { return !file_ || std::feof(file_) != 0; }

void xFileHandleInStream::close() {
    if (!file_) return;
    std::fclose(file_);
    file_ = nullptr;
}
