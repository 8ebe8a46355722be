#include "archive/zip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

#include "archive/deflate_block.h"
#include "core/file_names.h"
#include "core/ordered_work.h"
#include "core/task_pool.h"
#include "core/safe_file_writer.h"
#include "core/string_utils.h"
#include "stream/file_stream_factories.h"
#include "stream/out_stream.h"

namespace {

constexpr uint64_t kMaxPackageSize = kZipWriterMaxPackageSize;
// zlib counts in uInt; hand it at most this much at once.
constexpr uint64_t kZlibChunk = 1u << 30;
// Pieces compressed ahead of the one written next, per compressing thread:
// one being compressed, one done while an earlier one is still running.
constexpr std::size_t kPiecesInFlightPerThread = 2;
constexpr auto kProgressInterval = std::chrono::milliseconds(200);
// Bytes copied at once from the data file into the package.
constexpr std::size_t kCopyChunk = 1u << 20;

// A short write counts as a failure. The 1 GiB chunk also keeps the count positive as an int32_t,
// the type it is compared in. A length of 0 succeeds without touching the stream, which is the
// case for the stored table of a package without entries.
bool writeAll(xOutStream& out, const void* data, std::size_t length) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    while (length > 0) {
        const uint32_t chunk = uint32_t(std::min<std::size_t>(length, kZlibChunk));
        if (out.write(bytes, chunk) != int32_t(chunk)) return false;
        bytes += chunk;
        length -= chunk;
    }
    return true;
}

// A failure about the entry named `name`.
xFailure entryFailure(xFailureKind what, const std::string& name) {
    return failureOf(what, std::string(), name);
}

// The safe writer's failure of the package file: its path is the package's
// own, which the writer's failures do not carry.
xFailure packageFileFailure(const xSafeFileWriter& out) {
    xFailure failure = out.failure();
    failure.path.clear();
    return failure;
}

// The data area of a package file being written: a temporary file beside
// the package that takes each compressed piece as it comes and is then
// copied behind the record table. It is removed in every case.
class DataAreaFile {
public:
    DataAreaFile(xPlatform& platform, const std::string& package) : platform_(platform), package_(package) {}
    ~DataAreaFile() { remove(); }
    // The destructor deletes the file on disk, so a second owner of the same path would delete it
    // while the first still uses it.
    DataAreaFile(const DataAreaFile&) = delete;
    DataAreaFile& operator=(const DataAreaFile&) = delete;

    bool create(xFailure& failure) {
        file_ = createFileBeside(platform_, package_, kPackageDataSuffix, xPathEncoding::Ansi, path_);
        if (!file_) failure = failureOfLastCall(platform_, xFailureKind::NoTemporaryFile);
        return bool(file_);
    }

    // Returns false once copyTo() or remove() has let go of the file.
    bool append(const void* data, std::size_t size) { return file_ && file_->write(data, size); }

    // Closes the file, checks that it holds `length` bytes and appends them
    // to `out`.
    bool copyTo(xSafeFileWriter& out, uint64_t length) {
        if (!file_) return false;
        // The size has to be asked while the file is still open. The comparison below then catches
        // bytes lost on the way, which would otherwise shift the data that the record offsets
        // point to.
        const int64_t size = file_->size();
        const bool closed = file_->close();
        file_.reset();
        if (!closed || size < 0 || uint64_t(size) != length) return false;
        // For 2,500,000 bytes the loop copies 1,048,576 twice and then 402,848. For a length of 0
        // the buffer is empty and the loop does not run.
        std::vector<uint8_t> buffer(std::size_t(std::min<uint64_t>(length, kCopyChunk)));
        std::FILE* in = platform_.openFile(path_, "rb", xPathEncoding::Ansi);
        if (!in) return false;
        bool ok = true;
        while (ok && length > 0) {
            const std::size_t take = std::size_t(std::min<uint64_t>(length, buffer.size()));
            ok = std::fread(buffer.data(), 1, take, in) == take && out.write(buffer.data(), take);
            length -= take;
        }
        std::fclose(in);
        return ok;
    }

    // The handle goes first, because Windows may refuse to delete a file that is still open.
    // Clearing path_ makes a second call do nothing: prepareFile() removes the file itself and the
    // destructor calls this again.
    void remove() {
        file_.reset();
        if (path_.empty()) return;
        platform_.deleteFile(path_, xPathEncoding::Ansi);
        path_.clear();
    }

private:
    xPlatform& platform_;
    std::string package_;
    std::string path_;
    std::unique_ptr<xWritableFile> file_;
};

// The zlib format ends a stream with its Adler-32, highest byte first, unlike the little-endian
// fields of the package: 0x11E60398 is appended as 11 E6 03 98.
void appendBigEndian(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

// Counts the input bytes and entries compressed, on any thread, and hands
// the counts to the callback on the writing thread: at most every
// kProgressInterval while pieces are compressed, and once at the end.
class ProgressReport {
public:
    using Callback = std::function<void(const xZipWriterProgress&)>;

    // The total comes from the sizes noted when the entries were added, while bytesDone_ counts
    // what was really compressed, so the two can differ if a file has changed in between.
    ProgressReport(const Callback& callback, const std::vector<xZipWriterEntry>& entries) : callback_(callback) {
        entriesTotal_ = entries.size();
        for (const xZipWriterEntry& entry : entries) bytesTotal_ += entry.expectedSize;
    }

    // Runs on the worker threads. The last piece of an entry can finish before an earlier one, so
    // the entry count may run ahead of the pieces already written.
    void compressed(const xZipWriterStoredPiece& piece) {
        bytesDone_ += piece.size;
        if (piece.last) ++entriesDone_;
    }

    // The next result of `work`, reporting while it is waited for.
    template <typename Result>
    Result take(xOrderedWork<Result>& work) {
        if (!callback_) return work.take();
        // Each wait ends at the next report's due time. An empty result means the time ran out
        // first; report() then moves lastReport_ on, so the next wait gets a new deadline.
        std::optional<Result> result;
        while (!(result = work.takeUntil(lastReport_ + kProgressInterval))) report();
        // When results arrive faster than the interval, the loop above may never report. With one
        // every 50 ms, this check sends the report once 200 ms have passed.
        if (Clock::now() >= lastReport_ + kProgressInterval) report();
        return std::move(*result);
    }

    void reportEnd() {
        if (callback_) callback_(counts());
    }

private:
    using Clock = std::chrono::steady_clock;

    // The two atomic counters are read one after the other while workers may still add to them, so
    // together they are not an exact snapshot.
    xZipWriterProgress counts() const {
        xZipWriterProgress progress;
        progress.entriesDone = entriesDone_;
        progress.entriesTotal = entriesTotal_;
        progress.bytesDone = bytesDone_;
        progress.bytesTotal = bytesTotal_;
        return progress;
    }

    void report() {
        callback_(counts());
        // Taken after the callback returns, so the time a slow callback needs does not count
        // towards the next interval.
        lastReport_ = Clock::now();
    }

    // Only a reference: the callback must outlive this object. compressInOrder() passes the
    // writer's own progress_.
    const Callback& callback_;
    std::size_t entriesTotal_ = 0;
    uint64_t bytesTotal_ = 0;
    std::atomic<std::size_t> entriesDone_{0};
    std::atomic<uint64_t> bytesDone_{0};
    Clock::time_point lastReport_ = Clock::now();
};

}  // namespace

// Compresses one buffer into a complete zlib stream on the calling thread; finishHeader() uses it
// for the record table. On failure `out` is left empty.
bool zipDeflate(const uint8_t* data, uint64_t size, int level, std::vector<uint8_t>& out) {
    out.clear();
    z_stream z;
    // Zeroed allocator fields make zlib use its default allocator, and avail_in of 0 makes the
    // first round of the loop fetch input.
    std::memset(&z, 0, sizeof z);
    if (deflateInit(&z, level) != Z_OK) return false;
    // Deflate's worst case is a few bytes per 16 KiB block above the input.
    uint64_t capacity = std::min<uint64_t>(size + size / 1000 + 64, kMaxPackageSize);
    // A table of 1000 records, 144,000 bytes, gets 144,208 bytes of room, so growing the buffer in
    // the loop is the exception.
    out.resize(std::size_t(capacity));
    uint64_t consumed = 0;
    uint64_t produced = 0;
    int result = Z_OK;
    for (;;) {
        // `consumed` counts bytes handed to zlib, not bytes it has used up, so new input is given
        // only when avail_in has dropped to 0.
        if (z.avail_in == 0 && consumed < size) {
            const uint64_t take = std::min(size - consumed, kZlibChunk);
            z.next_in = const_cast<Bytef*>(data + consumed);
            z.avail_in = static_cast<uInt>(take);
            consumed += take;
        }
        if (produced == out.size()) {
            // Leaving here keeps a result other than Z_STREAM_END, so output that would pass the
            // limit ends as a failure below.
            if (out.size() >= kMaxPackageSize) break;
            out.resize(std::size_t(std::min<uint64_t>(uint64_t(out.size()) * 2 + 64, kMaxPackageSize)));
        }
        const uint64_t room = std::min<uint64_t>(out.size() - produced, kZlibChunk);
        z.next_out = out.data() + produced;
        z.avail_out = static_cast<uInt>(room);
        // Z_FINISH is given only after all input is used up. Both conditions then stay true, so it
        // is repeated, as zlib requires, until the stream ends, even if the output buffer has to
        // grow in between.
        const int flush = (consumed == size && z.avail_in == 0) ? Z_FINISH : Z_NO_FLUSH;
        result = deflate(&z, flush);
        produced += room - z.avail_out;
        // Z_BUF_ERROR only says that this call could make no progress; the next round offers more
        // room or input.
        if (result == Z_STREAM_END || (result != Z_OK && result != Z_BUF_ERROR)) break;
    }
    deflateEnd(&z);
    if (result != Z_STREAM_END) {
        out.clear();
        return false;
    }
    out.resize(std::size_t(produced));
    return true;
}

// appendPiece() updates this for each piece in turn, and finishHeader() reads the totals after the
// last one. Only the writing thread touches it, so it needs no lock.
struct xZipWriter::DataArea {
    std::vector<uint8_t> table;  // the records, unstored
    uint64_t length = 0;         // bytes of the compressed entries
    uint64_t inflated = 0;       // bytes of the entries
    // The entry being written: where its stream begins, and its sums so far.
    uint64_t entryOffset = 0;
    uint64_t entryStored = 0;
    uint32_t entrySize = 0;
    uLong entryAdler = 0;
};

xZipWriter::xZipWriter(xPlatform& platform) : platform_(platform) {}

xZipWriter::~xZipWriter() = default;

bool xZipWriter::checkName(const std::string& name, std::string& folded) {
    if (name.empty()) return refuse(failureOf(xFailureKind::EmptyEntryName));
    if (name.find('\0') != std::string::npos) return refuse(entryFailure(xFailureKind::NulInEntryName, name));
    if (name.size() > kZipMaxNameLength) return refuse(entryFailure(xFailureKind::EntryNameTooLong, name));
    if (entries_.size() >= kZipMaxRecords) return refuse(failureOf(xFailureKind::TooManyEntries));
    folded = name;
    toLowerString(folded);
    for (const xZipWriterEntry& entry : entries_) {
        if (entry.folded == folded)
            return refuse(entryFailure(xFailureKind::SameEntryNames, bothNames(entry.name, name)));
    }
    return true;
}

bool xZipWriter::addEntry(const std::string& name, const void* data, uint32_t size) {
    std::string folded;
    if (!checkName(name, folded)) return false;
    if (size == 0 || !data) return refuse(entryFailure(xFailureKind::EmptyEntryBytes, name));
    xZipWriterEntry entry;
    entry.name = name;
    entry.folded = folded;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    entry.bytes.assign(bytes, bytes + size);
    entry.expectedSize = size;
    entries_.push_back(std::move(entry));
    return true;
}

bool xZipWriter::addFile(const std::string& name, const std::string& path) {
    std::string folded;
    if (!checkName(name, folded)) return false;
    xSharedPtr<xInStream> file = openFileHandleInStream(path, platform_);
    // The stream factory refuses some paths without asking the system, so
    // no system error is taken here: it could be another call's.
    if (!file || !file->isOpen()) return refuse(entryFailure(xFailureKind::InputCannotOpen, name));
    if (file->size() < 0) return refuse(entryFailure(xFailureKind::InputTooLarge, name));
    if (file->size() == 0) return refuse(entryFailure(xFailureKind::EmptyInputFile, name));
    xZipWriterEntry entry;
    entry.name = name;
    entry.folded = folded;
    entry.path = path;
    entry.expectedSize = uint64_t(file->size());
    entries_.push_back(std::move(entry));
    return true;
}

unsigned xZipWriter::compressionThreads() const {
    // By the sizes the entries were added with; a file that changed since
    // is cut by its size when it is read.
    return unsigned(std::min<uint64_t>(xTaskPool::threadsFor(threads_), zipWriterPieceCount(entries_)));
}

bool xZipWriter::compressInOrder(const DataSink& sink, DataArea& area) {
    xBlockDeflater deflater(level_);
    ProgressReport progress(progress_, entries_);
    xZipWriterPieces pieces(entries_, platform_);
    // After everything its tasks use: leaving this function, by a failure or
    // an exception, drops the pieces not begun and joins the workers first.
    xOrderedWork<xZipWriterStoredPiece> work(compressionThreads(), kPiecesInFlightPerThread);
    area.table.assign(entries_.size() * kZipRecordSize, 0);
    for (;;) {
        for (xZipWriterPiece piece; !work.full() && pieces.next(piece);) {
            work.submit([&deflater, &progress, piece = std::move(piece)]() mutable {
                xZipWriterStoredPiece stored = compressZipWriterPiece(deflater, std::move(piece));
                progress.compressed(stored);
                return stored;
            });
        }
        if (work.empty()) break;
        xZipWriterStoredPiece piece = progress.take(work);
        if (!appendPiece(piece, area) || !sink(piece.stored)) return false;
    }
    // The pieces before an unreadable file are written first: a failure
    // among them is told instead.
    if (const std::optional<std::size_t>& unreadable = pieces.unreadableEntry()) {
        xFailure failure = entryFailure(xFailureKind::InputUnreadable, entries_[*unreadable].name);
        failure.path = entries_[*unreadable].path;
        return refuse(std::move(failure));
    }
    progress.reportEnd();
    return true;
}

bool xZipWriter::appendPiece(xZipWriterStoredPiece& piece, DataArea& area) {
    const xZipWriterEntry& entry = entries_[piece.entry];
    if (piece.failed) return refuse(entryFailure(xFailureKind::CompressFailed, entry.name));
    if (piece.first) {
        area.entryOffset = area.length;
        area.entryStored = 0;
        area.entrySize = 0;
        area.entryAdler = piece.adler;
    } else {
        area.entryAdler = adler32_combine(area.entryAdler, piece.adler, z_off_t(piece.size));
    }
    area.entrySize += piece.size;
    if (piece.last) appendBigEndian(piece.stored, uint32_t(area.entryAdler));
    area.entryStored += piece.stored.size();
    area.length += piece.stored.size();
    if (piece.last) {
        xZipRecord record;
        std::memset(&record, 0, sizeof record);
        record.offset = uint32_t(std::min<uint64_t>(area.entryOffset, UINT32_MAX));
        record.storedSize = uint32_t(std::min<uint64_t>(area.entryStored, UINT32_MAX));
        record.size = area.entrySize;
        std::memcpy(record.name, entry.name.data(), entry.name.size());
        std::memcpy(area.table.data() + piece.entry * kZipRecordSize, &record, sizeof record);
        area.inflated += area.entrySize;
    }
    if (kZipHeaderSize + area.length > kMaxPackageSize) return refuse(failureOf(xFailureKind::DataAreaTooLarge));
    return true;
}

bool xZipWriter::finishHeader(const DataArea& area, xZipHeader& header, std::vector<uint8_t>& storedTable) {
    const uint32_t count = uint32_t(entries_.size());
    const uint32_t tableSize = count * kZipRecordSize;
    storedTable.clear();
    if (count > 0 && !zipDeflate(area.table.data(), area.table.size(), level_, storedTable))
        return refuse(failureOf(xFailureKind::TableCompressFailed));
    const uint64_t packageSize = kZipHeaderSize + storedTable.size() + area.length;
    if (packageSize > kMaxPackageSize) {
        return refuse(failureOf(xFailureKind::PackageTooLarge, std::string(), std::to_string(packageSize)));
    }
    header.reset();
    header.packageSize = uint32_t(packageSize);
    // Beyond its lower bound the reader ignores it: the unpacked total.
    header.unpackedSize = uint32_t(std::min<uint64_t>(kZipHeaderSize + uint64_t(tableSize) + area.inflated, UINT32_MAX));
    header.dirMode = dirMode_;
    header.recordCount = uint16_t(count);
    header.tableStoredSize = uint32_t(storedTable.size());
    header.tableSize = tableSize;
    return true;
}

bool xZipWriter::refuse(xFailure failure) {
    failure_ = std::move(failure);
    return false;
}

void xZipWriter::failByException(xFailureKind what, const char* detail) noexcept {
    failure_ = xFailure();
    failure_.what = what;
    try {
        failure_.detail = detail;
    } catch (...) {
        // The kind alone, then: the text would need the memory that ran out.
    }
}

bool xZipWriter::guarded(const std::function<bool()>& write) {
    try {
        return write();
    } catch (const std::bad_alloc&) {
        failByException(xFailureKind::PackingOutOfMemory, "");
    } catch (const std::exception& e) {
        failByException(xFailureKind::PackingException, e.what());
    } catch (...) {
        failByException(xFailureKind::PackingUnexpected, "");
    }
    return false;
}

bool xZipWriter::write(xOutStream& out) {
    if (!out.isOpen()) return refuse(failureOf(xFailureKind::Write));
    return guarded([&] {
        std::vector<std::vector<uint8_t>> data;
        data.reserve(entries_.size());
        DataArea area;
        const bool compressed = compressInOrder(
            [&](std::vector<uint8_t>& stored) {
                data.push_back(std::move(stored));
                return true;
            },
            area);
        xZipHeader header;
        std::vector<uint8_t> storedTable;
        if (!compressed || !finishHeader(area, header, storedTable)) return false;
        bool ok = writeAll(out, &header, sizeof header) && writeAll(out, storedTable.data(), storedTable.size());
        for (std::size_t i = 0; ok && i < data.size(); ++i) ok = writeAll(out, data[i].data(), data[i].size());
        if (!ok || !out.flush()) return refuse(failureOf(xFailureKind::Write));
        return true;
    });
}

bool xZipWriter::writeFile(const std::string& path) {
    xSafeFileWriter out(path, xPathEncoding::Ansi, platform_);
    if (!prepareFile(out)) return false;
    if (!out.replace()) return refuse(packageFileFailure(out));
    return true;
}

bool xZipWriter::prepareFile(xSafeFileWriter& out) {
    const bool prepared = guarded([&] {
        if (!out.begin()) return refuse(packageFileFailure(out));
        DataAreaFile data(platform_, out.target());
        xFailure noData;
        if (!data.create(noData)) return refuse(std::move(noData));
        DataArea area;
        const bool compressed = compressInOrder(
            [&](std::vector<uint8_t>& stored) {
                if (data.append(stored.data(), stored.size())) return true;
                return refuse(failureOfLastCall(platform_, xFailureKind::Write));
            },
            area);
        xZipHeader header;
        std::vector<uint8_t> storedTable;
        if (!compressed || !finishHeader(area, header, storedTable)) return false;
        if (!out.write(&header, sizeof header) || !out.write(storedTable.data(), storedTable.size()) ||
            !data.copyTo(out, area.length))
            return refuse(out.failure() ? packageFileFailure(out) : failureOf(xFailureKind::Write));
        data.remove();
        if (!out.prepare()) return refuse(packageFileFailure(out));
        return true;
    });
    // One clean-up for every failure, an exception that guarded() turned
    // into one included: nothing of the package remains.
    if (!prepared) out.abandon();
    return prepared;
}
