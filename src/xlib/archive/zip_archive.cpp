#include "archive/zip_archive.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "archive/whole_inflate.h"
#include "archive/zip_messages.h"
#include "core/data_buffer.h"
#include "core/paths.h"
#include "core/string_utils.h"
#include "stream/data_buffer_stream.h"
#include "stream/file_stream_factories.h"
#include "stream/memory_in_stream.h"

namespace {

// Whether the stored bytes of two records that can be read overlap: sorted
// by where they begin, each must begin at or after the furthest end before
// it. Records that can never be read hold no bytes (zip_format.h).
bool recordsOverlap(const std::vector<xZipEntryInfo>& records, uint32_t packageSize) {
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    ranges.reserve(records.size());
    for (const xZipEntryInfo& record : records) {
        const uint64_t end = record.filePosition + record.storedSize;
        if (record.storedSize > 0 && record.size > 0 && end <= packageSize)
            ranges.emplace_back(record.filePosition, end);
    }
    std::sort(ranges.begin(), ranges.end());
    uint64_t reached = 0;
    for (const auto& range : ranges) {
        if (range.first < reached) return true;
        reached = std::max(reached, range.second);
    }
    return false;
}

}  // namespace

xZipArchive::xZipArchive(xPlatform& platform, xPathEncoding encoding) : platform_(platform), encoding_(encoding) {}

xZipArchive::~xZipArchive() = default;

bool xZipArchive::open(const std::string& path) { return bind(path, false, std::vector<uint8_t>(), nullptr); }

bool xZipArchive::openFromBytes(const std::string& path, std::vector<uint8_t> bytes) {
    if (bytes.size() > uint32_t(INT32_MAX)) return false;
    return bind(path, true, std::move(bytes), nullptr);
}

bool xZipArchive::openFromStream(const std::string& path, xSharedPtr<xInStream> file) {
    return bind(path, false, std::vector<uint8_t>(), std::make_unique<xSharedPtr<xInStream>>(file));
}

bool xZipArchive::bind(const std::string& path, bool held, std::vector<uint8_t> bytes,
                       std::unique_ptr<xSharedPtr<xInStream>> handed) {
    if (!xArchive::open(path)) return false;
    packagePath_ = path;
    fromBytes_ = held;
    bytes_ = std::move(bytes);
    handedFile_ = std::move(handed);
    std::string directory = normalizePath(path);
    // The last '.' anywhere, also in a directory part: a package path whose
    // own name has no dot loses part of a dotted directory name.
    const std::string::size_type dot = directory.find_last_of('.');
    if (dot != std::string::npos) directory.erase(dot);
    if (!directory.empty() && directory.back() != '\\') directory += '\\';
    name_ = directory;
    return true;
}

xSharedPtr<xInStream> xZipArchive::openSource(std::unique_ptr<xSharedPtr<xInStream>> handed) const {
    if (handed) {
        if (*handed) (*handed)->seek(0);
        return *handed;
    }
    if (fromBytes_) return heldPackage();
    return openFileHandleInStream(packagePath_, platform_, encoding_);
}

const std::string& xZipArchive::getLastError() const { return lastError_; }

void xZipArchive::_loadInfo(xFileDir* dir) {
    if (dir == this)
        loadSelf();
    else
        keep(failureOf(xFailureKind::NotSelf));
}

// The tree's own load: an archive never bound loads nothing.
void xZipArchive::load() { getChildren(); }

// The platform is not asked why a package file could not be opened: the
// stream factory refuses some paths without a system call, and a source
// handed over made none, so what it would say could belong to another call.
void xZipArchive::loadSelf() {
    // The stream handed over serves this one load and is let go after it.
    xSharedPtr<xInStream> package = openSource(std::move(handedFile_));
    keep(package && package->isOpen() ? loadFrom(*package) : refusal(xFailureKind::CannotOpen));
    selfLoadFailure_ = lastFailure_;
}

xFailure xZipArchive::loadFrom(xInStream& package) {
    if (xFailure failure = readHeader(package)) return failure;
    if (header_.recordCount == 0) return xFailure();
    // Neither buffer has storage before its bytes are wanted.
    xDataBuffer stored(header_.tableStoredSize), table(header_.tableSize);
    if (xFailure failure = readTable(package, stored)) return failure;
    if (xFailure failure = inflateTable(stored, table)) return failure;
    takeRecords(table.data());
    if (recordsOverlap(records_, header_.packageSize)) {
        records_.clear();
        return refusal(xFailureKind::OverlappingRecords);
    }
    addChildren();
    return xFailure();
}

xFailure xZipArchive::readHeader(xInStream& package) {
    xZipHeader candidate;
    if (package.read(&candidate, kZipHeaderSize) != kZipHeaderSize) return refusal(xFailureKind::TooSmall);
    if (!candidate.isValid() || package.size() < 0 || uint32_t(package.size()) != candidate.packageSize)
        return refusal(xFailureKind::BadHeader);
    header_ = candidate;
    if (header_.dirMode == kZipDirModeBesidePackage) {
        const std::string::size_type backslash = packagePath_.find_last_of('\\');
        name_ = backslash == std::string::npos ? std::string() : packagePath_.substr(0, backslash + 1);
    }
    ownDir_ = header_.dirMode == kZipDirModeNamedAfterPackage;
    return xFailure();
}

// The header check bounds tableStoredSize by the file's length, and
// tableSize by 65535 records, before either buffer is made. A buffer whose
// storage cannot be had reads nothing; a stored table of 0 bytes has no
// storage to have and fails as a table that does not inflate.
xFailure xZipArchive::readTable(xInStream& package, xDataBuffer& stored) const {
    uint8_t* storedBytes = stored.data();
    const uint32_t storedRead = storedBytes ? package.read(storedBytes, header_.tableStoredSize) : 0;
    if (storedRead == header_.tableStoredSize) return xFailure();
    return refusal(storedBytes ? xFailureKind::TableTooLong : xFailureKind::StoredTableOutOfMemory);
}

xFailure xZipArchive::inflateTable(xDataBuffer& stored, xDataBuffer& table) const {
    uint8_t* storedBytes = stored.data();
    uint8_t* tableBytes = table.data();
    std::string inflateText;
    if (uncompressBuffer(tableBytes, header_.tableSize, storedBytes, header_.tableStoredSize, inflateText) != 0)
        return xFailure();
    if (storedBytes && !tableBytes) return refusal(xFailureKind::TableOutOfMemory);
    xFailure failure = refusal(xFailureKind::TableInflate);
    failure.detail = inflateText;
    return failure;
}

void xZipArchive::takeRecords(uint8_t* table) {
    const uint32_t dataStart = kZipHeaderSize + header_.tableStoredSize;
    records_.reserve(header_.recordCount);
    for (uint32_t i = 0; i < header_.recordCount; ++i) {
        uint8_t* raw = table + std::size_t(i) * kZipRecordSize;
        raw[kZipRecordSize - 1] = 0;
        xZipRecord record;
        std::memcpy(&record, raw, sizeof record);

        xZipEntryInfo info;
        info.extra1 = record.extra1;
        info.extra2 = record.extra2;
        // A position beyond 4 GiB lies outside any package; kept as the
        // largest one rather than wrapped into the file's first bytes, it
        // fails the range check when the entry is opened.
        info.filePosition = uint64_t(record.offset) + dataStart;
        info.offset = uint32_t(std::min<uint64_t>(info.filePosition, UINT32_MAX));
        info.storedSize = record.storedSize;
        info.size = record.size;
        info.name = record.name;
        records_.push_back(std::move(info));
    }
}

void xZipArchive::addChildren() {
    for (const xZipEntryInfo& info : records_) {
        std::string name = info.name;
        toLowerString(name);
        entries_[name] = info;
        xFileDir* child = _addEntry(this);
        child->setName(name);
        child->setPackedName(info.name);
    }
}

void xZipArchive::keep(const xFailure& failure) {
    const std::string text = zipFailureText(failure);
    if (!text.empty()) lastError_ = text;
    lastFailure_ = failure;
}

xSharedPtr<xInStream> xZipArchive::_openEntry(xFileDir* entry) {
    return entry ? openNamedEntry(entry->name()) : refuseEntry(failureOf(xFailureKind::NoSuchEntry));
}

xSharedPtr<xInStream> xZipArchive::openEntry(const std::string& name) {
    load();
    return openNamedEntry(name);
}

namespace {
// The stored bytes are read, and handed to a sink, this much at a time.
constexpr uint32_t kPieceSize = 1024 * 1024;

// A zlib inflate stream that is ended however its user leaves.
struct Inflater {
    z_stream z{};
    bool started = false;
    ~Inflater() {
        if (started) inflateEnd(&z);
    }
};

// Inflates the entry's stored bytes, read from `package` a piece at a time,
// into `whole` (info.size bytes) when given, else into `sink` (begun) a
// piece at a time. As uncompress() reads: the stream must end, after exactly
// info.size bytes, within the stored bytes; what follows its end is not read.
xFailure inflateInPieces(xInStream& package, const xZipEntryInfo& info, uint8_t* whole, xZipEntrySink* sink) {
    std::unique_ptr<uint8_t[]> input(new (std::nothrow) uint8_t[std::min(info.storedSize, kPieceSize)]);
    const uint32_t pieceOut = std::min(info.size, kPieceSize);
    std::unique_ptr<uint8_t[]> piece(whole ? nullptr : new (std::nothrow) uint8_t[pieceOut]);
    if (!input || (!whole && !piece)) return failureOf(xFailureKind::OutOfMemory);

    Inflater inflater;
    z_stream& z = inflater.z;
    if (inflateInit(&z) != Z_OK) return failureOf(xFailureKind::InflateFailed);
    inflater.started = true;
    uint32_t storedLeft = info.storedSize;
    uint32_t outLeft = info.size;  // not yet offered to inflate
    if (whole) {
        z.next_out = whole;
        z.avail_out = outLeft;
        outLeft = 0;
    }
    int result = Z_OK;
    while (result == Z_OK) {
        if (z.avail_in == 0 && storedLeft > 0) {
            const uint32_t take = std::min(storedLeft, kPieceSize);
            if (package.read(input.get(), take) < take) return failureOf(xFailureKind::ShortRead);
            storedLeft -= take;
            z.next_in = input.get();
            z.avail_in = take;
        }
        if (z.avail_out == 0 && !whole) {
            const uint32_t filled = uint32_t(z.next_out ? z.next_out - piece.get() : 0);
            if (filled > 0 && !sink->write(piece.get(), filled)) return failureOf(xFailureKind::SinkRefused);
            z.next_out = piece.get();
            z.avail_out = std::min(outLeft, pieceOut);
            outLeft -= z.avail_out;
        }
        result = inflate(&z, Z_NO_FLUSH);
    }
    if (result != Z_STREAM_END || z.total_out != info.size) return failureOf(xFailureKind::InflateFailed);
    const uint32_t filled = whole ? 0 : uint32_t(z.next_out - piece.get());
    if (filled > 0 && !sink->write(piece.get(), filled)) return failureOf(xFailureKind::SinkRefused);
    return xFailure();
}

// Hands `size` bytes at `bytes` to `sink` in the pieces the inflate in
// pieces makes, so that a sink sees no difference, a refusal included.
xFailure handInPieces(const uint8_t* bytes, uint32_t size, xZipEntrySink& sink) {
    for (uint32_t done = 0, piece = 0; done < size; done += piece) {
        piece = std::min(kPieceSize, size - done);
        if (!sink.write(bytes + done, piece)) return failureOf(xFailureKind::SinkRefused);
    }
    return xFailure();
}
}  // namespace

xSharedPtr<xInStream> xZipArchive::openNamedEntry(const std::string& name) {
    std::string folded = name;
    toLowerString(folded);
    const xZipEntryInfo* info = findEntryInfo(folded);
    if (!info) return refuseEntry(failureOf(xFailureKind::NoSuchEntry));
    xSharedPtr<xInStream> package = openSource(nullptr);
    if (xFailure failure = checkEntry(*info, package.get())) return refuseEntry(failure);

    xDataBufferStream* result = new (std::nothrow) xDataBufferStream(info->size, folded);
    if (!result) return refuseEntry(failureOf(xFailureKind::OutOfMemory));
    // Without storage for the inflated bytes (none is made for size 0) the
    // entry is refused, and the text says so.
    uint8_t* inflated = result->dataBuffer()->data();
    if (!inflated) {
        delete result;
        return refuseEntry(
            failureOf(info->size == 0 ? xFailureKind::EmptyEntry : xFailureKind::DestinationOutOfMemory));
    }
    if (xFailure failure = inflateStored(*package, *info, inflated, nullptr, wholeLimit_)) {
        delete result;
        return refuseEntry(failure);
    }
    entryOpened();
    return xSharedPtr<xInStream>(result);
}

bool xZipArchive::inflateEntry(const std::string& name, xZipEntrySink& sink) {
    load();
    return inflateInto(findEntryInfo(name), sink);
}

bool xZipArchive::inflateRecord(std::size_t index, xZipEntrySink& sink) {
    load();
    return inflateInto(index < records_.size() ? &records_[index] : nullptr, sink);
}

xFailure xZipArchive::inflateLoadedRecord(std::size_t index, xZipEntrySink& sink, uint64_t wholeLimit) const {
    return inflateRecordInto(index < records_.size() ? &records_[index] : nullptr, sink, wholeLimit);
}

bool xZipArchive::inflateInto(const xZipEntryInfo* info, xZipEntrySink& sink) {
    if (xFailure failure = inflateRecordInto(info, sink, wholeLimit_)) {
        refuseEntry(failure);
        return false;
    }
    entryOpened();
    return true;
}

xFailure xZipArchive::inflateRecordInto(const xZipEntryInfo* info, xZipEntrySink& sink, uint64_t wholeLimit) const {
    if (!info) return failureOf(xFailureKind::NoSuchEntry);
    xSharedPtr<xInStream> package = openSource(nullptr);
    if (xFailure failure = checkEntry(*info, package.get())) return failure;
    if (info->size == 0) return failureOf(xFailureKind::EmptyEntry);
    if (!sink.begin(info->size)) return failureOf(xFailureKind::SinkRefused);
    return inflateStored(*package, *info, nullptr, &sink, wholeLimit);
}

xSharedPtr<xInStream> xZipArchive::heldPackage() const {
    // A memory stream over no block is closed: an empty package is read
    // from a block of no bytes, as an empty file is.
    static const uint8_t kNoBytes = 0;
    auto* stream = new xMemoryInStream();
    xSharedPtr<xInStream> package(stream);
    stream->attach(bytes_.empty() ? &kNoBytes : bytes_.data(), uint32_t(bytes_.size()), false);
    return package;
}

xFailure xZipArchive::checkEntry(const xZipEntryInfo& info, xInStream* package) const {
    if (!package || !package->isOpen() || package->size() < 0) return failureOf(xFailureKind::CannotReopen);
    if (uint64_t(info.offset) + info.storedSize > uint64_t(package->size()))
        return failureOf(xFailureKind::RangeOutsideFile);
    if (info.storedSize == 0) return failureOf(xFailureKind::EmptyStored);
    // No deflate stream expands beyond the bound: a larger size is a false
    // claim, refused before anything of that size is allocated.
    if (info.size > zipMaxInflatedSize(info.storedSize)) return failureOf(xFailureKind::SizeBeyondDeflateBound);
    package->seek(static_cast<int32_t>(info.offset));
    return xFailure();
}

// The whole way settles the entry only where it inflates it: no memory, a
// short read or a stream it refuses leaves `package` back at the stored
// bytes for the pieces to redo the entry and find its fault.
xFailure xZipArchive::inflateStored(xInStream& package, const xZipEntryInfo& info, uint8_t* whole,
                                    xZipEntrySink* sink, uint64_t wholeLimit) const {
    if (uint64_t(info.storedSize) + info.size <= wholeLimit) {
        std::unique_ptr<uint8_t[]> stored(new (std::nothrow) uint8_t[info.storedSize]);
        std::unique_ptr<uint8_t[]> inflated(whole ? nullptr : new (std::nothrow) uint8_t[info.size]);
        uint8_t* out = whole ? whole : inflated.get();
        if (stored && out && package.read(stored.get(), info.storedSize) == info.storedSize &&
            inflateWhole(stored.get(), info.storedSize, out, info.size))
            return sink ? handInPieces(out, info.size, *sink) : xFailure();
        package.seek(static_cast<int32_t>(info.offset));
    }
    return inflateInPieces(package, info, whole, sink);
}

xSharedPtr<xInStream> xZipArchive::refuseEntry(const xFailure& failure) {
    keep(failure);
    // An archive that failed to load holds no record to open: its entries
    // fail for the load.
    if (selfLoadFailure_) lastFailure_ = selfLoadFailure_;
    return xSharedPtr<xInStream>();
}

void xZipArchive::entryOpened() {
    // The inflate step's text: none after a success.
    lastError_.clear();
    lastFailure_ = xFailure();
}

const xZipEntryInfo* xZipArchive::findEntryInfo(const std::string& name) const {
    std::string folded = name;
    toLowerString(folded);
    const auto found = entries_.find(folded);
    return found == entries_.end() ? nullptr : &found->second;
}

uint32_t xZipArchive::uncompressBuffer(uint8_t* dest, uint32_t destSize, const uint8_t* source,
                                       uint32_t sourceSize, std::string& errorText) {
    errorText.clear();
    if (!source || sourceSize == 0) return 0;
    if (!dest || destSize == 0) {
        errorText = zipmsg::kBadDestination;
        return 0;
    }
    uLongf inflated = destSize;
    // A stream that ends short of destSize would leave the rest of the
    // destination undefined: it counts as a failure like any other.
    if (uncompress(dest, &inflated, source, sourceSize) != Z_OK || inflated != destSize) {
        errorText = zipmsg::kInflateFailed;
        return 0;
    }
    return destSize;
}
