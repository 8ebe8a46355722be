/*
 * Reads GBK byte strings character by character to find separators, fold case and trim path
 * elements, so that a second byte is not taken for ASCII. The loops that step by character share
 * gbkCharLength, which looks at the lead byte alone and never gives 0, so they always advance;
 * gbkWholeCharLength is the strict test that also checks the second byte. The functions keep no
 * state and work on copies.
 */
#include "os/gbk_names.h"

#include <cstring>

namespace {
bool isLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
bool isTrailByte(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFE); }

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
}  // namespace

std::size_t gbkCharLength(const std::string& text, std::size_t at) {
    return at + 1 < text.size() && isLeadByte(static_cast<unsigned char>(text[at])) ? 2 : 1;
}

std::size_t gbkWholeCharLength(const std::string& text, std::size_t at) {
    if (!isLeadByte(static_cast<unsigned char>(text[at]))) return 1;
    return at + 1 < text.size() && isTrailByte(static_cast<unsigned char>(text[at + 1])) ? 2 : 0;
}

std::size_t gbkFindLastOf(const std::string& text, const char* set) {
    std::size_t found = std::string::npos;
    // strchr also matches the terminator of the set, so a zero byte in the text has to be ruled
    // out first.
    for (std::size_t i = 0; i < text.size(); i += gbkCharLength(text, i))
        if (gbkCharLength(text, i) == 1 && text[i] != '\0' && std::strchr(set, text[i])) found = i;
    return found;
}

bool gbkEndsWithSeparator(const std::string& path) {
    // Without the empty test, size() - 1 would wrap to npos, equal the "none found" result and
    // report a separator.
    return !path.empty() && gbkFindLastOf(path, "\\/") == path.size() - 1;
}

std::string foldGbkName(const std::string& name) {
    std::string key = name;
    for (std::size_t i = 0; i < key.size(); i += gbkCharLength(key, i))
        if (gbkCharLength(key, i) == 1 && key[i] >= 'A' && key[i] <= 'Z') key[i] = char(key[i] - 'A' + 'a');
    return key;
}

std::string withoutTrailingDotsAndBlanks(const std::string& element) {
    if (element.find_first_not_of('.') == std::string::npos) return element;
    // Every byte below 0x40 ends a character: no second byte is a dot or blank.
    const std::size_t end = element.find_last_not_of(". ");
    return end == std::string::npos ? std::string() : element.substr(0, end + 1);
}

std::string withoutTrailingDotsAndBlanksOfElements(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    std::size_t start = 0;
    for (std::size_t i = 0; i < path.size(); i += gbkCharLength(path, i)) {
        if (gbkCharLength(path, i) != 1 || (path[i] != '\\' && path[i] != '/')) continue;
        // No second byte is a dot (gbk_names.h): the bytes are looked at as they are.
        std::size_t end = i;
        // Of "bin.\" the piece is 4 bytes long and loses its dot; "." is too short, and "bin..\"
        // has a dot before the last one, so both stay.
        if (end - start >= 2 && path[end - 1] == '.' && path[end - 2] != '.') --end;
        out.append(path, start, end - start);
        out += path[i];
        start = i + 1;
    }
    return out + withoutTrailingDotsAndBlanks(path.substr(start));
}

bool isWindowsDeviceName(const std::string& element) {
    std::string base = withoutTrailingDotsAndBlanks(element);
    // Cutting at the first dot comes before the blanks: "nul .txt" becomes "nul ", then "nul".
    const std::size_t dot = base.find('.');
    if (dot != std::string::npos) base.erase(dot);
    const std::size_t blanks = base.find_last_not_of(' ');
    base.erase(blanks == std::string::npos ? 0 : blanks + 1);
    for (char& c : base) c = upper(c);
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : kDevices)
        if (base == device) return true;
    // The length test keeps out "COM10", the digit range "COM0".
    return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
           base[3] >= '1' && base[3] <= '9';
}
