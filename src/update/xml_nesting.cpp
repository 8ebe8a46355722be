#include "update/xml_nesting.h"

#include <algorithm>
#include <cstring>
#include <vector>

// The scan follows TinyXML's parser step by step: the same white space, the
// same names, the same ends of comments, CDATA sections, declarations and
// other markup, and attribute values and text read a character at a time,
// where a character is one byte or, once the document is taken for UTF-8, as
// many as its lead byte says, and a character reference runs as far as the
// parser takes it. It counts the elements the parser opens and closes, and
// stops where the parser would stop on an error: the parser recurses once
// per open element, and nothing after an error is parsed.
namespace {

constexpr std::size_t kStop = std::size_t(-1);

class NestingScan {
public:
    NestingScan(const char* text, std::size_t length) : text_(text), length_(length) {}

    // The deepest nesting from `i` on, at the document level. Until the
    // first declaration the parser reads bytes one at a time (UTF-8 only
    // after a byte order mark); the declaration's encoding then decides:
    // none or UTF-8 reads UTF-8, any other one bytes. An encoding written
    // with character references is not decoded here: both readings are
    // followed from there.
    std::size_t document(std::size_t i, bool utf8, bool encodingKnown) const {
        std::size_t deepest = 0;
        std::vector<std::string::size_type> open;  // where the open elements' names start
        i = skipWhite(i, utf8);
        while (at(i)) {
            if (open.empty()) {
                if (at(i) != '<') break;
                if (startsWithNoCase(i, "<?xml")) {
                    std::string encoding;
                    i = declaration(i, utf8, &encoding);
                    if (i == kStop) break;
                    if (!encodingKnown) {
                        if (encoding.find('&') != std::string::npos)
                            return std::max({deepest, document(i, true, true), document(i, false, true)});
                        const NestingScan value(encoding.data(), encoding.size());
                        utf8 = encoding.empty() || value.startsWithNoCase(0, "utf-8") ||
                               value.startsWithNoCase(0, "utf8");
                        encodingKnown = true;
                    }
                } else {
                    i = node(i, utf8, open, deepest);
                }
            } else if (at(i) != '<') {
                i = text(i, utf8);
            } else if (at(i + 1) == '/') {
                i = endTag(i, utf8, open);
            } else {
                i = node(i, utf8, open, deepest);
            }
            if (i == kStop) break;
            i = skipWhite(i, utf8);
        }
        return deepest;
    }

private:
    unsigned char at(std::size_t i) const { return i < length_ ? static_cast<unsigned char>(text_[i]) : 0; }

    static bool isWhite(unsigned char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    }
    static bool isAlpha(unsigned char c) { return c >= 127 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool isAlphaNum(unsigned char c) { return isAlpha(c) || (c >= '0' && c <= '9'); }

    bool startsWith(std::size_t i, const char* prefix) const {
        for (; *prefix; ++prefix, ++i)
            if (at(i) != static_cast<unsigned char>(*prefix)) return false;
        return true;
    }
    bool startsWithNoCase(std::size_t i, const char* prefix) const {
        for (; *prefix; ++prefix, ++i) {
            const unsigned char c = at(i);
            if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != static_cast<unsigned char>(*prefix)) return false;
        }
        return true;
    }

    // Past white space and, in UTF-8, byte order marks.
    std::size_t skipWhite(std::size_t i, bool utf8) const {
        for (;;) {
            if (utf8 && at(i) == 0xEF &&
                ((at(i + 1) == 0xBB && at(i + 2) == 0xBF) || (at(i + 1) == 0xBF && at(i + 2) == 0xBE) ||
                 (at(i + 1) == 0xBF && at(i + 2) == 0xBF))) {
                i += 3;
            } else if (isWhite(at(i))) {
                ++i;
            } else {
                return i;
            }
        }
    }

    // Past one character of text or of a quoted value: in UTF-8, as many
    // bytes as its lead byte gives; a reference as the parser reads it, or
    // kStop where the parser refuses it.
    std::size_t step(std::size_t i, bool utf8) const {
        const unsigned char c = at(i);
        if (c == '&') return reference(i);
        if (!utf8 || c < 0xC2 || c > 0xF4) return i + 1;
        return i + (c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4);
    }

    // A character reference runs to the first ';' after it, however far,
    // provided the bytes just before that ';' are digits back to a '#' (or
    // hex digits back to an 'x'); a named one is one of five.
    std::size_t reference(std::size_t i) const {
        if (at(i + 1) == '#' && at(i + 2)) {
            const bool hex = at(i + 2) == 'x';
            if (hex && !at(i + 3)) return kStop;
            std::size_t end = i + (hex ? 3 : 2);
            while (at(end) && at(end) != ';') ++end;
            if (!at(end)) return kStop;
            const unsigned char start = hex ? 'x' : '#';
            for (std::size_t q = end - 1; at(q) != start; --q) {
                const unsigned char d = at(q);
                const bool digit = (d >= '0' && d <= '9') || (hex && ((d >= 'a' && d <= 'f') || (d >= 'A' && d <= 'F')));
                if (!digit) return kStop;
            }
            return end + 1;
        }
        for (const char* named : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
            if (startsWith(i, named)) return i + std::strlen(named);
        return i + 1;
    }

    // At the first `end` that starts a character, or kStop at the end of the
    // text or at a reference the parser refuses.
    std::size_t readTextTo(std::size_t i, unsigned char end, bool utf8) const {
        while (i != kStop && at(i) && at(i) != end) i = step(i, utf8);
        return i != kStop && at(i) ? i : kStop;
    }

    std::size_t name(std::size_t i) const {
        if (!isAlpha(at(i)) && at(i) != '_') return i;
        while (isAlphaNum(at(i)) || at(i) == '_' || at(i) == '-' || at(i) == '.' || at(i) == ':') ++i;
        return i;
    }

    // name = value, the value quoted or plain; its bytes go to `value`
    // when given.
    std::size_t attribute(std::size_t i, bool utf8, std::string* value = nullptr) const {
        i = skipWhite(i, utf8);
        if (!isAlpha(at(i)) && at(i) != '_') return kStop;
        i = skipWhite(name(i), utf8);
        if (at(i) != '=') return kStop;
        i = skipWhite(i + 1, utf8);
        const unsigned char quote = at(i);
        const std::size_t start = quote == '"' || quote == '\'' ? i + 1 : i;
        if (start > i) {
            i = readTextTo(start, quote, utf8);
            if (i == kStop) return kStop;
            if (value) value->assign(text_ + start, i - start);
            return i + 1;
        }
        while (at(i) && !isWhite(at(i)) && at(i) != '/' && at(i) != '>') {
            if (at(i) == '"' || at(i) == '\'') return kStop;
            ++i;
        }
        if (value) value->assign(text_ + start, i - start);
        return i;
    }

    // `encoding`, when given, receives the value of the last attribute
    // whose name begins with "encoding".
    std::size_t declaration(std::size_t i, bool utf8, std::string* encoding = nullptr) const {
        i += 5;
        while (at(i)) {
            if (at(i) == '>') return i + 1;
            i = skipWhite(i, utf8);
            if (!at(i)) break;
            if (startsWithNoCase(i, "version") || startsWithNoCase(i, "standalone")) {
                i = attribute(i, utf8);
                if (i == kStop) return kStop;
            } else if (startsWithNoCase(i, "encoding")) {
                i = attribute(i, utf8, encoding);
                if (i == kStop) return kStop;
            } else {
                while (at(i) && at(i) != '>' && !isWhite(at(i))) ++i;
            }
        }
        return kStop;
    }

    // Text up to the next tag: at its '<'.
    std::size_t text(std::size_t i, bool utf8) const {
        i = readTextTo(skipWhite(i, utf8), '<', utf8);
        return i == kStop || !at(i + 1) ? kStop : i;
    }

    // A node at '<' other than an end tag; an element is opened (and stays
    // open unless its tag closes it).
    std::size_t node(std::size_t i, bool utf8, std::vector<std::string::size_type>& open,
                     std::size_t& deepest) const {
        if (startsWithNoCase(i, "<?xml")) return declaration(i, utf8);
        if (startsWith(i, "<!--")) {
            for (i += 4; at(i) && !startsWith(i, "-->"); ++i) {
            }
            return at(i) ? i + 3 : i;
        }
        if (startsWith(i, "<![CDATA[")) {
            for (i += 9; at(i) && !startsWith(i, "]]>"); ++i) {
            }
            return at(i) ? i + 3 : i;
        }
        if (at(i + 1) == '!' || (!isAlpha(at(i + 1)) && at(i + 1) != '_')) {
            for (++i; at(i) && at(i) != '>'; ++i) {
            }
            return at(i) ? i + 1 : i;
        }
        deepest = std::max(deepest, open.size() + 1);
        const std::size_t nameStart = skipWhite(i + 1, utf8);
        i = name(nameStart);
        while (at(i)) {
            i = skipWhite(i, utf8);
            if (!at(i)) break;
            if (at(i) == '/') return at(i + 1) == '>' ? i + 2 : kStop;
            if (at(i) == '>') {
                open.push_back(nameStart);
                return i + 1;
            }
            i = attribute(i, utf8);
            if (i == kStop || !at(i)) break;
        }
        return kStop;
    }

    // "</" and the innermost open element's name, then '>'.
    std::size_t endTag(std::size_t i, bool utf8, std::vector<std::string::size_type>& open) const {
        const std::size_t nameStart = open.back();
        const std::size_t nameLength = name(nameStart) - nameStart;
        for (std::size_t k = 0; k < nameLength; ++k)
            if (at(i + 2 + k) != at(nameStart + k)) return kStop;
        i = skipWhite(i + 2 + nameLength, utf8);
        if (at(i) != '>') return kStop;
        open.pop_back();
        return i + 1;
    }

    const char* text_;
    std::size_t length_;
};

}  // namespace

std::size_t xmlNestingDepth(const char* text, std::size_t length) {
    const bool byteOrderMark = length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0;
    return NestingScan(text, length).document(0, byteOrderMark, byteOrderMark);
}
