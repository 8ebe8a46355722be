#pragma once
// Reading a package with the launcher's own reader, and telling a person
// what it found wrong in the reader's own words.
#include <string>

#include "archive/zip_archive.h"

namespace zpk {

// The arguments of a command that takes one package and no option: 0 with
// `package` set, or the usage error's exit code after its message.
int takeOnePackage(int argc, char** argv, int first, const std::string& command, std::string& package);

// Binds and loads `archive` from the local path. On failure prints the
// reader's text, with the package path in it shown as GBK so that the whole
// line is GBK, and returns false; an empty package loads fine.
bool loadPackage(xZipArchive& archive, const std::string& localPath);

// The text that tells why an entry could not be opened, for the refusal the
// reader reported (xZipArchive::lastFailure): the tool's words where the
// kind tells a fact the reader has no text for, the reader's own text
// (zipFailureText) otherwise. `packageSize` is the package's length as the
// load found it.
std::string entryFaultText(const xFailure& failure, const xZipEntryInfo& entry, uint32_t packageSize);

// Why the most recent inflating of the record at `index` of the archive's
// records() failed, for the reason the reader gave (entryFaultText).
std::string entryFault(const xZipArchive& archive, std::size_t index);

}  // namespace zpk
