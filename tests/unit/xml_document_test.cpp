#include "app/xml_document.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>

#include "stream/memory_in_stream.h"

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
