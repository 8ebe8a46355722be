#include "stream/file_handle_in_stream.h"

#include <cstdint>

namespace {
// The end and the position are taken with the runtime's 64-bit calls: the
// plain ones give a `long`, 32 bits on Windows, so a file of 4 GiB + 100
// bytes would measure 100. Moves within the 32-bit data model keep the
// plain call, which also clears the end-of-file state on every runtime.
int seekToEnd(std::FILE* file) {
#ifdef _WIN32
    return _fseeki64(file, 0, SEEK_END);
#else
    return fseeko(file, 0, SEEK_END);
#endif
}

int64_t positionOf(std::FILE* file) {
#ifdef _WIN32
    return _ftelli64(file);
#else
    return int64_t(ftello(file));
#endif
}

// Positions beyond the 32-bit data model count as unknown.
int32_t toPosition(int64_t position) {
    return (position < 0 || position > INT32_MAX) ? -1 : static_cast<int32_t>(position);
}
}  // namespace

xFileHandleInStream::xFileHandleInStream(const std::string& name, std::FILE* file)
    : xInStream(name), file_(file) {
    size_ = seekToEnd(file_) == 0 ? toPosition(positionOf(file_)) : -1;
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

int32_t xFileHandleInStream::tell() { return file_ ? toPosition(positionOf(file_)) : -1; }

bool xFileHandleInStream::eof() { return !file_ || std::feof(file_) != 0; }

void xFileHandleInStream::close() {
    if (!file_) return;
    std::fclose(file_);
    file_ = nullptr;
}
