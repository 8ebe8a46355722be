#pragma once
// Why the package reader refused, and what it said: the reason of its most
// recent load (xZipArchive::loadFailure) or entry opening
// (xZipArchive::entryFailure), and both with their text and the package path
// in one value (xZipArchive::lastFailure). Each reason names the one check
// that failed.
//
// The reasons sit beside the reader's failure texts (zip_messages.h) and do
// not replace them; beside each reason is what getLastError() holds after
// it. Every failed load sets a text; an entry opening sets one only where
// noted and otherwise leaves the text of an earlier operation in place.
#include <cstddef>
#include <string>

enum class xZipFailure {
    None,  // the operation succeeded (or none has been made yet)

    // The load (_loadInfo).
    NotSelf,       // asked to load a node other than the archive: kNotSelf
    TooSmall,      // the file is shorter than the header: parse + kTooSmallSuffix
    BadHeader,     // the header fails isValid() or packageSize is not the file's
                   // length: parse + kBadHeaderSuffix
    TableTooLong,  // the stored table cannot be read whole: parse + kTableTooLongSuffix
    TableInflate,  // the stored table does not inflate to exactly tableSize:
                   // parse + kTableSuffix + the inflate step's text (maybe empty)
    OverlappingRecords,  // the stored bytes of two readable records overlap (zip_format.h):
                         // parse + kOverlapSuffix

    // An entry opening (_openEntry).
    NoSuchEntry,             // no record under the entry's name; text unchanged
    RangeOutsideFile,        // offset + storedSize lies beyond the file's end; text unchanged
    EmptyStored,             // storedSize is 0; text unchanged
    SizeBeyondDeflateBound,  // size exceeds zipMaxInflatedSize(storedSize): kInflateFailed
    ShortRead,               // the stored bytes cannot be read whole; text unchanged
    EmptyEntry,              // size is 0: kBadDestination
    InflateFailed,           // the stored bytes do not inflate to exactly size bytes: kInflateFailed
    SinkRefused,             // inflateEntry's sink refused to begin or to take bytes; text unchanged

    // Either.
    CannotOpen,   // the package file cannot be opened: for a load, open prefix + path +
                  // suffix; for an entry, text unchanged
    OutOfMemory,  // storage for the bytes cannot be had. A load: for the stored table,
                  // parse + kTableTooLongSuffix; for the inflated table, parse +
                  // kTableSuffix + kBadDestination. An entry: for the inflated bytes,
                  // kBadDestination; for the stream or the pieces read and
                  // inflated at a time, text unchanged
};

// One refusal whole: its reason, the reader's text for it and the package
// path that text quotes, each as the reader made it, so that no caller takes
// a text apart or puts one together.
struct xZipFailureReport {
    xZipFailure reason = xZipFailure::None;
    // The text this refusal set, byte for byte what getLastError() returned
    // right after it (GBK); empty where the reason sets none (getLastError()
    // then still holds an earlier operation's text).
    std::string text;
    // The package path exactly as the text quotes it, at byte `pathAt` of
    // the text; empty (and pathAt 0) for a text that quotes none.
    std::string path;
    std::size_t pathAt = 0;

    // The text with `shown` standing where it quotes the path: for a caller
    // that shows paths in another spelling. The text itself when it quotes
    // none.
    std::string textShowingPathAs(const std::string& shown) const {
        if (path.empty()) return text;
        return text.substr(0, pathAt) + shown + text.substr(pathAt + path.size());
    }
};
