#pragma once
// One parsed XML document, loaded whole from an input stream with TinyXML.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TiXmlDocument;
class TiXmlElement;
class xInStream;

// Where the parse of a loaded text stopped short of its end.
struct xXmlDamage {
    // The line, counted from 1 as the parser counts lines, on which the
    // parse stopped (at a parser error, or a zero byte), or at least not
    // before: where the parser names no place, the line of the last node it
    // began, and line 1 when it began none.
    std::size_t line = 1;
    // The first byte that may not have been read: the zero byte the parse
    // stopped at, or the start of `line`.
    std::size_t offset = 0;
};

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
    // without reporting an error. A parse that stops before the end of the
    // text (a parser error, a zero byte before the last byte, a text cut
    // off) counts as a load: the nodes built before it stay in the
    // document, and damage() says where it stopped.
    bool loadFromStream(xInStream* stream);
    // The first child node of the document that is an element, or null.
    TiXmlElement* rootElement() const;
    const std::string& sourceName() const { return sourceName_; }
    // Where the parse of the loaded text stopped before its end; none when
    // it read the whole text, or nothing was loaded.
    const std::optional<xXmlDamage>& damage() const { return damage_; }
    // The bytes loaded, as read; empty when nothing was loaded.
    std::string_view text() const;

private:
    // Where the parse that stopped at `stop` (null: at an error, or where
    // the parser gave up) left the text, when short of its end.
    std::optional<xXmlDamage> damageOf(const char* stop) const;

    std::unique_ptr<TiXmlDocument> document_;
    std::string sourceName_;
    std::vector<char> text_;  // the bytes, and the zero bytes that end them
    std::size_t length_ = 0;
    std::optional<xXmlDamage> damage_;
};

// True and `value` set when the element has the attribute; false otherwise.
bool readXmlAttribute(const TiXmlElement* element, const char* name, std::string& value);
