#pragma once
// One parsed XML document, loaded whole from an input stream with TinyXML.
#include <cstddef>
#include <memory>
#include <string>

class TiXmlDocument;
class TiXmlElement;
class xInStream;

class xXmlDocument {
public:
    xXmlDocument();
    ~xXmlDocument();
    xXmlDocument(const xXmlDocument&) = delete;
    xXmlDocument& operator=(const xXmlDocument&) = delete;

    // Elements nested deeper than this are not handed to the parser, which
    // recurses once per level: far beyond any real list, far below the
    // depth that exhausts a thread's stack.
    static constexpr std::size_t kMaxDepth = 256;

    // Reads the stream's `size` bytes and parses them. False for no stream, a
    // closed one, one whose length is 0 or unknown, a text whose elements may
    // nest deeper than kMaxDepth, and a text the parser left part-way
    // without reporting an error. A parser error counts as a load: the nodes
    // built before it stay in the document.
    bool loadFromStream(xInStream* stream);
    // The first child node of the document that is an element, or null.
    TiXmlElement* rootElement() const;
    const std::string& sourceName() const { return sourceName_; }

private:
    std::unique_ptr<TiXmlDocument> document_;
    std::string sourceName_;
};

// True and `value` set when the element has the attribute; false otherwise.
bool readXmlAttribute(const TiXmlElement* element, const char* name, std::string& value);
