// The package reader over arbitrary package files. Every entry that loads is
// opened and read whole; an entry that opens must deliver exactly its size.
//
// The first input byte picks how the rest is used: even, as the package file
// itself; odd, as a header, a plain record table and a data area, so that
// the records (hidden behind zlib in a real file) are fuzzed directly: the
// table is compressed and the sizes that would fail the header check are
// made to match.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/zip_archive.h"
#include "core/data_buffer.h"
#include "os/platform.h"
#include "zip_test_package.h"

namespace {

// The package file of this run, removed when the fuzzer exits.
struct PackageFile {
    std::string path =
        (std::filesystem::temp_directory_path() / ("zip_archive_fuzz." + std::to_string(defaultPlatform().currentProcessId())))
            .string();
    ~PackageFile() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

std::string packageFile() {
    static const PackageFile file;
    return file.path;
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
    if (size == 0 || size > (1u << 20)) return 0;
    const std::string bytes = (data[0] & 1) ? withPlainTable(data + 1, size - 1)
                                            : std::string(reinterpret_cast<const char*>(data + 1), size - 1);
    {
        std::ofstream out(packageFile(), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    xZipArchive archive;
    archive.open(packageFile());
    for (const xFileDir& child : archive.getChildren()) {
        const xZipEntryInfo* info = archive.findEntryInfo(child.name());
        if (!info) std::abort();
        xSharedPtr<xInStream> stream = archive.openFile(child.name());
        if (!stream) continue;
        xDataBuffer buffer;
        if (stream->readAll(buffer) != info->size || buffer.size() != info->size) std::abort();
    }
    return 0;
}
