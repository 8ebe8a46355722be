// The pre-update list over arbitrary bytes: loaded through xXmlDocument from
// a memory stream, then walked the way applyPreUpdate walks it (root element,
// its first "flist", every "file" in it, the "dstPath" attribute), without
// touching any file.
//
// Checked: a load of nothing fails; a failed load leaves no root element; an
// attribute that reads is the element's own text; a document loads the same
// way twice.
#include <tinyxml.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/xml_document.h"
#include "stream/memory_in_stream.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

// The destinations the launcher would visit, joined, and how many there are.
std::size_t walkList(const xXmlDocument& document, std::string& visited) {
    std::size_t count = 0;
    const TiXmlElement* root = document.rootElement();
    if (!root) return count;
    const TiXmlElement* list = root->FirstChildElement("flist");
    if (!list) return count;
    for (const TiXmlElement* file = list->FirstChildElement("file"); file;
         file = file->NextSiblingElement("file")) {
        std::string dstPath;
        const bool found = readXmlAttribute(file, "dstPath", dstPath);
        const char* attribute = file->Attribute("dstPath");
        check(found == (attribute != nullptr));
        if (found) check(dstPath == attribute && dstPath.find('\0') == std::string::npos);
        if (dstPath.empty()) continue;
        visited += dstPath;
        visited += '\n';
        ++count;
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size > 65536) return 0;

    xMemoryInStream stream;
    stream.attach(data, uint32_t(size), false);
    xXmlDocument document;
    const bool loaded = document.loadFromStream(&stream);
    if (size == 0) check(!loaded);
    if (!loaded) {
        check(document.rootElement() == nullptr);
        return 0;
    }
    std::string visited;
    const std::size_t count = walkList(document, visited);

    // Loading replaces the document whole: the same bytes give the same walk.
    stream.seek(0);
    check(document.loadFromStream(&stream));
    std::string again;
    check(walkList(document, again) == count && again == visited);
    return 0;
}
