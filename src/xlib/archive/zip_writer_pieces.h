#pragma once
// The entries of a package being written, and the pieces they are
// compressed in: each entry is cut into blocks of kZipWriterBlockSize bytes,
// the last one shorter, so an entry of at most that many bytes is one block,
// both first and last. Where an entry is cut depends only on its length when
// its pieces are handed out (a file's length when it is opened then).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/shared_ptr.h"
#include "stream/in_stream.h"

class xBlockDeflater;
class xPlatform;

// Entries longer than this are compressed in blocks of this many bytes.
constexpr uint32_t kZipWriterBlockSize = 1u << 20;

// An entry added to the writer, with its bytes in memory or in a file.
struct xZipWriterEntry {
    std::string name;
    std::string folded;          // the name as the reader compares it
    std::string path;            // empty for an entry from memory
    std::vector<uint8_t> bytes;  // an entry from memory
    uint64_t expectedSize = 0;   // its length when it was added
};

// The pieces `entries` make by the lengths they were added with.
uint64_t zipWriterPieceCount(const std::vector<xZipWriterEntry>& entries);

// One block of an entry.
struct xZipWriterPiece {
    std::size_t entry = 0;  // its index
    bool first = true;      // the entry's first block: its stream begins here
    bool last = true;       // the entry's last block: its stream ends here
    uint32_t length = 0;
    const uint8_t* memory = nullptr;  // the bytes of an entry from memory
    std::vector<uint8_t> read;        // the bytes read from an entry's file

    const uint8_t* data() const { return memory ? memory : read.data(); }
};

// A piece compressed: its part of the entry's zlib stream (deflate_block.h),
// without the adler32 that ends the stream.
struct xZipWriterStoredPiece {
    std::size_t entry = 0;
    bool first = true;
    bool last = true;
    uint32_t size = 0;             // the piece's input bytes
    uint32_t adler = 0;            // their adler32
    std::vector<uint8_t> stored;   // empty when compression failed
    bool failed = false;
};

// Compresses `piece`, dropping its bytes before the result is made; any
// number of threads at once.
xZipWriterStoredPiece compressZipWriterPiece(xBlockDeflater& deflater, xZipWriterPiece piece);

// Hands out the pieces of `entries` in order, reading each file a piece at a
// time on the calling thread as its pieces are handed out, so that only the
// pieces handed out and not yet dropped are held.
class xZipWriterPieces {
public:
    // Files are opened through `platform` (ANSI paths); both must outlive
    // this.
    xZipWriterPieces(const std::vector<xZipWriterEntry>& entries, xPlatform& platform);
    xZipWriterPieces(const xZipWriterPieces&) = delete;
    xZipWriterPieces& operator=(const xZipWriterPieces&) = delete;

    // Fills `piece` with the next piece. False after the last piece, and
    // when an entry's file cannot be opened or read (or is empty now):
    // unreadableEntry() then tells which, and no piece follows.
    bool next(xZipWriterPiece& piece);
    const std::optional<std::size_t>& unreadableEntry() const { return unreadable_; }

private:
    // Opens the next entry for cutting; false when its file cannot be read.
    bool beginEntry();
    bool unreadable();

    const std::vector<xZipWriterEntry>& entries_;
    xPlatform& platform_;
    std::size_t next_ = 0;       // the entry to begin next
    bool cutting_ = false;       // an entry has pieces left to hand out
    std::size_t entry_ = 0;      // the entry being cut
    std::optional<xSharedPtr<xInStream>> file_;  // its file; none for an entry from memory
    uint64_t size_ = 0;          // its length
    uint64_t offset_ = 0;        // its bytes handed out
    std::optional<std::size_t> unreadable_;
};
