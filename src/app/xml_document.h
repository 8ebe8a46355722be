#pragma once
// One parsed XML document, loaded whole from an input stream with TinyXML.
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

    // Reads the stream's `size` bytes and parses them. False for no stream, a
    // closed one, one whose length is 0 or unknown, and for a text the parser
    // left part-way without reporting an error. A parser error counts as a
    // load: the nodes built before it stay in the document.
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
