#pragma once
// Byte-string helpers shared by the whole library. Texts are GBK bytes; none
// of these functions converts characters.
#include <cstdint>
#include <string>
#include <vector>

// Splits `text` at any byte of `delimiters`. A run of delimiters separates
// once; delimiters at either end give no empty piece. An empty text gives one
// empty piece, a text of delimiters only gives none. With maxParts != 0 the
// piece found after maxParts separators takes the rest of the text.
std::vector<std::string> splitString(const std::string& text, const std::string& delimiters,
                                     unsigned maxParts = 0);

// Strips space, tab and carriage return (not line feed) from the chosen ends.
void trimString(std::string& text, bool left, bool right);

// ASCII A-Z become a-z, byte by byte (also second bytes of GBK characters).
void toLowerString(std::string& text);

// Plain decimal text of an unsigned value.
std::string unsignedToText(uint64_t value);

// Leading white space, an optional sign, then decimal digits up to the first
// other byte. 0 when there is no digit or the number does not fit in 32 bits;
// a minus gives the two's complement.
uint32_t textToUnsigned(const std::string& text);

// The process-wide empty string: a stable reference for "no value".
const std::string& sharedEmptyString();
