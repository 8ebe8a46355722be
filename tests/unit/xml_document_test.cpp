#include "update/xml_document.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>
#include <vector>

#include "update/xml_nesting.h"
#include "stream/memory_in_stream.h"
#include "xml_tree_depth.h"

namespace {

// A stream over a borrowed text.
struct TextStream : xMemoryInStream {
    explicit TextStream(const std::string& text) {
        name_ = "list.xml";
        attach(text.data(), uint32_t(text.size()), false);
    }
};

// A stream that cannot tell its length.
struct UnknownLengthStream : TextStream {
    explicit UnknownLengthStream(const std::string& text) : TextStream(text) { size_ = -1; }
};

std::string rootName(const xXmlDocument& document) {
    const TiXmlElement* root = document.rootElement();
    return root ? root->Value() : "(none)";
}

TEST(XXmlDocument, StreamsThatGiveNoListAreRefused) {
    xXmlDocument document;
    EXPECT_FALSE(document.loadFromStream(nullptr));
    xMemoryInStream closed;
    EXPECT_FALSE(document.loadFromStream(&closed));
    const std::string empty;
    TextStream emptyText(empty);
    EXPECT_FALSE(document.loadFromStream(&emptyText));
    const std::string text = "<a/>";
    UnknownLengthStream unknown(text);
    EXPECT_FALSE(document.loadFromStream(&unknown));
    EXPECT_EQ(document.rootElement(), nullptr);
}

TEST(XXmlDocument, ParserErrorsStillCountAsLoaded) {
    const struct {
        std::string text, root, firstFile;
    } cases[] = {
        {"<?xml version=\"1.0\"?>\n<!-- c -->\n<list><flist><file dstPath=\"a\"/></flist></list>", "list", "a"},
        // Blanks only: the parser reports an empty document.
        {" \r\n\t ", "(none)", ""},
        // An error part-way keeps what was built before it.
        {"<list><flist><file dstPath=\"b\"/><<<</flist></list>", "list", "b"},
    };
    for (const auto& c : cases) {
        TextStream stream(c.text);
        xXmlDocument document;
        ASSERT_TRUE(document.loadFromStream(&stream)) << c.text;
        EXPECT_EQ(document.sourceName(), "list.xml");
        EXPECT_EQ(rootName(document), c.root);
        std::string value;
        const TiXmlElement* root = document.rootElement();
        const TiXmlElement* list = root ? root->FirstChildElement("flist") : nullptr;
        readXmlAttribute(list ? list->FirstChildElement("file") : nullptr, "dstPath", value);
        EXPECT_EQ(value, c.firstFile);
    }
}

// Where a loaded text's parse stopped short of its end: the line as the
// parser counts lines ("\r\n" and "\n\r" one end each), and the first byte
// that may be unread.
TEST(XXmlDocument, TheDamageIsWhereTheParseStopped) {
    const struct {
        const char* name;
        std::string text;
        bool damaged;
        std::size_t line, offset;
    } cases[] = {
        {"whole", "<list><flist><file dstPath=\"a\"/></flist></list>\r\n", false, 0, 0},
        {"zero bytes after the root", std::string("<list/>\r\n\0\0<x/>", 14), true, 2, 9},
        {"zero bytes inside", std::string("<list>\n<a/>\n\0\0<b/></list>", 25), true, 3, 12},
        {"a duplicate attribute", "<list>\r\n<flist>\r\n<file a=\"1\" a=\"2\"/></flist></list>", true, 3, 17},
        {"line ends of two bytes", "<list>\n\r<f/>\r\n\n<f a='1' a='2'/></list>", true, 4, 15},
        {"cut off", "<list>\n<flist>\n<file dstPath=\"a\"", true, 3, 15},
        {"blanks only", " \r\n\t ", true, 1, 0},
        // No place named by the parser: the line of the last node it began
        // (the markup "<<<").
        {"a stop without an error", "<list><flist><file dstPath=\"b\"/>\n<<<</flist></list>", true, 2, 33},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextStream stream(c.text);
        xXmlDocument document;
        ASSERT_TRUE(document.loadFromStream(&stream));
        EXPECT_EQ(document.text(), c.text);
        ASSERT_EQ(document.damage().has_value(), c.damaged);
        if (!c.damaged) continue;
        EXPECT_EQ(document.damage()->line, c.line);
        EXPECT_EQ(document.damage()->offset, c.offset);
    }
}

TEST(XXmlDocument, MultiByteLeadAtTheEndStaysInsideTheText) {
    // Read as UTF-8, a lead byte as the last byte makes the parser step past
    // the text's end; the sanitizer build sees any read beyond the buffer.
    for (const std::string& text : {std::string("<?xml ?><a>\xC5"),
                                   std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><a x=\"\xE4")}) {
        TextStream stream(text);
        xXmlDocument document;
        EXPECT_TRUE(document.loadFromStream(&stream));
    }
}

std::string repeat(const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

TEST(XmlNestingDepth, IsTheDepthTheParserReaches) {
    const struct {
        const char* name;
        std::string text;
        std::size_t depth;
    } cases[] = {
        {"empty", "", 0},
        {"a list", "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<preUpd><flist><file dstPath=\"a\"/></flist></preUpd>", 3},
        {"siblings", "<a><b></b><b/><b>text</b></a><c><d/></c>", 2},
        {"markup that is no element", "<a><!-- <b><b> --><![CDATA[<b><b>]]><!DOCTYPE <b> x><?pi <b> ?></a>", 1},
        {"a quoted '>' and '<'", "<a x=\"<b>\" y='>'><c/></a>", 2},
        {"an end tag that does not match stops", "<a><b></a><c><d><e/></d></c></b></a>", 2},
        {"an error stops", "<a><b x></b><c><d/></c></a>", 2},
        {"an empty plain value is none", "<a><b x=></b><c><d/></c></a>", 3},
        {"deep", repeat("<a>", 300), 300},
        // A character reference runs to the next ';' whose digits go back
        // to a '#', taking in end tags and all; one the parser cannot read
        // stops it.
        {"a reference takes in an end tag", "<r>&#</r>#1;<b/></r>", 2},
        {"a reference that stops the parser", "<a>&#x4g;" + repeat("<a>", 5), 1},
        // Read as UTF-8 (a declaration without encoding, or UTF-8), a lead
        // byte takes the "</" after it into its character: the elements nest.
        {"UTF-8 takes the end tags", "<?xml version=\"1.0\"?><r>" + repeat("<a>\xE2</a>", 40), 41},
        {"UTF-8 by byte order mark", "\xEF\xBB\xBF<r>" + repeat("<a>\xC3</a>", 40), 41},
        {"GBK reads bytes", "<?xml version=\"1.0\" encoding=\"GBK\"?><r>" + repeat("<a>\xE2</a>", 40), 2},
        {"no declaration reads bytes", "<r>" + repeat("<a>\xE2</a>", 40), 2},
        {"a quoted value read as UTF-8", "<?xml ?><r><a x=\"\xE2\"/>\"/><b/></r>", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(xmlNestingDepth(c.text), c.depth);
        // The parser itself agrees (these are shallow enough to parse).
        EXPECT_EQ(testsupport::parsedElementDepth(c.text), c.depth);
    }
}

TEST(XXmlDocument, AListNestedTooDeepIsNotLoaded) {
    for (const std::size_t depth : {xXmlDocument::kMaxDepth, xXmlDocument::kMaxDepth + 1, std::size_t(100000)}) {
        SCOPED_TRACE(depth);
        const std::string text = repeat("<a>", depth);
        TextStream stream(text);
        xXmlDocument document;
        EXPECT_EQ(document.loadFromStream(&stream), depth <= xXmlDocument::kMaxDepth);
    }
}

TEST(ReadXmlAttribute, LeavesTheValueAloneWhenAbsent) {
    TiXmlElement element("file");
    element.SetAttribute("dstPath", "bin\\a.dll");
    std::string value = "kept";
    EXPECT_FALSE(readXmlAttribute(nullptr, "dstPath", value));
    EXPECT_FALSE(readXmlAttribute(&element, "other", value));
    EXPECT_EQ(value, "kept");
    EXPECT_TRUE(readXmlAttribute(&element, "dstPath", value));
    EXPECT_EQ(value, "bin\\a.dll");
}

}  // namespace
