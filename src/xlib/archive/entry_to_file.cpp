/*
 * Passes each inflated piece from the archive through a sink to the file writer, in the order
 * begin, write, prepare, replace; a failed inflate ends in abandon instead.
 */
#include "archive/entry_to_file.h"

namespace {
class WriterSink : public xZipEntrySink {
public:
    WriterSink(xSafeFileWriter& writer, xApplyProgress* progress) : writer_(writer), progress_(progress) {}
    bool begin(uint32_t) override { return writer_.begin(); }
    bool write(const uint8_t* data, uint32_t size) override {
        if (!writer_.write(data, size)) return false;
        if (progress_) progress_->advance(size);
        return true;
    }

private:
    xSafeFileWriter& writer_;
    xApplyProgress* progress_;
};
}  // namespace

bool inflateEntryToPreparedFile(xZipArchive& archive, const std::string& name, xSafeFileWriter& writer,
                                xApplyProgress* progress) {
    WriterSink sink(writer, progress);
    if (archive.inflateEntry(name, sink)) return writer.prepare();
    // Also reached when the entry is refused before the sink's begin(), for example for an unknown
    // name, so the writer may not have begun.
    writer.abandon();
    return false;
}

bool inflateEntryToFile(xZipArchive& archive, const std::string& name, xSafeFileWriter& writer) {
    return inflateEntryToPreparedFile(archive, name, writer) && writer.replace();
}

bool inflateLoadedRecordToFile(const xZipArchive& archive, std::size_t index, uint64_t wholeLimit,
                               xSafeFileWriter& writer, xFailure& failure) {
    WriterSink sink(writer, nullptr);
    failure = archive.inflateLoadedRecord(index, sink, wholeLimit);
    if (!failure) return writer.prepare() && writer.replace();
    // SinkRefused only says that the writer failed, so it is cleared: a false return with an empty
    // failure sends the caller to writer.failure(), as when prepare or replace fails.
    if (failure.what == xFailureKind::SinkRefused) failure = xFailure();
    writer.abandon();
    return false;
}
