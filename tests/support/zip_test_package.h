#pragma once
// Test support for the package tests: a temporary folder, file bytes, and
// packages built by hand from the on-disk layout, so that every field can be
// set to what a broken or hostile package might hold.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "archive/zip_format.h"
#include "temp_dir.h"

namespace ziptest {

using Bytes = std::string;

using testsupport::TempDir;

inline void writeBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline Bytes readBytes(const std::string& path) { return testsupport::contentOf(path); }

inline Bytes compressBytes(const Bytes& data, int level = Z_DEFAULT_COMPRESSION) {
    uLongf length = compressBound(uLong(data.size()));
    Bytes out(length, '\0');
    compress2(reinterpret_cast<Bytef*>(&out[0]), &length, reinterpret_cast<const Bytef*>(data.data()),
              uLong(data.size()), level);
    out.resize(length);
    return out;
}

// Bytes that compress somewhat: text with a varying number in it.
inline Bytes sampleData(std::size_t length, unsigned seed) {
    Bytes data;
    std::mt19937 random(seed);
    while (data.size() < length) data += "line " + std::to_string(random() % 1000) + " of sample data\n";
    data.resize(length);
    return data;
}

struct HandEntry {
    // Record fields left at -1 take their real values.
    HandEntry(Bytes name, Bytes data, Bytes stored = Bytes(), uint16_t extra1 = 0, uint16_t extra2 = 0,
              int64_t offset = -1, int64_t storedSize = -1, int64_t size = -1)
        : name(std::move(name)), data(std::move(data)), stored(std::move(stored)), extra1(extra1),
          extra2(extra2), offset(offset), storedSize(storedSize), size(size) {}

    Bytes name;    // copied into the 128-byte field as it is (cut at 128)
    Bytes data;    // inflated bytes
    Bytes stored;  // the stored stream; compressBytes(data) when empty
    uint16_t extra1, extra2;
    int64_t offset, storedSize, size;
};

// Makes the header's sizes those of a record table of `tableSize` bytes
// stored in `storedTableSize` bytes and a data area of `areaSize` bytes; an
// unpacked size already large enough stays.
inline void fitHeader(xZipHeader& header, std::size_t tableSize, std::size_t storedTableSize, std::size_t areaSize) {
    header.tableSize = uint32_t(tableSize);
    header.tableStoredSize = uint32_t(storedTableSize);
    header.packageSize = uint32_t(kZipHeaderSize + storedTableSize + areaSize);
    header.unpackedSize = std::max<uint32_t>(header.unpackedSize, uint32_t(kZipHeaderSize + tableSize));
}

// The package file: header, stored table, data area.
inline Bytes packageBytes(const xZipHeader& header, const Bytes& storedTable, const Bytes& area) {
    return Bytes(reinterpret_cast<const char*>(&header), sizeof header) + storedTable + area;
}

// A package laid out by the description of the format: header, stored
// table, entries in order. `table` overrides the stored table when not
// empty; `finish` may change the header after it was filled correctly.
struct HandPackage {
    std::vector<HandEntry> entries;
    uint16_t dirMode = kZipDirModeBesidePackage;
    Bytes table;
    bool tableGiven = false;

    template <typename Finish>
    Bytes build(Finish finish) const {
        Bytes data;
        Bytes records;
        for (const HandEntry& entry : entries) {
            const Bytes stored = entry.stored.empty() ? compressBytes(entry.data) : entry.stored;
            xZipRecord record;
            std::memset(&record, 0, sizeof record);
            record.extra1 = entry.extra1;
            record.extra2 = entry.extra2;
            record.offset = uint32_t(entry.offset >= 0 ? entry.offset : int64_t(data.size()));
            record.storedSize = uint32_t(entry.storedSize >= 0 ? entry.storedSize : int64_t(stored.size()));
            record.size = uint32_t(entry.size >= 0 ? entry.size : int64_t(entry.data.size()));
            std::memcpy(record.name, entry.name.data(), std::min<std::size_t>(entry.name.size(), kZipNameField));
            records.append(reinterpret_cast<const char*>(&record), sizeof record);
            data += stored;
        }
        const Bytes storedTable = tableGiven ? table : (entries.empty() ? Bytes() : compressBytes(records));
        xZipHeader header;
        header.recordCount = uint16_t(entries.size());
        header.dirMode = dirMode;
        fitHeader(header, records.size(), storedTable.size(), data.size());
        finish(header);
        return packageBytes(header, storedTable, data);
    }
    Bytes build() const {
        return build([](xZipHeader&) {});
    }
};

}  // namespace ziptest
