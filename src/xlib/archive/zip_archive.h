#pragma once
// The package reader: a package file (zip_format.h) as a flat directory of
// entries. Every way in rests on two private steps: one that opens the
// package's source (the file at the bound path, the bytes a caller handed
// over, or the stream a caller handed over for the load) and one that loads
// the header and record table from it, once. open(), openFromBytes() and
// openFromStream() only choose the source; the tree (getChildren / findChild
// / openFile) and the records (load(), openEntry, inflateEntry,
// inflateRecord) each load through the same step on first use. Each entry is
// read and inflated when it is opened, into a new xDataBufferStream that the
// caller owns and that outlives the archive, or handed on in pieces as it
// inflates (inflateEntry). The package file is open only during a load or an
// entry opening; held bytes are never a file.
//
// Nothing here throws for a missing or bad package: the operation yields
// nothing, and its failure (core/failure.h) is kept for lastFailure(), made
// where the check failed; the text the reader renders from it (GBK,
// zip_failure.h), where it has one, is kept for getLastError(). A load that
// fails leaves the archive empty for good.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/zip_failure.h"
#include "archive/zip_format.h"
#include "os/platform.h"

// One record: where its entry's data lies (the first 16 bytes of the record
// with the offset made absolute: 44 + tableStoredSize + record offset), and
// its name exactly as packed.
struct xZipEntryInfo {
    uint16_t extra1 = 0;
    uint16_t extra2 = 0;
    uint32_t offset = 0;
    uint32_t storedSize = 0;
    uint32_t size = 0;
    // Where the stored data begins, exact: `offset` holds a position beyond
    // 4 GiB as 4294967295, which no package reaches.
    uint64_t filePosition = 0;
    // The record's name bytes up to the first NUL (at most 127), unfolded:
    // the name to show, and to give a file made of the entry.
    std::string name;
};

// Takes one entry's inflated bytes, in order, as inflateEntry makes them.
class xZipEntrySink {
public:
    virtual ~xZipEntrySink() = default;
    // Called once before any bytes, when every check that needs no data has
    // passed: the entry claims `size` bytes. False refuses the entry.
    virtual bool begin(uint32_t size) = 0;
    // The next `size` bytes. False stops the inflate.
    virtual bool write(const uint8_t* data, uint32_t size) = 0;
};

class xZipArchive : public xArchive {
public:
    // The package file is opened through `platform`, its path read in
    // `encoding`.
    explicit xZipArchive(xPlatform& platform = defaultPlatform(), xPathEncoding encoding = xPathEncoding::Ansi);
    ~xZipArchive() override;

    // Binds to `path` (kept exactly as given, opened anew for every
    // operation). name = normalizePath(path) cut before its last '.', ended
    // with a backslash unless empty. False when the archive has children.
    bool open(const std::string& path) override;
    // Binds to `path` as open() does, with `bytes` the whole package file as
    // the caller read it: the load and every entry read them, and the file
    // is never opened. Texts quote `path`. False, keeping nothing, when
    // open() is false or the bytes are more than a stream measures (2 GiB).
    bool openFromBytes(const std::string& path, std::vector<uint8_t> bytes);
    // Binds to `path` as open() does, with `file` the package file that the
    // caller has open: the load reads it from its start instead of opening
    // the file again, and lets it go; each entry opens the file anew. A null
    // or closed `file` loads as a file that cannot be opened.
    bool openFromStream(const std::string& path, xSharedPtr<xInStream> file);
    // The text of the latest failure that set one (zipFailureText: which
    // do); empty again after an entry opening that succeeded.
    const std::string& getLastError() const override;
    // Loads the header and record table; `dir` must be the archive itself.
    void _loadInfo(xFileDir* dir) override;
    // Loads the header and record table unless the archive is loaded: the
    // load the tree's first getChildren makes, for callers of records() and
    // findEntryInfo(). The archive is loaded afterwards, whatever the load
    // found (lastFailure() tells).
    void load();
    // Reads and inflates one entry; empty for an unknown entry, a range
    // outside the file, an empty entry, or data that does not inflate to
    // exactly the entry's size (lastFailure() tells which).
    xSharedPtr<xInStream> _openEntry(xFileDir* entry) override;

    // Why the most recent load (_loadInfo, load) or entry opening (_openEntry,
    // openEntry, inflateEntry, inflateRecord) failed: what None when it
    // succeeded or none was made. Each sets it anew, whatever came before;
    // the kind tells a load's failure from an entry's. Its path is the
    // package path where the failure's text quotes it, else empty. An entry
    // opening of an archive whose own load failed fails for the load (it
    // finds no record): its failure is the load's. openFile calls _openEntry
    // only for a child it finds: a name that is not in the tree (or an
    // archive whose load failed) opens nothing and leaves it as it was.
    const xFailure& lastFailure() const { return lastFailure_; }

    // Loads the archive on first use, then opens the entry stored under the
    // folded `name` as _openEntry does, found in the entry map rather than
    // by the tree's linear search: for packages of many entries.
    xSharedPtr<xInStream> openEntry(const std::string& name);

    // Loads the archive on first use, then inflates the entry stored under
    // the folded `name` into `sink` a piece at a time: the memory it takes
    // does not grow with the entry beyond the whole-inflate bound
    // (inflateWholeUpTo). The checks and failures are _openEntry's,
    // plus SinkRefused; true only when the stored bytes inflated to exactly
    // the entry's size and the sink took them all. After a failure the sink
    // may hold part of the bytes: it must not use them.
    bool inflateEntry(const std::string& name, xZipEntrySink& sink);

    // An entry whose stored and inflated bytes together are at most `limit`
    // is inflated whole, in memory, with whole_inflate.h, and handed to a
    // sink in the same pieces; a larger one in pieces with zlib's inflate.
    // Either way gives the same bytes, and the same failure and text
    // (whole_inflate.h tells the few hand-made streams that only the whole
    // inflate takes). 0 inflates every entry in pieces.
    void inflateWholeUpTo(uint64_t limit) { wholeLimit_ = limit; }
    // The default, 4 MiB: the launcher's apply of files of 0.25 to 6 MiB
    // takes a quarter less time than in pieces, and 2 MiB more at its peak.
    static constexpr uint64_t kDefaultWholeLimit = 4 * 1024 * 1024;

    // The location stored under the folded `name`, or null. Does not load:
    // load() first.
    // Of records that share a fold, the later one.
    const xZipEntryInfo* findEntryInfo(const std::string& name) const;

    // Every record of the last load, in table order: records()[i] is the
    // record of getChildren()[i], each with its own location and packed name,
    // also where several share a fold. Does not
    // load: load() first.
    const std::vector<xZipEntryInfo>& records() const { return records_; }
    // inflateEntry for the record at `index` of records() itself, rather
    // than for the record its folded name finds. NoSuchEntry for an index
    // beyond them.
    bool inflateRecord(std::size_t index, xZipEntrySink& sink);
    // inflateRecord that leaves the archive as it is: no load, no failure
    // kept, no text set, the whole-inflate bound given rather than set, so
    // that any number of threads can read the records of one loaded archive
    // at once: it reads only what the load left, and opens the package
    // anew. Returns the entry's failure (what None: the sink took the entry
    // whole).
    xFailure inflateLoadedRecord(std::size_t index, xZipEntrySink& sink, uint64_t wholeLimit) const;

    // Inflates the zlib stream at source into exactly destSize bytes at
    // dest. Returns destSize, or 0 with the failure's text in errorText
    // (empty for a missing source).
    static uint32_t uncompressBuffer(uint8_t* dest, uint32_t destSize, const uint8_t* source,
                                     uint32_t sourceSize, std::string& errorText);

    const std::string& packagePath() const { return packagePath_; }
    bool ownDir() const { return ownDir_; }
    const std::map<std::string, xZipEntryInfo>& entries() const { return entries_; }
    const xZipHeader& header() const { return header_; }

private:
    // _openEntry for the entry stored under the folded `name`; the stream is
    // named with the folded name.
    xSharedPtr<xInStream> openNamedEntry(const std::string& name);
    // The checks made before the bytes of the entry at `info` are read from
    // `package` (null or closed: it could not be opened), in their order:
    // the package file, the range, the stored and the claimed size. The
    // first that fails, or none, with `package` then at the stored bytes.
    xFailure checkEntry(const xZipEntryInfo& info, xInStream* package) const;
    // inflateEntry's work once the record is found (null: none).
    bool inflateInto(const xZipEntryInfo* info, xZipEntrySink& sink);
    // Its part that touches nothing of the archive.
    xFailure inflateRecordInto(const xZipEntryInfo* info, xZipEntrySink& sink, uint64_t wholeLimit) const;
    // Inflates the entry's stored bytes, read from `package`, into `whole`
    // (info.size bytes) when given, else into `sink` (begun): whole where the
    // bound allows and the whole way settles it, else in pieces.
    xFailure inflateStored(xInStream& package, const xZipEntryInfo& info, uint8_t* whole, xZipEntrySink* sink,
                           uint64_t wholeLimit) const;
    // Binds to `path` (open()'s checks and names) and takes the source
    // every later read opens: `bytes` when `held`, else `handed` for the
    // load when given, else the file at `path`.
    bool bind(const std::string& path, bool held, std::vector<uint8_t> bytes,
              std::unique_ptr<xSharedPtr<xInStream>> handed);
    // The one way the package is opened, for the load and each entry alike:
    // `handed` (rewound) when given, else a stream over the bytes held, else
    // the file at packagePath_ opened now. Null or closed when it cannot be.
    xSharedPtr<xInStream> openSource(std::unique_ptr<xSharedPtr<xInStream>> handed) const;
    // The archive's one load, whichever way in asked for it: the source
    // opened and the table read from it, the outcome kept as the archive's
    // own.
    void loadSelf();
    // The archive's own load from `package`, in its steps: the header; the
    // stored table read and inflated, each step yielding the failure that
    // refused the package, if any; the records taken from the table, their
    // overlap refused; the records made children.
    xFailure loadFrom(xInStream& package);
    xFailure readHeader(xInStream& package);
    xFailure readTable(xInStream& package, xDataBuffer& stored) const;
    xFailure inflateTable(xDataBuffer& stored, xDataBuffer& table) const;
    void takeRecords(uint8_t* table);
    void addChildren();
    // A failure of the load, quoting the package path.
    xFailure refusal(xFailureKind what) const { return failureOf(what, packagePath_); }
    // A stream over the bytes handed over, borrowed from the archive.
    xSharedPtr<xInStream> heldPackage() const;
    // Ends the entry opening refused for `failure`, and yields no stream.
    xSharedPtr<xInStream> refuseEntry(const xFailure& failure);
    // Ends the entry opening that succeeded: no failure, no text.
    void entryOpened();
    // Makes `failure` the last one, and the text it renders, if any,
    // getLastError()'s.
    void keep(const xFailure& failure);

    xPlatform& platform_;
    xPathEncoding encoding_;
    uint64_t wholeLimit_ = kDefaultWholeLimit;
    bool fromBytes_ = false;
    std::vector<uint8_t> bytes_;        // the package file, when handed over whole
    std::unique_ptr<xSharedPtr<xInStream>> handedFile_;  // the package file for the load, when handed over open
    std::string packagePath_;
    bool ownDir_ = true;
    std::map<std::string, xZipEntryInfo> entries_;
    std::vector<xZipEntryInfo> records_;
    xZipHeader header_;
    std::string lastError_;  // zipFailureText of the latest failure that has one
    xFailure lastFailure_;
    xFailure selfLoadFailure_;  // the archive's own load
};
