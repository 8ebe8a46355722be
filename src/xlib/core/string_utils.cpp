/*
 * Independent helpers that work on bytes by index and range tests; none calls another, and the
 * only thing kept between calls is one constant empty string.
 */
#include "core/string_utils.h"

std::vector<std::string> splitString(const std::string& text, const std::string& delimiters,
                                     unsigned maxParts) {
    std::vector<std::string> pieces;
    std::string::size_type start = 0;
    unsigned separators = 0;
    for (;;) {
        const std::string::size_type pos = text.find_first_of(delimiters, start);
        // Equal when the text begins with a delimiter, or when both are npos after trailing
        // delimiters; neither gives a piece. For an empty text pos is npos and start 0, hence its
        // one empty piece.
        if (pos != start) {
            // With maxParts 1, "a,b,c" gives "a" and "b,c". A leading run counts as a separator
            // too: ",a,b" gives just "a,b".
            if (pos == std::string::npos || (maxParts != 0 && separators == maxParts)) {
                pieces.push_back(text.substr(start));
                break;
            }
            pieces.push_back(text.substr(start, pos - start));
        }
        if (pos == std::string::npos) break;
        start = text.find_first_not_of(delimiters, pos);
        ++separators;
    }
    return pieces;
}

namespace {
bool isTrimmed(char c) { return c == ' ' || c == '\t' || c == '\r'; }
}  // namespace

void trimString(std::string& text, bool left, bool right) {
    if (right) {
        std::string::size_type end = text.size();
        while (end > 0 && isTrimmed(text[end - 1])) --end;
        text.erase(end);
    }
    if (left) {
        std::string::size_type begin = 0;
        while (begin < text.size() && isTrimmed(text[begin])) ++begin;
        text.erase(0, begin);
    }
}

void toLowerString(std::string& text) {
    // What tolower does in the "C" locale, without depending on the locale.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

std::string unsignedToText(uint64_t value) { return std::to_string(value); }

uint32_t textToUnsigned(const std::string& text) {
    std::string::size_type i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    uint64_t value = 0;
    bool anyDigit = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        anyDigit = true;
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        // Tested after each digit, so value is at most 4294967295 before the next step and the
        // 64-bit product cannot overflow. "4294967296" gives 0.
        if (value > UINT32_MAX) return 0;
    }
    if (!anyDigit) return 0;
    const uint32_t magnitude = static_cast<uint32_t>(value);
    // Unsigned subtraction wraps, so "-1" gives 4294967295.
    return negative ? static_cast<uint32_t>(0u - magnitude) : magnitude;
}

const std::string& sharedEmptyString() {
    // Built once, on the first call, so every caller gets the same object.
    static const std::string empty;
    return empty;
}
