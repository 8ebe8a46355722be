#include "core/file_names.h"

#include <cstring>

#include "core/string_utils.h"
#include "os/gbk_names.h"

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

std::string besideName(const std::string& file, uint32_t processId, uint32_t number, const char* suffix) {
    return file + "." + unsignedToText(processId) + "-" + unsignedToText(number) + suffix;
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
    parsed.id = name.substr(at, idEnd - at);
    return true;
}
