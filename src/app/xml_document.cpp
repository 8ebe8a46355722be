#include "app/xml_document.h"

#include <tinyxml.h>

#include <vector>

#include "app/xml_nesting.h"
#include "stream/in_stream.h"

namespace {
constexpr std::size_t kTerminatorBytes = 4;
}  // namespace

xXmlDocument::xXmlDocument() = default;
xXmlDocument::~xXmlDocument() = default;

bool xXmlDocument::loadFromStream(xInStream* stream) {
    document_.reset();
    if (!stream || !stream->isOpen()) return false;
    const int32_t length = stream->size();
    if (length <= 0) return false;

    // The text ends in one zero byte, and three more behind it: read as
    // UTF-8, a lead byte at the very end makes the parser step up to four
    // bytes at once, past a single terminator into memory that is not ours.
    std::vector<char> text(std::size_t(length) + kTerminatorBytes, '\0');
    stream->read(text.data(), uint32_t(length));
    if (xmlNestingDepth(text.data(), std::size_t(length)) > kMaxDepth) return false;

    document_.reset(new TiXmlDocument());
    const char* stop = document_->Parse(text.data(), nullptr, TIXML_ENCODING_UNKNOWN);
    if (stop == nullptr || *stop == '\0') {
        sourceName_ = stream->name();
        return true;
    }
    document_.reset();
    return false;
}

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
