#include "archive/entry_to_file.h"

namespace {
class WriterSink : public xZipEntrySink {
public:
    explicit WriterSink(xSafeFileWriter& writer) : writer_(writer) {}
    bool begin(uint32_t) override { return writer_.begin(); }
    bool write(const uint8_t* data, uint32_t size) override { return writer_.write(data, size); }

private:
    xSafeFileWriter& writer_;
};
}  // namespace

bool inflateEntryToPreparedFile(xZipArchive& archive, const std::string& name, xSafeFileWriter& writer) {
    WriterSink sink(writer);
    if (archive.inflateEntry(name, sink)) return writer.prepare();
    writer.abandon();
    return false;
}

bool inflateEntryToFile(xZipArchive& archive, const std::string& name, xSafeFileWriter& writer) {
    return inflateEntryToPreparedFile(archive, name, writer) && writer.replace();
}
