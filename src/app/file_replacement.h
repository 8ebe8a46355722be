#pragma once
// Replacing a file's contents so that it holds, at every moment, either its
// old or its new bytes: the new bytes go to a temporary file beside it, are
// checked and flushed to disk, and the temporary file is moved over the
// destination in one step. Paths are GBK bytes, as the file-stream family
// reads them.
#include <cstdint>
#include <string>

// The temporary file used for `destination`; a leftover from an interrupted
// run is overwritten by the next attempt and never read.
std::string replacementTempPath(const std::string& destination);

// False, with the destination untouched and no temporary file left, when the
// destination is read-only or in use, or the bytes could not all be written.
// Missing parent directories are created.
bool replaceFileContents(const std::string& destination, const void* data, uint32_t size);
