#include "entry_names.h"

#include <cstring>

#include "local_system.h"
#include "os/gbk_names.h"

namespace zpk {

bool isFlatEntryName(const std::string& gbk) {
    // Windows drops a trailing dot or blank: "a.txt." would be "a.txt", and
    // "." or ".." a folder.
    if (gbk.empty() || gbk.back() == '.' || gbk.back() == ' ') return false;
    for (std::size_t i = 0; i < gbk.size(); ++i) {
        // A double-byte character's second byte may be 0x5C; a lead byte
        // without its second byte would take the next byte along, '/'
        // included.
        const std::size_t length = gbkWholeCharLength(gbk, i);
        if (length == 0) return false;
        if (length == 2) {
            ++i;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(gbk[i]);
        if (c < 0x20 || c == 0x7F || std::strchr("\\/:*?\"<>|", c)) return false;
    }
    return !isWindowsDeviceName(gbk);
}

const char* flatNameRule() {
    return "an entry name must be a plain Windows file name: none of \\ / : * ? \" < > |, no control characters, "
           "only whole GBK characters, not ending in '.' or a blank, and no device name (CON, PRN, AUX, NUL, "
           "COM1-COM9, LPT1-LPT9, CONIN$, CONOUT$, with or without an extension)";
}

EntryNameFault entryNameOf(const std::string& local, std::string& gbk) {
    if (!gbkFromLocalName(local, gbk)) return EntryNameFault::NotGbk;
    return isFlatEntryName(gbk) ? EntryNameFault::None : EntryNameFault::NotFlat;
}

const std::string* OneFileNames::take(const std::string& gbk) {
    const auto taken = byKey_.emplace(platform_.nameKey(gbk, xPathEncoding::Gbk), gbk);
    return taken.second ? nullptr : &taken.first->second;
}

const char* oneFileRule() {
    return "names that differ only in the case of their letters are one file on Windows (A-Z, and full-width, "
           "Greek, Cyrillic or accented letters alike)";
}

}  // namespace zpk
