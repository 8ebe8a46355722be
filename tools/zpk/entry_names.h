#pragma once
// Entry names as the tool handles them: GBK bytes, one flat list.
#include <map>
#include <string>

#include "os/platform.h"

namespace zpk {

// True for a name that can only ever be a file directly inside a folder, and
// that Windows gives a file of exactly that name: not empty, not ending in a
// dot or a blank (Windows drops them, so "." and ".." are refused too),
// without a path separator ('\' or '/'), a drive or stream colon, any of
// * ? " < > |, or a control byte, made of whole GBK characters (a lead byte
// 0x81-0xFE followed by a trail byte 0x40-0x7E or 0x80-0xFE; that second
// byte is not taken for a separator), and not a device name: CON, PRN, AUX,
// NUL, COM1-COM9, LPT1-LPT9, CONIN$ or CONOUT$ in any case, alone or before
// a dot ("nul.txt", "nul.tar.gz", "nul .txt").
bool isFlatEntryName(const std::string& gbk);

// Why a name is not flat, for messages.
const char* flatNameRule();

// Why a local file name cannot be an entry name.
enum class EntryNameFault {
    None,
    NotGbk,   // GBK (code page 936) cannot hold one of its characters
    NotFlat,  // its GBK spelling is not flat (isFlatEntryName)
};
// The GBK entry name of the local file name `local`, into `gbk`.
EntryNameFault entryNameOf(const std::string& local, std::string& gbk);

// Why two names with one file key (xPlatform::nameKey of the GBK names) are
// refused, for messages.
const char* oneFileRule();

// The GBK names met so far, each under the file it names: the first name
// of each file.
class OneFileNames {
public:
    explicit OneFileNames(xPlatform& platform) : platform_(platform) {}
    // Null when `gbk` names a file that no name before it named, which it
    // then takes; else the name that took that file.
    const std::string* take(const std::string& gbk);

private:
    xPlatform& platform_;
    std::map<std::string, std::string> byKey_;  // nameKey -> the name that took it
};

}  // namespace zpk
