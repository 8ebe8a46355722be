#include "stream/file_stream_out_stream.h"

xFileStreamOutStream::xFileStreamOutStream(std::ofstream* stream, const std::string& name, bool ownsStream)
    : xOutStream(name), stream_(stream), ownsStream_(ownsStream) {}

xFileStreamOutStream::~xFileStreamOutStream() {
    close();
    if (ownsStream_) delete stream_;
}

bool xFileStreamOutStream::isOpen() { return stream_->is_open(); }

int32_t xFileStreamOutStream::write(const void* data, uint32_t count) {
    // tellp() gives -1 on a failed or closed stream, so the difference is 0
    // when nothing could be written and negative when this write failed.
    const std::streamoff before = stream_->tellp();
    stream_->write(static_cast<const char*>(data), count);
    const std::streamoff after = stream_->tellp();
    return static_cast<int32_t>(after - before);
}

bool xFileStreamOutStream::flush() {
    stream_->flush();
    return true;
}

void xFileStreamOutStream::close() {
    stream_->flush();
    // Closing a closed file buffer would mark the stream failed; skip it so
    // that a second close changes nothing.
    if (stream_->is_open()) stream_->close();
}
