#pragma once
// A package entry inflated straight into a file, a piece at a time, through
// xSafeFileWriter: the memory it takes does not grow with the entry beyond
// the archive's whole-inflate bound, and the file is replaced only once the
// entry has inflated whole.
#include <string>

#include "archive/zip_archive.h"
#include "core/safe_file_writer.h"
#include "os/apply_progress.h"

// Inflates the entry under `name` into `writer`'s temporary file and commits
// it. True when the target holds the entry whole; otherwise the target is
// untouched, and archive.lastFailure() tells the entry's fault (the load's,
// for a package that did not load) or, when it is SinkRefused or None,
// writer.failure() tells the write's.
bool inflateEntryToFile(xZipArchive& archive, const std::string& name, xSafeFileWriter& writer);

// The same for the record at `index` of archive.records() itself (whatever
// other records share its fold), through xZipArchive::inflateLoadedRecord,
// for threads that share one loaded archive: the entry inflated whole up to
// `wholeLimit`, and the entry's failure in `failure` (what None, with
// false, when the write failed: writer.failure() tells why).
bool inflateLoadedRecordToFile(const xZipArchive& archive, std::size_t index, uint64_t wholeLimit,
                               xSafeFileWriter& writer, xFailure& failure);

// The first half of inflateEntryToFile: the entry inflated into `writer`'s
// temporary file and prepared (xSafeFileWriter::prepare), so that the target
// is replaced only by a later writer.replace(). True when the temporary file
// holds the entry whole, flushed and closed; failures as above, with the
// temporary file gone. `progress`, when given, is advanced by each piece the
// writer has taken.
bool inflateEntryToPreparedFile(xZipArchive& archive, const std::string& name, xSafeFileWriter& writer,
                                xApplyProgress* progress = nullptr);
