#include "update/pre_update_layout.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "core/paths.h"
#include "os/gbk_names.h"

namespace {

// The fixed lines of the list around its "file" elements.
struct ListLines {
    std::string head, fileStart, fileEnd, tail;
};

const ListLines& listLines() {
    static const ListLines lines{
        std::string("<?xml version=\"1.0\" encoding=\"GBK\"?>\n<") + kPreUpdateRootElement + ">\n    <" +
            kPreUpdateListElement + ">\n",
        std::string("        <") + kPreUpdateFileElement + " " + kPreUpdatePathAttribute + "=\"", "\"/>\n",
        std::string("    </") + kPreUpdateListElement + ">\n</" + kPreUpdateRootElement + ">\n"};
    return lines;
}

// The characters an attribute cannot hold as they are. A GBK second byte is
// never below 0x40, so none of these is one.
const std::pair<const char*, char> kEntities[] = {
    {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};

std::string escapedAttribute(const std::string& gbk) {
    std::string out;
    for (char c : gbk) {
        const auto* entity = std::find_if(std::begin(kEntities), std::end(kEntities),
                                          [c](const auto& e) { return e.second == c; });
        if (entity == std::end(kEntities))
            out += c;
        else
            out += entity->first;
    }
    return out;
}

// escapedAttribute undone; false for text it does not make.
bool unescapedAttribute(const std::string& text, std::string& gbk) {
    gbk.clear();
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = gbkCharLength(text, at);
        if (length == 1 && (text[at] == '<' || text[at] == '>' || text[at] == '"' || text[at] == '\'')) return false;
        if (length == 1 && text[at] == '&') {
            const auto* entity = std::find_if(std::begin(kEntities), std::end(kEntities), [&](const auto& e) {
                return text.compare(at, std::char_traits<char>::length(e.first), e.first) == 0;
            });
            if (entity == std::end(kEntities)) return false;
            gbk += entity->second;
            at += std::char_traits<char>::length(entity->first);
            continue;
        }
        gbk.append(text, at, length);
        at += length;
    }
    return true;
}

}  // namespace

std::string packagePathOf(const std::string& path) {
    std::string package = path;
    return stripExtension(package) + kPackageExtension;
}

bool isTakenForFolder(const std::string& path) { return gbkEndsWithSeparator(normalizePath(path)); }

bool hasPackageExtension(const std::string& name) {
    const std::size_t dot = gbkFindLastOf(name, ".");
    return dot != std::string::npos && foldGbkName(name.substr(dot)) == kPackageExtension;
}

std::string preUpdateListText(const std::vector<std::string>& destinations) {
    const ListLines& lines = listLines();
    std::string xml = lines.head;
    for (const std::string& destination : destinations)
        xml += lines.fileStart + escapedAttribute(destination) + lines.fileEnd;
    return xml + lines.tail;
}

bool parsePreUpdateListText(const std::string& text, std::vector<std::string>& destinations) {
    destinations.clear();
    const ListLines& lines = listLines();
    const std::string &head = lines.head, &tail = lines.tail, &start = lines.fileStart, &end = lines.fileEnd;
    if (text.size() < head.size() + tail.size() || text.compare(0, head.size(), head) != 0 ||
        text.compare(text.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const std::size_t stop = text.size() - tail.size();
    for (std::size_t at = head.size(); at < stop;) {
        const std::size_t close = text.find(end, at);
        if (text.compare(at, start.size(), start) != 0 || close == std::string::npos || close + end.size() > stop)
            return false;
        std::string destination;
        if (!unescapedAttribute(text.substr(at + start.size(), close - at - start.size()), destination)) return false;
        destinations.push_back(destination);
        at = close + end.size();
    }
    return true;
}
