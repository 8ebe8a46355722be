#pragma once
// A package entry inflated straight into a file, a piece at a time, through
// xSafeFileWriter: the memory it takes does not grow with the entry, and the
// file is replaced only once the entry has inflated whole.
#include <string>

#include "archive/zip_archive.h"
#include "core/safe_file_writer.h"
#include "os/apply_progress.h"

// Inflates the entry under `name` into `writer`'s temporary file and commits
// it. True when the target holds the entry whole; otherwise the target is
// untouched, and archive.entryFailure() tells the entry's fault or, when it
// is SinkRefused or None, writer.failure() tells the write's. `progress`,
// when given, is advanced by each piece the writer has taken.
bool inflateEntryToFile(xZipArchive& archive, const std::string& name, xSafeFileWriter& writer,
                        xApplyProgress* progress = nullptr);
