#include "update/xml_document.h"

#include <tinyxml.h>

#include <algorithm>

#include "update/xml_nesting.h"
#include "stream/in_stream.h"

namespace {
constexpr std::size_t kTerminatorBytes = 4;

// The line ends as the parser counts them: "\r\n" and "\n\r" are one end,
// a lone '\r' or '\n' another. The byte after the end at `at`.
std::size_t afterLineEnd(std::string_view text, std::size_t at) {
    const char pair = text[at] == '\r' ? '\n' : '\r';
    return at + 1 < text.size() && text[at + 1] == pair ? at + 2 : at + 1;
}

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

// Where the line end at or after `at` begins; the text's end when none.
std::size_t lineEndFrom(std::string_view text, std::size_t at) {
    while (at < text.size() && !isLineEnd(text[at])) ++at;
    return at;
}

// The line (from 1) that the byte at `offset` lies on.
std::size_t lineOf(std::string_view text, std::size_t offset) {
    const std::size_t before = std::min(offset, text.size());
    std::size_t line = 1;
    for (std::size_t end = lineEndFrom(text, 0); end < before; end = lineEndFrom(text, afterLineEnd(text, end)))
        ++line;
    return line;
}

// Where line `line` (from 1) starts; the end of the text when it has fewer.
std::size_t lineStart(std::string_view text, std::size_t line) {
    std::size_t at = 0;
    for (std::size_t seen = 1; seen < line && at < text.size(); ++seen) {
        const std::size_t end = lineEndFrom(text, at);
        at = end < text.size() ? afterLineEnd(text, end) : end;
    }
    return at;
}

// The last node in document order, or null for an empty document.
const TiXmlNode* lastNode(const TiXmlDocument& document) {
    const TiXmlNode* node = document.LastChild();
    while (node && node->LastChild()) node = node->LastChild();
    return node;
}
}  // namespace

xXmlDocument::xXmlDocument() = default;
xXmlDocument::~xXmlDocument() = default;

bool xXmlDocument::loadFromStream(xInStream* stream) {
    document_.reset();
    damage_.reset();
    text_.clear();
    length_ = 0;
    if (!stream || !stream->isOpen()) return false;
    const int32_t length = stream->size();
    if (length <= 0) return false;

    // The text ends in one zero byte, and three more behind it: read as
    // UTF-8, a lead byte at the very end makes the parser step up to four
    // bytes at once, past a single terminator into memory that is not ours.
    text_.assign(std::size_t(length) + kTerminatorBytes, '\0');
    stream->read(text_.data(), uint32_t(length));
    length_ = std::size_t(length);
    if (xmlNestingDepth(text_.data(), length_) > kMaxDepth) return false;

    document_.reset(new TiXmlDocument());
    const char* stop = document_->Parse(text_.data(), nullptr, TIXML_ENCODING_UNKNOWN);
    if (stop == nullptr || *stop == '\0') {
        sourceName_ = stream->name();
        damage_ = damageOf(stop);
        return true;
    }
    document_.reset();
    text_.clear();
    length_ = 0;
    return false;
}

std::optional<xXmlDamage> xXmlDocument::damageOf(const char* stop) const {
    const std::string_view text = this->text();
    xXmlDamage damage;
    if (stop) {
        // The parse ended at a zero byte: whole when it is the terminator.
        damage.offset = std::size_t(stop - text_.data());
        if (damage.offset >= length_) return std::nullopt;
        damage.line = lineOf(text, damage.offset);
        return damage;
    }
    if (document_->Error() && document_->ErrorId() != TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY &&
        document_->ErrorRow() > 0) {
        damage.line = std::size_t(document_->ErrorRow());
    } else if (const TiXmlNode* last = lastNode(*document_)) {
        damage.line = last->Row() > 0 ? std::size_t(last->Row()) : 1;
    }
    damage.offset = lineStart(text, damage.line);
    return damage;
}

std::string_view xXmlDocument::text() const { return std::string_view(text_.data(), length_); }

TiXmlElement* xXmlDocument::rootElement() const {
    if (!document_) return nullptr;
    for (TiXmlNode* node = document_->FirstChild(); node; node = node->NextSibling())
        if (TiXmlElement* element = node->ToElement()) return element;
    return nullptr;
}

bool readXmlAttribute(const TiXmlElement* element, const char* name, std::string& value) {
    if (!element) return false;
    const char* attribute = element->Attribute(name);
    if (!attribute) return false;
    value = attribute;
    return true;
}
