#include "core/file_names.h"

#include <cstring>

#include "core/string_utils.h"
#include "os/gbk_names.h"

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A 32-bit number as unsignedToText writes it.
bool isPlainNumber(const std::string& text, uint32_t& value) {
    if (text.empty() || text.size() > 10 || (text[0] == '0' && text.size() > 1)) return false;
    uint64_t number = 0;
    for (const char c : text) {
        if (!isDigit(c)) return false;
        number = number * 10 + unsigned(c - '0');
    }
    if (number > UINT32_MAX) return false;
    value = uint32_t(number);
    return true;
}
}  // namespace

std::string besideName(const std::string& file, uint32_t processId, uint32_t number, const char* suffix) {
    return file + "." + unsignedToText(processId) + "-" + unsignedToText(number) + suffix;
}

std::string besideName(const std::string& file, const std::string& id, const char* suffix) {
    return file + "." + id + suffix;
}

std::string setAsidePathOf(const std::string& temporaryPath) {
    const std::size_t length = std::strlen(kSafeWriterSuffix);
    if (temporaryPath.size() <= length ||
        temporaryPath.compare(temporaryPath.size() - length, length, kSafeWriterSuffix) != 0)
        return std::string();
    return temporaryPath.substr(0, temporaryPath.size() - length) + kSetAsideSuffix;
}

bool parseBesideName(const std::string& name, const char* suffix, BesideName& parsed) {
    const std::size_t suffixLength = std::strlen(suffix);
    if (name.size() <= suffixLength || foldGbkName(name.substr(name.size() - suffixLength)) != foldGbkName(suffix))
        return false;
    const std::size_t idEnd = name.size() - suffixLength;
    std::size_t at = idEnd;
    for (const char separator : {'-', '.'}) {
        const std::size_t digitsEnd = at;
        while (at > 0 && isDigit(name[at - 1])) --at;
        if (at == digitsEnd || at == 0 || name[at - 1] != separator) return false;
        --at;
    }
    if (at == 0) return false;
    parsed.ownerEnd = at;
    parsed.id = name.substr(at + 1, idEnd - at - 1);
    parsed.processId = 0;
    parsed.asWritten = parseBesideId(parsed.id, parsed.processId);
    if (!parsed.asWritten) parsed.processId = 0;
    return true;
}

bool parseBesideId(const std::string& id, uint32_t& processId) {
    const std::string::size_type dash = id.find('-');
    uint32_t number = 0;
    return dash != std::string::npos && isPlainNumber(id.substr(0, dash), processId) &&
           isPlainNumber(id.substr(dash + 1), number);
}
