#include "entry_names.h"

#include <cstring>

#include "local_system.h"

namespace zpk {

bool isFlatEntryName(const std::string& gbk) {
    if (gbk.find_first_not_of(". ") == std::string::npos) return false;
    for (std::size_t i = 0; i < gbk.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(gbk[i]);
        if (c >= 0x81 && c <= 0xFE && i + 1 < gbk.size()) {
            ++i;  // a double-byte character: its second byte may be 0x5C
            continue;
        }
        if (c < 0x20 || c == 0x7F || std::strchr("\\/:*?\"<>|", c)) return false;
    }
    return true;
}

const char* flatNameRule() {
    return "an entry name must be a plain Windows file name: none of \\ / : * ? \" < > |, no control characters, "
           "not '.' or '..'";
}

std::string lastPathElement(const std::string& localPath) { return defaultPlatform().stripPath(localPath); }

}  // namespace zpk
