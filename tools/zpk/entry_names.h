#pragma once
// Entry names as the tool handles them: GBK bytes, one flat list.
#include <string>

namespace zpk {

// True for a name that can only ever be a file directly inside a folder, and
// that Windows can give a file: not empty, not made of dots and blanks only
// ("." or ".."), without a path separator ('\' or '/'), a drive or stream
// colon, any of * ? " < > |, or a control byte. The second byte of a GBK
// double-byte character is not taken for a separator.
bool isFlatEntryName(const std::string& gbk);

// Why a name is not flat, for messages.
const char* flatNameRule();

// The last element of a local path (after the last separator).
std::string lastPathElement(const std::string& localPath);

}  // namespace zpk
