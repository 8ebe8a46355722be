#include "archive/zip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/paths.h"
#include "core/string_utils.h"
#include "stream/file_stream_factories.h"

namespace {

constexpr uint64_t kMaxPackageSize = INT32_MAX;
// zlib counts in uInt; hand it at most this much at once.
constexpr uint64_t kZlibChunk = 1u << 30;

std::string quotedName(const std::string& text) { return "\"" + text + "\""; }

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

xZipWriter::xZipWriter() = default;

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
    xSharedPtr<xInStream> file = openFileHandleInStream(path);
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

bool xZipWriter::compressOne(Entry& entry, std::string& error) {
    if (!entry.stored.empty()) return true;  // compressed by an earlier write
    if (!entry.path.empty()) {
        xSharedPtr<xInStream> file = openFileHandleInStream(entry.path);
        if (!file || !file->isOpen() || file->size() <= 0) {
            error = "cannot read the file for entry " + quotedName(entry.name);
            return false;
        }
        const uint32_t length = uint32_t(file->size());
        entry.bytes.resize(length);
        if (file->read(entry.bytes.data(), length) != length) {
            error = "cannot read the file for entry " + quotedName(entry.name);
            return false;
        }
    }
    entry.size = uint32_t(entry.bytes.size());
    const bool deflated = zipDeflate(entry.bytes.data(), entry.bytes.size(), level_, entry.stored);
    std::vector<uint8_t>().swap(entry.bytes);
    if (!deflated) {
        error = "cannot compress entry " + quotedName(entry.name);
        return false;
    }
    return true;
}

bool xZipWriter::compressAll() {
    xZipWriterProgress progress;
    progress.entriesTotal = entries_.size();
    for (const Entry& entry : entries_) progress.bytesTotal += entry.expectedSize;

    std::mutex mutex;
    std::condition_variable changed;
    std::size_t next = 0;
    std::size_t running = 0;
    std::string firstError;

    // Each worker takes the next entry until none is left or one has failed.
    auto work = [&]() {
        std::unique_lock<std::mutex> lock(mutex);
        while (next < entries_.size() && firstError.empty()) {
            Entry& entry = entries_[next++];
            lock.unlock();
            std::string error;
            const bool ok = compressOne(entry, error);
            lock.lock();
            if (!ok && firstError.empty()) firstError = error;
            ++progress.entriesDone;
            progress.bytesDone += entry.expectedSize;
            changed.notify_all();
        }
        --running;
        changed.notify_all();
    };

    unsigned threads = threads_ ? threads_ : std::max(1u, std::thread::hardware_concurrency());
    threads = unsigned(std::max<std::size_t>(1, std::min<std::size_t>(threads, entries_.size())));
    running = threads;
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < threads; ++i) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer threads than asked for still do the work
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        running -= threads - workers.size();
    }
    if (workers.empty()) {
        ++running;
        work();
    }
    // The writing thread only reports, so the callback never runs elsewhere.
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (running > 0) {
            changed.wait_for(lock, std::chrono::milliseconds(200));
            if (progress_ && running > 0) {
                const xZipWriterProgress snapshot = progress;
                lock.unlock();
                progress_(snapshot);
                lock.lock();
            }
        }
    }
    for (std::thread& worker : workers) worker.join();
    if (progress_) progress_(progress);
    if (!firstError.empty()) {
        lastError_ = firstError;
        return false;
    }
    return true;
}

namespace {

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

}  // namespace

bool xZipWriter::write(xOutStream& out) {
    if (!out.isOpen()) {
        lastError_ = "cannot write the package file";
        return false;
    }
    return compressAll() && writeCompressed(out);
}

bool xZipWriter::writeCompressed(xOutStream& out) {

    const uint32_t count = uint32_t(entries_.size());
    const uint32_t tableSize = count * kZipRecordSize;
    std::vector<uint8_t> table(tableSize);
    uint64_t dataLength = 0;
    uint64_t inflatedTotal = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const Entry& entry = entries_[i];
        xZipRecord record;
        std::memset(&record, 0, sizeof record);
        record.offset = uint32_t(std::min<uint64_t>(dataLength, UINT32_MAX));
        record.storedSize = uint32_t(entry.stored.size());
        record.size = entry.size;
        std::memcpy(record.name, entry.name.data(), entry.name.size());
        std::memcpy(table.data() + std::size_t(i) * kZipRecordSize, &record, sizeof record);
        dataLength += entry.stored.size();
        inflatedTotal += entry.size;
    }
    std::vector<uint8_t> storedTable;
    if (count > 0 && !zipDeflate(table.data(), table.size(), level_, storedTable)) {
        lastError_ = "cannot compress the record table";
        return false;
    }
    const uint64_t packageSize = kZipHeaderSize + storedTable.size() + dataLength;
    if (packageSize > kMaxPackageSize) {
        lastError_ = "the package would be " + std::to_string(packageSize) + " bytes long; at most " +
                     std::to_string(kMaxPackageSize) + " can be read";
        return false;
    }

    xZipHeader header;
    header.packageSize = uint32_t(packageSize);
    // Beyond its lower bound the reader ignores it: the unpacked total.
    header.unpackedSize = uint32_t(std::min<uint64_t>(kZipHeaderSize + uint64_t(tableSize) + inflatedTotal, UINT32_MAX));
    header.dirMode = dirMode_;
    header.recordCount = uint16_t(count);
    header.tableStoredSize = uint32_t(storedTable.size());
    header.tableSize = tableSize;

    bool ok = writeAll(out, &header, sizeof header) && writeAll(out, storedTable.data(), storedTable.size());
    for (std::size_t i = 0; ok && i < entries_.size(); ++i)
        ok = writeAll(out, entries_[i].stored.data(), entries_[i].stored.size());
    if (!ok || !out.flush()) {
        lastError_ = "cannot write the package file";
        return false;
    }
    return true;
}

bool xZipWriter::writeFile(const std::string& path) {
    // Every input is read before the output is created, so a package may
    // replace one of its own inputs.
    if (!compressAll()) return false;
    bool ok = false;
    {
        xSharedPtr<xOutStream> out = openFileHandleOutStream(path);
        if (!out || !out->isOpen()) {
            lastError_ = "cannot create the package file";
            return false;
        }
        ok = writeCompressed(*out);
    }
    if (!ok) deleteFile(path);
    return ok;
}
