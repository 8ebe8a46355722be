#include "archive/zip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include "archive/deflate_block.h"
#include "core/safe_file_writer.h"
#include "core/string_utils.h"
#include "core/task_pool.h"
#include "stream/file_stream_factories.h"
#include "stream/out_stream.h"

namespace {

constexpr uint64_t kMaxPackageSize = INT32_MAX;
// zlib counts in uInt; hand it at most this much at once.
constexpr uint64_t kZlibChunk = 1u << 30;
// Pieces compressed ahead of the one written next, per compressing thread:
// one being compressed, one done while an earlier one is still running.
constexpr std::size_t kPiecesInFlightPerThread = 2;
constexpr auto kProgressInterval = std::chrono::milliseconds(200);
// Bytes copied at once from the data file into the package.
constexpr std::size_t kCopyChunk = 1u << 20;

std::string quotedName(const std::string& text) { return "\"" + text + "\""; }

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

std::string safeWriteText(xSafeWriteFailure failure) { return safeWriteFailureText(failure, "the package file"); }

// The data area of a package file being written: a temporary file beside
// the package that takes each compressed entry as it comes and is then
// copied behind the record table. It is removed in every case.
class DataAreaFile {
public:
    DataAreaFile(xPlatform& platform, const std::string& package) : platform_(platform), package_(package) {}
    ~DataAreaFile() { remove(); }
    DataAreaFile(const DataAreaFile&) = delete;
    DataAreaFile& operator=(const DataAreaFile&) = delete;

    bool create() {
        file_ = createFileBeside(platform_, package_, ".data", xPathEncoding::Ansi, path_);
        return bool(file_);
    }

    bool append(const void* data, std::size_t size) { return file_ && file_->write(data, size); }

    // Closes the file, checks that it holds `length` bytes and appends them
    // to `out`.
    bool copyTo(xSafeFileWriter& out, uint64_t length) {
        if (!file_) return false;
        const int64_t size = file_->size();
        const bool closed = file_->close();
        file_.reset();
        if (!closed || size < 0 || uint64_t(size) != length) return false;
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

// The pieces an entry of `size` bytes is compressed in.
uint64_t pieceCount(uint64_t size) {
    return size <= kZipWriterBlockSize ? 1 : (size + kZipWriterBlockSize - 1) / kZipWriterBlockSize;
}

void appendBigEndian(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

// An entry's zlib stream, its blocks compressed one after another on this
// thread: the same stream as when they are compressed in parallel.
bool deflateInBlocks(xBlockDeflater& deflater, const uint8_t* data, uint32_t size, std::vector<uint8_t>& out) {
    out.clear();
    std::vector<uint8_t> block;
    for (uint32_t offset = 0; offset < size;) {
        const uint32_t length = std::min(size - offset, kZipWriterBlockSize);
        // The first block goes straight into `out`; the others after it.
        std::vector<uint8_t>& piece = offset == 0 ? out : block;
        if (!deflater.compress(data + offset, length, offset == 0, offset + length == size, piece)) return false;
        if (offset != 0) out.insert(out.end(), block.begin(), block.end());
        offset += length;
    }
    appendBigEndian(out, uint32_t(adler32(adler32(0, Z_NULL, 0), data, size)));
    return true;
}

}  // namespace

bool zipDeflate(const uint8_t* data, uint64_t size, int level, std::vector<uint8_t>& out) {
    out.clear();
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (deflateInit(&z, level) != Z_OK) return false;
    // Deflate's worst case is a few bytes per 16 KiB block above the input.
    uint64_t capacity = std::min<uint64_t>(size + size / 1000 + 64, kMaxPackageSize);
    out.resize(std::size_t(capacity));
    uint64_t consumed = 0;
    uint64_t produced = 0;
    int result = Z_OK;
    for (;;) {
        if (z.avail_in == 0 && consumed < size) {
            const uint64_t take = std::min(size - consumed, kZlibChunk);
            z.next_in = const_cast<Bytef*>(data + consumed);
            z.avail_in = static_cast<uInt>(take);
            consumed += take;
        }
        if (produced == out.size()) {
            if (out.size() >= kMaxPackageSize) break;
            out.resize(std::size_t(std::min<uint64_t>(uint64_t(out.size()) * 2 + 64, kMaxPackageSize)));
        }
        const uint64_t room = std::min<uint64_t>(out.size() - produced, kZlibChunk);
        z.next_out = out.data() + produced;
        z.avail_out = static_cast<uInt>(room);
        const int flush = (consumed == size && z.avail_in == 0) ? Z_FINISH : Z_NO_FLUSH;
        result = deflate(&z, flush);
        produced += room - z.avail_out;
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

struct xZipWriter::DataArea {
    std::vector<uint8_t> table;  // the records, unstored
    uint64_t length = 0;         // bytes of the compressed entries
    uint64_t inflated = 0;       // bytes of the entries
};

xZipWriter::xZipWriter(xPlatform& platform) : platform_(platform) {}

xZipWriter::~xZipWriter() = default;

bool xZipWriter::checkName(const std::string& name, std::string& folded) {
    if (name.empty()) {
        lastError_ = "an entry name is empty";
        return false;
    }
    if (name.find('\0') != std::string::npos) {
        lastError_ = "entry name " + quotedName(name) + " holds a NUL byte";
        return false;
    }
    if (name.size() > kZipMaxNameLength) {
        lastError_ = "entry name " + quotedName(name) + " is " + unsignedToText(uint32_t(name.size())) +
                     " bytes long; at most " + unsignedToText(kZipMaxNameLength) + " fit";
        return false;
    }
    if (entries_.size() >= kZipMaxRecords) {
        lastError_ = "a package holds at most " + unsignedToText(kZipMaxRecords) + " entries";
        return false;
    }
    folded = name;
    toLowerString(folded);
    for (const Entry& entry : entries_) {
        if (entry.folded == folded) {
            lastError_ = "entry names " + quotedName(entry.name) + " and " + quotedName(name) +
                         " are the same to the reader (it ignores the case of A-Z)";
            return false;
        }
    }
    return true;
}

bool xZipWriter::addEntry(const std::string& name, const void* data, uint32_t size) {
    std::string folded;
    if (!checkName(name, folded)) return false;
    if (size == 0 || !data) {
        lastError_ = "entry " + quotedName(name) + " is empty; a package cannot carry an empty file";
        return false;
    }
    Entry entry;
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
    if (!file || !file->isOpen()) {
        lastError_ = "cannot open the file for entry " + quotedName(name);
        return false;
    }
    if (file->size() < 0) {
        lastError_ = "the file for entry " + quotedName(name) + " is too large for a package";
        return false;
    }
    if (file->size() == 0) {
        lastError_ = "the file for entry " + quotedName(name) + " is empty; a package cannot carry an empty file";
        return false;
    }
    Entry entry;
    entry.name = name;
    entry.folded = folded;
    entry.path = path;
    entry.expectedSize = uint64_t(file->size());
    entries_.push_back(std::move(entry));
    return true;
}

bool xZipWriter::compressOne(xBlockDeflater& deflater, const Entry& entry, std::vector<uint8_t>& stored,
                             uint32_t& size, std::string& error, bool& inputFault) const {
    std::vector<uint8_t> read;
    const std::vector<uint8_t>* bytes = &entry.bytes;
    if (!entry.path.empty()) {
        xSharedPtr<xInStream> file = openFileHandleInStream(entry.path, platform_);
        if (!file || !file->isOpen() || file->size() <= 0) {
            error = "cannot read the file for entry " + quotedName(entry.name);
            inputFault = true;
            return false;
        }
        const uint32_t length = uint32_t(file->size());
        read.resize(length);
        if (file->read(read.data(), length) != length) {
            error = "cannot read the file for entry " + quotedName(entry.name);
            inputFault = true;
            return false;
        }
        bytes = &read;
    }
    size = uint32_t(bytes->size());
    // A file that grew past a block since it was added is cut as if it had
    // been that long then, so that its bytes depend on its content alone.
    if (!deflateInBlocks(deflater, bytes->data(), size, stored)) {
        error = "cannot compress entry " + quotedName(entry.name);
        return false;
    }
    return true;
}

bool xZipWriter::compressInOrder(const DataSink& sink, DataArea& area) {
    using Clock = std::chrono::steady_clock;
    const std::size_t count = entries_.size();
    // By the sizes the entries were added with; a file that changed since
    // is cut by its size when it is read.
    uint64_t pieces = 0;
    for (const Entry& entry : entries_) pieces += pieceCount(entry.expectedSize);
    unsigned threads = threads_ ? threads_ : std::max(1u, std::thread::hardware_concurrency());
    threads = unsigned(std::min<uint64_t>(threads, pieces));

    // One piece: an entry compressed whole, or a block of one. A piece uses
    // the slot of its number modulo the window, free again once the piece a
    // window earlier is written.
    struct Slot {
        // Set on the writing thread before the piece is compressed.
        std::size_t entry = 0;
        bool whole = true;
        bool first = true;  // the block is the first of its entry
        bool last = true;   // the block is the last of its entry
        const uint8_t* data = nullptr;  // the block's bytes
        uint32_t length = 0;
        std::vector<uint8_t> input;  // a block read from a file
        // Set by the compression.
        std::vector<uint8_t> stored;
        uint32_t size = 0;  // input bytes
        uLong adler = 0;    // of the input bytes, for a block
        std::string error;  // the piece failed by result
        bool inputFault = false;
        bool done = false;
        bool threw = false;  // the pool keeps the exception
    };
    // With one thread the caller compresses each piece just before writing it.
    const std::size_t window = threads > 1 ? std::size_t(threads) * kPiecesInFlightPerThread : 1;
    std::vector<Slot> slots(std::size_t(std::max<uint64_t>(1, std::min<uint64_t>(pieces, window))));
    std::mutex mutex;
    std::condition_variable finished;
    xZipWriterProgress progress;
    progress.entriesTotal = count;
    for (const Entry& entry : entries_) progress.bytesTotal += entry.expectedSize;
    std::atomic<bool> stop{false};
    xBlockDeflater deflater(level_);

    auto compress = [&](std::size_t index) {
        Slot& slot = slots[index % slots.size()];
        const Entry& entry = entries_[slot.entry];
        std::vector<uint8_t> stored;
        uint32_t size = 0;
        uLong adler = 0;
        std::string error;
        bool inputFault = false;
        try {
            // The output is sized for the worst case; a piece that waits for
            // its turn keeps only its own bytes.
            if (stop) {
                // skipped: an earlier piece failed
            } else if (slot.whole) {
                if (compressOne(deflater, entry, stored, size, error, inputFault)) stored.shrink_to_fit();
            } else {
                size = slot.length;
                adler = adler32(adler32(0, Z_NULL, 0), slot.data, slot.length);
                if (deflater.compress(slot.data, slot.length, slot.first, slot.last, stored))
                    stored.shrink_to_fit();
                else
                    error = "cannot compress entry " + quotedName(entry.name);
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex);
            slot.done = slot.threw = true;
            finished.notify_all();
            throw;
        }
        std::lock_guard<std::mutex> lock(mutex);
        slot.stored = std::move(stored);
        slot.size = size;
        slot.adler = adler;
        slot.error = std::move(error);
        slot.inputFault = inputFault;
        slot.done = true;
        if (slot.last) ++progress.entriesDone;
        progress.bytesDone += slot.whole ? entry.expectedSize : slot.length;
        finished.notify_all();
    };

    // The entry being cut into blocks: its blocks are handed out, and a
    // file's read, in order on the writing thread.
    struct Cutting {
        bool active = false;
        std::size_t entry = 0;
        std::optional<xSharedPtr<xInStream>> file;  // none for an entry from memory
        uint64_t size = 0;
        uint64_t offset = 0;

        void end() {
            active = false;
            file.reset();
            size = offset = 0;
        }
    } cutting;
    std::size_t nextEntry = 0;
    enum class HandOut { None, Piece, Failed };
    // Fills `slot` with the next piece. Failed: the slot is done, with the
    // input's failure, and no piece follows.
    auto handOut = [&](Slot& slot) {
        auto unreadable = [&](std::size_t index) {
            slot.error = "cannot read the file for entry " + quotedName(entries_[index].name);
            slot.inputFault = true;
            slot.done = true;
            cutting.end();
            return HandOut::Failed;
        };
        if (!cutting.active) {
            if (nextEntry == count) return HandOut::None;
            const std::size_t index = nextEntry++;
            const Entry& entry = entries_[index];
            slot.entry = index;
            if (pieceCount(entry.expectedSize) == 1) return HandOut::Piece;
            cutting.active = true;
            cutting.entry = index;
            if (entry.path.empty()) {
                cutting.size = entry.bytes.size();
            } else {
                const xSharedPtr<xInStream>& file = cutting.file.emplace(openFileHandleInStream(entry.path, platform_));
                if (!file || !file->isOpen() || file->size() <= 0) return unreadable(index);
                cutting.size = uint64_t(file->size());
            }
        }
        const Entry& entry = entries_[cutting.entry];
        const uint32_t length = uint32_t(std::min<uint64_t>(cutting.size - cutting.offset, kZipWriterBlockSize));
        slot.entry = cutting.entry;
        slot.whole = false;
        slot.first = cutting.offset == 0;
        slot.last = cutting.offset + length == cutting.size;
        slot.length = length;
        if (cutting.file) {
            slot.input.resize(length);
            slot.data = slot.input.data();
            if ((*cutting.file)->read(slot.input.data(), length) != length) return unreadable(cutting.entry);
        } else {
            slot.data = entry.bytes.data() + cutting.offset;
        }
        cutting.offset += length;
        if (slot.last) cutting.end();
        return HandOut::Piece;
    };

    // Declared after everything its tasks use, so that its workers are
    // joined first when this function is left by an exception. Without
    // workers the pool runs each task inside submit().
    xTaskPool pool(threads > 1 ? threads : 0);

    Clock::time_point lastReport = Clock::now();
    // Reports with `lock` held; the callback runs without it.
    auto report = [&](std::unique_lock<std::mutex>& lock) {
        const xZipWriterProgress snapshot = progress;
        lock.unlock();
        progress_(snapshot);
        lock.lock();
        lastReport = Clock::now();
    };

    area.table.assign(std::size_t(count) * kZipRecordSize, 0);
    bool ok = true;
    bool handedOut = false;  // every piece handed out, or a failure ended them
    std::size_t submitted = 0;
    // The entry being written: where its stream begins, and its sums so far.
    uint64_t entryOffset = 0;
    uint64_t entryStored = 0;
    uint32_t entrySize = 0;
    uLong entryAdler = 0;
    for (std::size_t written = 0; ok; ++written) {
        for (; !handedOut && submitted < written + slots.size(); ++submitted) {
            Slot& next = slots[submitted % slots.size()];
            next = Slot();
            const HandOut handed = handOut(next);
            if (handed == HandOut::None) {
                handedOut = true;
                break;
            }
            if (handed == HandOut::Failed) {
                handedOut = true;
            } else {
                pool.submit([&compress, submitted] { compress(submitted); });
            }
        }
        if (written == submitted) break;
        Slot& slot = slots[written % slots.size()];
        {
            std::unique_lock<std::mutex> lock(mutex);
            while (!slot.done) {
                if (!progress_) {
                    finished.wait(lock);
                } else if (finished.wait_until(lock, lastReport + kProgressInterval) == std::cv_status::timeout) {
                    report(lock);
                }
            }
            if (progress_ && Clock::now() >= lastReport + kProgressInterval) report(lock);
        }
        if (slot.threw) {
            ok = false;  // the pool re-raises the exception below
            continue;
        }
        const Entry& entry = entries_[slot.entry];
        if (!slot.error.empty()) {
            lastError_ = slot.error;
            if (slot.inputFault) failedInput_ = entry.path;
            ok = false;
            continue;
        }
        if (slot.first) {
            entryOffset = area.length;
            entryStored = 0;
            entrySize = 0;
            entryAdler = slot.adler;
        } else {
            entryAdler = adler32_combine(entryAdler, slot.adler, z_off_t(slot.size));
        }
        entrySize += slot.size;
        if (!slot.whole && slot.last) appendBigEndian(slot.stored, uint32_t(entryAdler));
        entryStored += slot.stored.size();
        area.length += slot.stored.size();
        if (slot.last) {
            xZipRecord record;
            std::memset(&record, 0, sizeof record);
            record.offset = uint32_t(std::min<uint64_t>(entryOffset, UINT32_MAX));
            record.storedSize = uint32_t(std::min<uint64_t>(entryStored, UINT32_MAX));
            record.size = entrySize;
            std::memcpy(record.name, entry.name.data(), entry.name.size());
            std::memcpy(area.table.data() + slot.entry * kZipRecordSize, &record, sizeof record);
            area.inflated += entrySize;
        }
        if (kZipHeaderSize + area.length > kMaxPackageSize) {
            lastError_ = "the package would be more than " + std::to_string(kMaxPackageSize) +
                         " bytes long, the most that can be read";
            ok = false;
        } else {
            ok = sink(slot.stored);
        }
        std::vector<uint8_t>().swap(slot.stored);
        std::vector<uint8_t>().swap(slot.input);
    }
    // After a failure the pieces not begun yet are skipped.
    stop = true;
    pool.wait();
    if (ok && progress_) progress_(progress);
    return ok;
}

bool xZipWriter::finishHeader(const DataArea& area, xZipHeader& header, std::vector<uint8_t>& storedTable) {
    const uint32_t count = uint32_t(entries_.size());
    const uint32_t tableSize = count * kZipRecordSize;
    storedTable.clear();
    if (count > 0 && !zipDeflate(area.table.data(), area.table.size(), level_, storedTable)) {
        lastError_ = "cannot compress the record table";
        return false;
    }
    const uint64_t packageSize = kZipHeaderSize + storedTable.size() + area.length;
    if (packageSize > kMaxPackageSize) {
        lastError_ = "the package would be " + std::to_string(packageSize) + " bytes long; at most " +
                     std::to_string(kMaxPackageSize) + " can be read";
        return false;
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

void xZipWriter::setErrorText(const char* text) noexcept {
    try {
        lastError_ = text;
    } catch (...) {
        lastError_.clear();
    }
}

bool xZipWriter::guarded(const std::function<bool()>& write) {
    failedInput_.clear();
    try {
        return write();
    } catch (const std::bad_alloc&) {
        setErrorText("out of memory while writing the package");
    } catch (const std::exception& e) {
        setErrorText(e.what());
    } catch (...) {
        setErrorText("an unexpected error while writing the package");
    }
    return false;
}

bool xZipWriter::write(xOutStream& out) {
    if (!out.isOpen()) {
        lastError_ = "cannot write the package file";
        return false;
    }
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
        if (!ok || !out.flush()) {
            lastError_ = "cannot write the package file";
            return false;
        }
        return true;
    });
}

bool xZipWriter::writeFile(const std::string& path) {
    xSafeFileWriter out(path, xPathEncoding::Ansi, platform_);
    if (!prepareFile(out)) return false;
    if (!out.replace()) {
        lastError_ = safeWriteText(out.failure());
        return false;
    }
    return true;
}

bool xZipWriter::prepareFile(xSafeFileWriter& out) {
    return guarded([&] {
        if (!out.begin()) {
            lastError_ = safeWriteText(out.failure());
            return false;
        }
        DataAreaFile data(platform_, out.target());
        if (!data.create()) {
            out.abandon();
            lastError_ = safeWriteText(xSafeWriteFailure::NoTemporaryFile);
            return false;
        }
        DataArea area;
        const bool compressed = compressInOrder(
            [&](std::vector<uint8_t>& stored) {
                if (data.append(stored.data(), stored.size())) return true;
                lastError_ = safeWriteText(xSafeWriteFailure::Write);
                return false;
            },
            area);
        xZipHeader header;
        std::vector<uint8_t> storedTable;
        if (!compressed || !finishHeader(area, header, storedTable)) {
            out.abandon();
            return false;
        }
        if (!out.write(&header, sizeof header) || !out.write(storedTable.data(), storedTable.size()) ||
            !data.copyTo(out, area.length)) {
            out.abandon();
            lastError_ = safeWriteText(xSafeWriteFailure::Write);
            return false;
        }
        data.remove();
        if (!out.prepare()) {
            lastError_ = safeWriteText(out.failure());
            return false;
        }
        return true;
    });
}
