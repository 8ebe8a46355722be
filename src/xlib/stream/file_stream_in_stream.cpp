/*
 * Reads through a std::ifstream whose state flags outlast each call. Moves clear them first, since
 * seekg does nothing while the failure state is set. close() nulls the pointer only for an owned
 * stream; a borrowed one stays referenced, closed, and must outlive this object.
 */
#include "stream/file_stream_in_stream.h"

#include <cstdint>

namespace {
// -1 from the stream, or a position beyond the 32-bit data model: unknown.
int32_t toPosition(std::streamoff position) {
    return (position < 0 || position > INT32_MAX) ? -1 : static_cast<int32_t>(position);
}
}  // namespace

xFileStreamInStream::xFileStreamInStream(const std::string& name, std::ifstream* stream, bool ownsStream)
    : xInStream(name), stream_(stream), ownsStream_(ownsStream) {
    stream_->seekg(0, std::ios::end);
    size_ = toPosition(stream_->tellg());
    stream_->seekg(0, std::ios::beg);
}

xFileStreamInStream::~xFileStreamInStream() { close(); }

bool xFileStreamInStream::isOpen() { return stream_ && stream_->is_open(); }

uint32_t xFileStreamInStream::read(void* buffer, uint32_t count) {
    if (!stream_) return 0;
    stream_->read(static_cast<char*>(buffer), count);
    // With 30 bytes left, a request for 100 returns 30 and the next one 0.
    return static_cast<uint32_t>(stream_->gcount());
}

void xFileStreamInStream::skip(int32_t offset) {
    if (!stream_) return;
    stream_->clear();
    stream_->seekg(offset, std::ios::cur);
}

void xFileStreamInStream::seek(int32_t position) {
    if (!stream_) return;
    stream_->clear();
    stream_->seekg(position, std::ios::beg);
}

int32_t xFileStreamInStream::tell() {
    if (!stream_) return -1;
    // tellg gives -1 on a failed stream; clearing first yields the real position but also turns
    // eof() false again.
    stream_->clear();
    return toPosition(stream_->tellg());
}

bool xFileStreamInStream::eof() { return !stream_ || stream_->eof(); }

void xFileStreamInStream::close() {
    if (!stream_) return;
    // A failed close sets the stream's failure state, which nobody reads.
    if (stream_->is_open()) stream_->close();
    if (ownsStream_) {
        delete stream_;
        stream_ = nullptr;
    }
}
