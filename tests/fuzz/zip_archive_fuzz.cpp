// The package reader over arbitrary package files, held in memory. Every
// entry that loads and claims no more than kMaxEntryOpened bytes is opened
// and read whole; an entry that opens must deliver exactly its size. Each is
// inflated in pieces too, which must end the same: the same bytes, or the
// same reason and text. Both are read inflated whole (the reader's default
// bound) and then with zlib's inflate alone (no bound): what zlib reads, the
// whole inflate reads the same, and where the whole inflate fails, it fails
// as zlib does (whole_inflate.h tells the streams only it takes).
//
// The package is read a second time from its bytes handed over
// (openFromBytes), which must load and read every entry the same. Where the
// reader renders a text from a refusal's failure (lastFailure), that text
// must be getLastError()'s, and quote the failure's path if it has one: the
// package path.
//
// The first input byte picks how the rest is used: even, as the package file
// itself; odd, as a header, a plain record table and a data area, so that
// the records (hidden behind zlib in a real file) are fuzzed directly: the
// table is compressed and the sizes that would fail the header check are
// made to match.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/zip_archive.h"
#include "core/data_buffer.h"
#include "fake_platform.h"
#include "zip_test_package.h"

namespace {

// Inputs beyond this add nothing the reader checks: a header, a table of
// hundreds of records and their data fit well within it.
constexpr std::size_t kMaxInput = 64 * 1024;
// Entries claiming more than this are refused or inflated by the same code
// as smaller ones; inflating megabytes per input only slows the search.
constexpr uint32_t kMaxEntryOpened = 256 * 1024;

const char kPackagePath[] = "C:\\Game\\bin\\a.zpk";

// The package file of this run, read from memory: no disk between inputs.
class MemoryPackage : public testsupport::FakePlatform {
public:
    std::string bytes;

    std::FILE* openFile(const std::string& path, const char* mode, xPathEncoding) override {
        if (path != kPackagePath || std::strcmp(mode, "rb") != 0) return nullptr;
        // A memory stream of no bytes is refused on some C libraries.
        return bytes.empty() ? std::fopen("/dev/null", "rb") : fmemopen(bytes.data(), bytes.size(), "rb");
    }
};

MemoryPackage& package() {
    static MemoryPackage platform;
    return platform;
}

struct StringSink : xZipEntrySink {
    std::string bytes;
    bool begin(uint32_t) override { return true; }
    bool write(const uint8_t* data, uint32_t size) override {
        bytes.append(reinterpret_cast<const char*>(data), size);
        return true;
    }
};

struct Reading {
    bool ok = false;
    xFailureKind failure = xFailureKind::None;
    std::string text;
    std::string said;  // the text rendered from the opening's own failure
    std::string bytes;
};

void checkFailure(const xZipArchive& archive) {
    const xFailure& failure = archive.lastFailure();
    const std::string text = zipFailureText(failure);
    if (!text.empty() && text != archive.getLastError()) std::abort();
    if (!failure.path.empty() && (failure.path != kPackagePath || text.find(failure.path) == std::string::npos))
        std::abort();
}

// The entry opened whole, then inflated in pieces: both must end the same.
Reading readEntry(xZipArchive& archive, const std::string& name, uint32_t size) {
    Reading reading;
    xSharedPtr<xInStream> stream = archive.openFile(name);
    reading.ok = bool(stream);
    reading.failure = archive.lastFailure().what;
    reading.text = archive.getLastError();
    checkFailure(archive);
    reading.said = zipFailureText(archive.lastFailure());
    if (stream) {
        xDataBuffer buffer;
        if (stream->readAll(buffer) != size || buffer.size() != size) std::abort();
        reading.bytes.assign(reinterpret_cast<const char*>(buffer.data()), buffer.size());
    }
    StringSink sink;
    if (archive.inflateEntry(name, sink) != reading.ok) std::abort();
    if (archive.lastFailure().what != reading.failure || archive.getLastError() != reading.text) std::abort();
    if (reading.ok && sink.bytes != reading.bytes) std::abort();
    return reading;
}

std::string withPlainTable(const uint8_t* data, std::size_t size) {
    xZipHeader header;
    if (size < sizeof header) return std::string(reinterpret_cast<const char*>(data), size);
    std::memcpy(&header, data, sizeof header);
    const std::string rest(reinterpret_cast<const char*>(data + sizeof header), size - sizeof header);
    const std::size_t tableSize =
        std::min<std::size_t>(std::size_t(header.recordCount) * kZipRecordSize, rest.size() - rest.size() % kZipRecordSize);
    header.recordCount = uint16_t(tableSize / kZipRecordSize);
    const std::string stored = ziptest::compressBytes(rest.substr(0, tableSize));
    const std::string area = rest.substr(tableSize);
    ziptest::fitHeader(header, tableSize, stored.size(), area.size());
    return ziptest::packageBytes(header, stored, area);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0 || size > kMaxInput) return 0;
    MemoryPackage& platform = package();
    platform.bytes = (data[0] & 1) ? withPlainTable(data + 1, size - 1)
                                   : std::string(reinterpret_cast<const char*>(data + 1), size - 1);
    xZipArchive archive(platform), fromBytes(platform);
    archive.open(kPackagePath);
    fromBytes.openFromBytes(kPackagePath, std::vector<uint8_t>(platform.bytes.begin(), platform.bytes.end()));
    if (fromBytes.getChildren().size() != archive.getChildren().size() ||
        fromBytes.lastFailure().what != archive.lastFailure().what ||
        fromBytes.getLastError() != archive.getLastError())
        std::abort();
    checkFailure(archive);
    for (const xFileDir& child : archive.getChildren()) {
        const xZipEntryInfo* info = archive.findEntryInfo(child.name());
        if (!info) std::abort();
        if (info->size > kMaxEntryOpened) continue;
        Reading readings[2];
        for (Reading& reading : readings) {
            archive.inflateWholeUpTo(&reading == readings ? xZipArchive::kDefaultWholeLimit : 0);
            reading = readEntry(archive, child.name(), info->size);
        }
        const Reading &whole = readings[0], &zlibAlone = readings[1];
        const Reading held = readEntry(fromBytes, child.name(), info->size);
        if (held.ok != whole.ok || held.failure != whole.failure || held.said != whole.said || held.bytes != whole.bytes)
            std::abort();
        if (zlibAlone.ok ? !whole.ok || whole.bytes != zlibAlone.bytes
                         : !whole.ok && (whole.failure != zlibAlone.failure || whole.text != zlibAlone.text))
            std::abort();
    }
    return 0;
}
