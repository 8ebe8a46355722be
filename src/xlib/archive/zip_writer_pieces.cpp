/*
 * Cuts entries into pieces on one thread and compresses each piece independently of the others.
 * next() moves a cursor: with no entry open it calls beginEntry(), then hands out the bytes from
 * offset_ on and closes the entry once offset_ reaches size_. compressZipWriterPiece works from
 * its arguments alone, but a piece from memory still points into its entry's bytes, so those must
 * stay in place until it is compressed.
 */
#include "archive/zip_writer_pieces.h"

#include <zlib.h>

#include <algorithm>

#include "archive/deflate_block.h"
#include "stream/file_stream_factories.h"

uint64_t zipWriterPieceCount(const std::vector<xZipWriterEntry>& entries) {
    uint64_t pieces = 0;
    // Rounds up: 1048576 bytes make one piece and 1048577 make two. A length of 0 still counts as
    // one.
    for (const xZipWriterEntry& entry : entries)
        pieces += std::max<uint64_t>(1, (entry.expectedSize + kZipWriterBlockSize - 1) / kZipWriterBlockSize);
    return pieces;
}

xZipWriterStoredPiece compressZipWriterPiece(xBlockDeflater& deflater, xZipWriterPiece piece) {
    xZipWriterStoredPiece result;
    result.entry = piece.entry;
    result.first = piece.first;
    result.last = piece.last;
    result.size = piece.length;
    result.adler = uint32_t(adler32(adler32(0, Z_NULL, 0), piece.data(), piece.length));
    std::vector<uint8_t> stored;
    if (!deflater.compress(piece.data(), piece.length, piece.first, piece.last, stored)) {
        result.failed = true;
        return result;
    }
    // The output was sized for the worst case; a piece that waits for its
    // turn keeps only its own bytes, and room for the adler32 the writer
    // puts behind an entry's last piece. The input goes first, so that the
    // copy may take its place.
    std::vector<uint8_t>().swap(piece.read);
    result.stored.reserve(stored.size() + (piece.last ? 4 : 0));
    result.stored.assign(stored.begin(), stored.end());
    return result;
}

xZipWriterPieces::xZipWriterPieces(const std::vector<xZipWriterEntry>& entries, xPlatform& platform)
    : entries_(entries), platform_(platform) {}

bool xZipWriterPieces::next(xZipWriterPiece& piece) {
    if (unreadable_) return false;
    if (!cutting_) {
        if (next_ == entries_.size()) return false;
        if (!beginEntry()) return unreadable();
    }
    piece = xZipWriterPiece();
    piece.entry = entry_;
    // An entry of 2621440 bytes gives pieces of 1048576, 1048576 and 524288; only the third ends
    // at size_ and is last.
    piece.length = uint32_t(std::min<uint64_t>(size_ - offset_, kZipWriterBlockSize));
    piece.first = offset_ == 0;
    piece.last = offset_ + piece.length == size_;
    if (file_) {
        piece.read.resize(piece.length);
        // A short read, as from a file that shrank after it was opened, fails the entry, because
        // size_ already fixed where its pieces end.
        if ((*file_)->read(piece.read.data(), piece.length) != piece.length) return unreadable();
    } else {
        piece.memory = entries_[entry_].bytes.data() + offset_;
    }
    offset_ += piece.length;
    if (piece.last) {
        cutting_ = false;
        file_.reset();
    }
    return true;
}

bool xZipWriterPieces::beginEntry() {
    entry_ = next_++;
    cutting_ = true;
    offset_ = 0;
    const xZipWriterEntry& entry = entries_[entry_];
    if (entry.path.empty()) {
        size_ = entry.bytes.size();
        return true;
    }
    const xSharedPtr<xInStream>& file = file_.emplace(openFileHandleInStream(entry.path, platform_));
    if (!file || !file->isOpen() || file->size() <= 0) return false;
    size_ = uint64_t(file->size());
    return true;
}

bool xZipWriterPieces::unreadable() {
    // Once set, this makes every later next() return false, so the entries behind the failed one
    // are not begun.
    unreadable_ = entry_;
    cutting_ = false;
    file_.reset();
    return false;
}
