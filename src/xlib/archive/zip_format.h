#pragma once
// The package file (.zpk) on disk. All integers are little-endian and
// unsigned; the structures below are the raw bytes, read and written as they
// stand (every platform we build for is little-endian).
//
//   offset 0                    header (xZipHeader, 44 bytes)
//   offset 44                   stored record table: one zlib stream of
//                               tableStoredSize bytes that inflates to
//                               recordCount records of 144 bytes
//   offset 44 + tableStoredSize data area: one zlib stream per entry, at the
//                               offset its record gives (from the area start)
//
// A package is valid when its header passes isValid() and packageSize equals
// the file's length. An entry is readable when its stored range lies inside
// the file, storedSize and size are above 0, and the stored bytes inflate to
// exactly size bytes.
//
// The writer gives every entry stored bytes of its own. A package in which
// the stored ranges of two records that could be read overlap is refused
// whole when it is loaded: one stream named by many records would make a
// small file inflate to terabytes. A record that can never be read (size or
// storedSize 0, a range beyond the file's end) holds no bytes and overlaps
// nothing, wherever its offset points; empty records at one offset are no
// overlap. Data cannot overlap the header or the record table: offsets count
// from the end of the table.
#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr uint32_t kZipMagic = 0x5A6F7270;  // on disk: 70 72 6F 5A
constexpr uint32_t kZipHeaderSize = 44;
constexpr uint32_t kZipRecordSize = 144;
constexpr uint32_t kZipNameField = 128;
// A name ends at the first NUL; the reader forces the record's last byte to
// NUL, so at most 127 bytes count.
constexpr uint32_t kZipMaxNameLength = kZipNameField - 1;
constexpr uint32_t kZipMaxRecords = 0xFFFF;
// dirMode 1: the entries belong to the directory holding the package; any
// other value (0 is the one written for it): to a directory named after the
// package (its path without the last extension).
constexpr uint16_t kZipDirModeBesidePackage = 1;
constexpr uint16_t kZipDirModeNamedAfterPackage = 0;
// Deflate cannot expand beyond 1032:1; a record claiming more output than
// this bound for its stored bytes cannot be valid.
constexpr uint64_t kZipMaxInflateRatio = 1032;
constexpr uint64_t kZipInflateSlack = 64;

inline uint64_t zipMaxInflatedSize(uint32_t storedSize) {
    return uint64_t(storedSize) * kZipMaxInflateRatio + kZipInflateSlack;
}

struct xZipHeader {
    uint32_t magic;
    uint8_t reserved1[16];
    uint32_t packageSize;      // length of the whole file
    uint32_t unpackedSize;     // at least tableSize + 44; otherwise unused
    uint16_t dirMode;
    uint16_t reserved2;
    uint16_t recordCount;
    uint16_t padding;
    uint32_t tableStoredSize;  // length of the stored record table
    uint32_t tableSize;        // recordCount * 144

    xZipHeader() { reset(); }

    // A fresh header: every byte zero, then the magic.
    void reset() {
        magic = kZipMagic;
        std::memset(reserved1, 0, sizeof reserved1);
        packageSize = 0;
        unpackedSize = 0;
        dirMode = 0;
        reserved2 = 0;
        recordCount = 0;
        padding = 0;
        tableStoredSize = 0;
        tableSize = 0;
    }

    // The structural check; reads nothing but the header. Sums are taken in
    // 64 bits so that no field can wrap around a bound.
    bool isValid() const {
        return magic == kZipMagic && uint64_t(packageSize) >= uint64_t(tableStoredSize) + kZipHeaderSize &&
               uint64_t(unpackedSize) >= uint64_t(tableSize) + kZipHeaderSize &&
               uint64_t(recordCount) * kZipRecordSize == tableSize;
    }
};

struct xZipRecord {
    uint16_t extra1;      // kept with the entry, never interpreted
    uint16_t extra2;      // kept with the entry, never interpreted
    uint32_t offset;      // from the start of the data area
    uint32_t storedSize;  // length of the entry's zlib stream
    uint32_t size;        // length of the inflated entry
    char name[kZipNameField];  // GBK, NUL-ended
};

static_assert(sizeof(xZipHeader) == kZipHeaderSize, "the header is 44 bytes on disk");
static_assert(offsetof(xZipHeader, packageSize) == 20 && offsetof(xZipHeader, unpackedSize) == 24 &&
                  offsetof(xZipHeader, dirMode) == 28 && offsetof(xZipHeader, recordCount) == 32 &&
                  offsetof(xZipHeader, tableStoredSize) == 36 && offsetof(xZipHeader, tableSize) == 40,
              "header field offsets");
static_assert(sizeof(xZipRecord) == kZipRecordSize, "a record is 144 bytes on disk");
static_assert(offsetof(xZipRecord, offset) == 4 && offsetof(xZipRecord, storedSize) == 8 &&
                  offsetof(xZipRecord, size) == 12 && offsetof(xZipRecord, name) == 16,
              "record field offsets");
