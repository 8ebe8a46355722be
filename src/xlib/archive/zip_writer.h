#pragma once
// Writes packages that xZipArchive accepts (zip_format.h): every entry is its
// own zlib stream, the streams lie one after another in the data area in the
// order the entries were added, the record table lists them in that order
// and is one zlib stream itself, and the header closes the count.
//
// Entries are checked as they are added: a name must have 1 to 127 bytes, no
// NUL, and differ from every other name after ASCII case folding (the reader
// folds names); an entry must not be empty (a stored size or size of 0 can
// never be read). A package is at most 2147483647 bytes long, the most a
// reader stream can measure.
//
// Entries are compressed on workers of their own (xOrderedWork) when more
// than one thread is asked for; their files are read on the writing thread.
// Every entry is one zlib stream that any inflater reads, compressed by
// libdeflate (deflate_block.h): cut into pieces of kZipWriterBlockSize bytes
// (zip_writer_pieces.h; the last one shorter, so an entry of at most that
// many bytes is one piece), each compressed on its own as raw deflate with
// no history before it, joined behind one zlib header and closed with the
// adler32 of the whole entry. The record table is zlib's. An entry is cut by
// its length when it is read. Where pieces begin depends only on the entry's
// length, and how a piece is compressed only on its bytes, so the package's
// bytes do not depend on the number of threads. Each compressed piece is
// written out as soon as every piece before it is, and no piece is
// compressed more than two pieces per thread ahead of the one written next:
// a package file is written holding a few blocks at a time, whatever its
// size or the size of its entries.
//
// Failures are reported by result, an exception in compression (a failed
// allocation) included, with failure() saying why; the writer makes no text.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/zip_format.h"
#include "archive/zip_writer_pieces.h"
#include "core/failure.h"
#include "os/platform.h"

class xOutStream;
class xSafeFileWriter;

// The longest package the writer makes: the most a reader stream can measure.
constexpr uint64_t kZipWriterMaxPackageSize = INT32_MAX;

struct xZipWriterProgress {
    std::size_t entriesDone = 0;
    std::size_t entriesTotal = 0;
    uint64_t bytesDone = 0;   // input bytes compressed so far
    uint64_t bytesTotal = 0;  // input bytes of every entry
};

class xZipWriter {
public:
    // Input files are read, and package files written, through `platform`
    // (ANSI paths).
    explicit xZipWriter(xPlatform& platform = defaultPlatform());
    ~xZipWriter();
    xZipWriter(const xZipWriter&) = delete;
    xZipWriter& operator=(const xZipWriter&) = delete;

    // dirMode of the header; kZipDirModeBesidePackage unless set.
    void setDirMode(uint16_t dirMode) { dirMode_ = dirMode; }
    // Compression level 0 (stored) to 9, or -1 for the default (6): the
    // entries' deflate and the record table's.
    void setLevel(int level) { level_ = level; }
    // Compression threads; 0 (the default) for one per hardware thread. With
    // one, the entries are compressed on the writing thread itself.
    void setThreads(unsigned threads) { threads_ = threads; }
    // Called on the writing thread now and then while entries compress (at
    // most every 200 ms), and once when all are done.
    void setProgress(std::function<void(const xZipWriterProgress&)> progress) { progress_ = std::move(progress); }

    // Adds an entry from bytes in memory, copied.
    bool addEntry(const std::string& name, const void* data, uint32_t size);
    // Adds an entry whose bytes are read from the file at `path` when the
    // package is written. The file must exist and not be empty now.
    bool addFile(const std::string& name, const std::string& path);

    // Compresses every entry and writes the package to `out`. A stream
    // cannot go back to the table, so the compressed entries are all held
    // until the end.
    bool write(xOutStream& out);
    // The same into the file at `path`, through xSafeFileWriter: the
    // compressed entries go, in order, to a temporary data file beside
    // `path`; then the header, the table and that data go to the safe
    // writer's temporary file, which replaces the file at `path` in one step.
    // On any failure the file at `path` keeps its old bytes (or stays
    // missing) and no temporary file remains. A read-only file at `path` is
    // refused; missing folders above it are made. Every input is read before
    // the file is replaced, so a package may replace one of its own inputs.
    bool writeFile(const std::string& path);
    // The first half of writeFile: the package written whole and flushed
    // under `out`'s temporary name (xSafeFileWriter::prepare), for the
    // caller to move over the target (xSafeFileWriter::replace) or abandon.
    // On failure nothing of it remains.
    bool prepareFile(xSafeFileWriter& out);

    std::size_t entryCount() const { return entries_.size(); }
    // Why the last call that returned false failed (a call that succeeds
    // leaves it as it was): the check or step, by its kind (failure.h, the
    // package writer's group, or the safe writer's for the package file
    // itself); detail, the entry it concerns where there is one; path, the
    // input file whose reading made a write fail, so that the failure is
    // reported under its name, and empty for any other failure (the package
    // file is the caller's); system, where a system call failed.
    const xFailure& failure() const { return failure_; }

private:
    struct DataArea;
    // Takes each compressed piece in order, and may take its bytes; false
    // (with failure() set) stops the writing.
    using DataSink = std::function<bool(std::vector<uint8_t>& stored)>;

    bool checkName(const std::string& name, std::string& folded);
    // Keeps `failure`; false.
    bool refuse(xFailure failure);
    // Runs `write`; an exception that leaves it is a failure of its own.
    bool guarded(const std::function<bool()>& write);
    void failByException(xFailureKind what, const char* detail) noexcept;
    // The threads that compress: as asked, and no more than there are pieces.
    unsigned compressionThreads() const;
    // Compresses every entry and hands its pieces to `sink` in order,
    // filling the records of `area`.
    bool compressInOrder(const DataSink& sink, DataArea& area);
    // Adds `piece`, the next one in order, to `area`, with the adler32 behind
    // the last piece of its entry; false (with failure() set) when it
    // failed or the package would grow past its limit.
    bool appendPiece(xZipWriterStoredPiece& piece, DataArea& area);
    // The header and the stored record table in front of `area`.
    bool finishHeader(const DataArea& area, xZipHeader& header, std::vector<uint8_t>& storedTable);

    xPlatform& platform_;
    uint16_t dirMode_ = kZipDirModeBesidePackage;
    int level_ = -1;
    unsigned threads_ = 0;
    std::function<void(const xZipWriterProgress&)> progress_;
    std::vector<xZipWriterEntry> entries_;
    xFailure failure_;
};

// Compresses `size` bytes into one zlib stream (RFC 1950) at `level`.
// False when zlib fails or the stream would not fit in 2147483647 bytes.
bool zipDeflate(const uint8_t* data, uint64_t size, int level, std::vector<uint8_t>& out);
