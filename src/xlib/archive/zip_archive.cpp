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
    if (dir == this) {
        loadSelf();
        return;
    }
    loadFailure_ = xFailureKind::NotSelf;
    setLastFailure(xFailureKind::NotSelf, zipmsg::kNotSelf, std::string::npos);
}

// As getChildren loads the tree: an archive never bound loads nothing.
void xZipArchive::load() {
    if (!loaded_ && owner_ == this) loadSelf();
    loaded_ = true;
}

void xZipArchive::loadSelf() {
    loadFailure_ = xFailureKind::None;
    setLastFailure(xFailureKind::None, std::string(), std::string::npos);
    // The stream handed over serves this one load and is let go after it.
    xSharedPtr<xInStream> package = openSource(std::move(handedFile_));
    if (package && package->isOpen())
        loadFrom(*package);
    else
        refuseLoad(xFailureKind::CannotOpen, zipmsg::kOpenPrefix, zipmsg::kOpenSuffix);
    selfLoadFailure_ = lastFailure_;
}

void xZipArchive::loadFrom(xInStream& package) {
    if (!readHeader(package) || header_.recordCount == 0) return;
    // Neither buffer has storage before its bytes are wanted.
    xDataBuffer stored(header_.tableStoredSize), table(header_.tableSize);
    if (!readTable(package, stored) || !inflateTable(stored, table)) return;
    takeRecords(table.data());
    if (!refuseOverlaps()) addChildren();
}

bool xZipArchive::readHeader(xInStream& package) {
    xZipHeader candidate;
    if (package.read(&candidate, kZipHeaderSize) != kZipHeaderSize) {
        refuseLoad(xFailureKind::TooSmall, zipmsg::kParsePrefix, zipmsg::kTooSmallSuffix);
        return false;
    }
    if (!candidate.isValid() || package.size() < 0 || uint32_t(package.size()) != candidate.packageSize) {
        refuseLoad(xFailureKind::BadHeader, zipmsg::kParsePrefix, zipmsg::kBadHeaderSuffix);
        return false;
    }
    header_ = candidate;
    if (header_.dirMode == kZipDirModeBesidePackage) {
        const std::string::size_type backslash = packagePath_.find_last_of('\\');
        name_ = backslash == std::string::npos ? std::string() : packagePath_.substr(0, backslash + 1);
    }
    ownDir_ = header_.dirMode == kZipDirModeNamedAfterPackage;
    return true;
}

// The header check bounds tableStoredSize by the file's length, and
// tableSize by 65535 records, before either buffer is made. A buffer whose
// storage cannot be had reads nothing; a stored table of 0 bytes has no
// storage to have and fails as a table that does not inflate.
bool xZipArchive::readTable(xInStream& package, xDataBuffer& stored) {
    uint8_t* storedBytes = stored.data();
    const uint32_t storedRead = storedBytes ? package.read(storedBytes, header_.tableStoredSize) : 0;
    if (storedRead == header_.tableStoredSize) return true;
    refuseLoad(storedBytes ? xFailureKind::TableTooLong : xFailureKind::OutOfMemory, zipmsg::kParsePrefix,
               zipmsg::kTableTooLongSuffix);
    return false;
}

bool xZipArchive::inflateTable(xDataBuffer& stored, xDataBuffer& table) {
    uint8_t* storedBytes = stored.data();
    uint8_t* tableBytes = table.data();
    std::string inflateText;
    if (uncompressBuffer(tableBytes, header_.tableSize, storedBytes, header_.tableStoredSize, inflateText) != 0)
        return true;
    refuseLoad(storedBytes && !tableBytes ? xFailureKind::OutOfMemory : xFailureKind::TableInflate,
               zipmsg::kParsePrefix, zipmsg::kTableSuffix + inflateText);
    return false;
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

bool xZipArchive::refuseOverlaps() {
    if (!recordsOverlap(records_, header_.packageSize)) return false;
    records_.clear();
    refuseLoad(xFailureKind::OverlappingRecords, zipmsg::kParsePrefix, zipmsg::kOverlapSuffix);
    return true;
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

void xZipArchive::refuseLoad(xFailureKind reason, const char* before, const std::string& after) {
    loadFailure_ = reason;
    setLastFailure(reason, before + packagePath_ + after, std::strlen(before));
}

void xZipArchive::setLastFailure(xFailureKind reason, const std::string& text, std::size_t pathAt) {
    if (!text.empty()) lastError_ = text;
    const bool quotesPath = !text.empty() && pathAt != std::string::npos;
    lastFailure_.reason = reason;
    lastFailure_.text = text;
    lastFailure_.path = quotesPath ? packagePath_ : std::string();
    lastFailure_.pathAt = quotesPath ? pathAt : 0;
}

xSharedPtr<xInStream> xZipArchive::_openEntry(xFileDir* entry) {
    return entry ? openNamedEntry(entry->name()) : refuseEntry(xFailureKind::NoSuchEntry);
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
xFailureKind inflateInPieces(xInStream& package, const xZipEntryInfo& info, uint8_t* whole, xZipEntrySink* sink) {
    std::unique_ptr<uint8_t[]> input(new (std::nothrow) uint8_t[std::min(info.storedSize, kPieceSize)]);
    const uint32_t pieceOut = std::min(info.size, kPieceSize);
    std::unique_ptr<uint8_t[]> piece(whole ? nullptr : new (std::nothrow) uint8_t[pieceOut]);
    if (!input || (!whole && !piece)) return xFailureKind::OutOfMemory;

    Inflater inflater;
    z_stream& z = inflater.z;
    if (inflateInit(&z) != Z_OK) return xFailureKind::InflateFailed;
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
            if (package.read(input.get(), take) < take) return xFailureKind::ShortRead;
            storedLeft -= take;
            z.next_in = input.get();
            z.avail_in = take;
        }
        if (z.avail_out == 0 && !whole) {
            const uint32_t filled = uint32_t(z.next_out ? z.next_out - piece.get() : 0);
            if (filled > 0 && !sink->write(piece.get(), filled)) return xFailureKind::SinkRefused;
            z.next_out = piece.get();
            z.avail_out = std::min(outLeft, pieceOut);
            outLeft -= z.avail_out;
        }
        result = inflate(&z, Z_NO_FLUSH);
    }
    if (result != Z_STREAM_END || z.total_out != info.size) return xFailureKind::InflateFailed;
    const uint32_t filled = whole ? 0 : uint32_t(z.next_out - piece.get());
    if (filled > 0 && !sink->write(piece.get(), filled)) return xFailureKind::SinkRefused;
    return xFailureKind::None;
}

// The text an entry opening refused for `reason` sets; null where it sets
// none and getLastError() keeps the text before.
const char* entryFailureText(xFailureKind reason) {
    switch (reason) {
        case xFailureKind::SizeBeyondDeflateBound:
        case xFailureKind::InflateFailed:
            return zipmsg::kInflateFailed;
        case xFailureKind::EmptyEntry:
            return zipmsg::kBadDestination;
        default:
            return nullptr;
    }
}
}  // namespace

xSharedPtr<xInStream> xZipArchive::openNamedEntry(const std::string& name) {
    std::string folded = name;
    toLowerString(folded);
    const xZipEntryInfo* info = findEntryInfo(folded);
    xFailureKind failure = xFailureKind::None;
    xSharedPtr<xInStream> package = checkEntry(info, failure);
    if (failure != xFailureKind::None) return refuseEntry(failure);

    xDataBufferStream* result = new (std::nothrow) xDataBufferStream(info->size, folded);
    if (!result) return refuseEntry(xFailureKind::OutOfMemory);
    // Without storage for the inflated bytes (none is made for size 0) the
    // entry is refused, and the text says so.
    uint8_t* inflated = result->dataBuffer()->data();
    if (!inflated) {
        delete result;
        return refuseEntry(info->size == 0 ? xFailureKind::EmptyEntry : xFailureKind::OutOfMemory,
                           zipmsg::kBadDestination);
    }
    failure = inflateStored(*package, *info, inflated, nullptr, wholeLimit_);
    if (failure != xFailureKind::None) {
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

xZipFailureReport xZipArchive::inflateLoadedRecord(std::size_t index, xZipEntrySink& sink,
                                                   uint64_t wholeLimit) const {
    xZipFailureReport report;
    report.reason = inflateRecordInto(index < records_.size() ? &records_[index] : nullptr, sink, wholeLimit);
    if (const char* text = entryFailureText(report.reason)) report.text = text;
    return report;
}

bool xZipArchive::inflateInto(const xZipEntryInfo* info, xZipEntrySink& sink) {
    const xFailureKind failure = inflateRecordInto(info, sink, wholeLimit_);
    if (failure != xFailureKind::None) {
        refuseEntry(failure);
        return false;
    }
    entryOpened();
    return true;
}

xFailureKind xZipArchive::inflateRecordInto(const xZipEntryInfo* info, xZipEntrySink& sink,
                                           uint64_t wholeLimit) const {
    xFailureKind failure = xFailureKind::None;
    xSharedPtr<xInStream> package = checkEntry(info, failure);
    if (failure == xFailureKind::None && info->size == 0) failure = xFailureKind::EmptyEntry;
    if (failure == xFailureKind::None && !sink.begin(info->size)) failure = xFailureKind::SinkRefused;
    if (failure == xFailureKind::None) failure = inflateStored(*package, *info, nullptr, &sink, wholeLimit);
    return failure;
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

xSharedPtr<xInStream> xZipArchive::checkEntry(const xZipEntryInfo* info, xFailureKind& failure) const {
    failure = xFailureKind::None;
    if (!info) {
        failure = xFailureKind::NoSuchEntry;
        return xSharedPtr<xInStream>();
    }
    xSharedPtr<xInStream> package = openSource(nullptr);
    if (!package || !package->isOpen() || package->size() < 0)
        failure = xFailureKind::CannotOpen;
    else if (uint64_t(info->offset) + info->storedSize > uint64_t(package->size()))
        failure = xFailureKind::RangeOutsideFile;
    else if (info->storedSize == 0)
        failure = xFailureKind::EmptyStored;
    else if (info->size > zipMaxInflatedSize(info->storedSize))
        // No deflate stream expands beyond the bound: a larger size is a
        // false claim, refused before anything of that size is allocated.
        failure = xFailureKind::SizeBeyondDeflateBound;
    else
        package->seek(static_cast<int32_t>(info->offset));
    return package;
}

xFailureKind xZipArchive::inflateStored(xInStream& package, const xZipEntryInfo& info, uint8_t* whole,
                                       xZipEntrySink* sink, uint64_t wholeLimit) const {
    xFailureKind failure = xFailureKind::None;
    if (uint64_t(info.storedSize) + info.size <= wholeLimit &&
        inflateStoredWhole(package, info, whole, sink, failure))
        return failure;
    return inflateInPieces(package, info, whole, sink);
}

bool xZipArchive::inflateStoredWhole(xInStream& package, const xZipEntryInfo& info, uint8_t* whole,
                                     xZipEntrySink* sink, xFailureKind& failure) const {
    std::unique_ptr<uint8_t[]> stored(new (std::nothrow) uint8_t[info.storedSize]);
    std::unique_ptr<uint8_t[]> inflated(whole ? nullptr : new (std::nothrow) uint8_t[info.size]);
    uint8_t* out = whole ? whole : inflated.get();
    if (!stored || !out || package.read(stored.get(), info.storedSize) != info.storedSize ||
        !inflateWhole(stored.get(), info.storedSize, out, info.size)) {
        package.seek(static_cast<int32_t>(info.offset));
        return false;
    }
    // The sink gets the pieces the other way hands it, so that it sees no
    // difference, a refusal included.
    failure = xFailureKind::None;
    for (uint32_t done = 0, piece = 0; sink && done < info.size; done += piece) {
        piece = std::min(kPieceSize, info.size - done);
        if (!sink->write(out + done, piece)) {
            failure = xFailureKind::SinkRefused;
            break;
        }
    }
    return true;
}

xSharedPtr<xInStream> xZipArchive::refuseEntry(xFailureKind reason, const char* text) {
    entryFailure_ = reason;
    if (!text) text = entryFailureText(reason);
    setLastFailure(reason, text ? text : "", std::string::npos);
    // An archive that failed to load holds no record to open: its entries
    // fail for the load.
    if (selfLoadFailure_.reason != xFailureKind::None) lastFailure_ = selfLoadFailure_;
    return xSharedPtr<xInStream>();
}

void xZipArchive::entryOpened() {
    entryFailure_ = xFailureKind::None;
    // The inflate step's text: none after a success.
    lastError_.clear();
    setLastFailure(xFailureKind::None, std::string(), std::string::npos);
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
