#pragma once
// The element nesting of a parsed document, walked without recursion: what
// the parser's own recursion reached while it built the tree.
#include <tinyxml.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

inline std::size_t elementDepth(const TiXmlNode& document) {
    std::size_t deepest = 0;
    std::vector<std::pair<const TiXmlNode*, std::size_t>> pending{{&document, 0}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
        for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling())
            if (child->ToElement()) pending.emplace_back(child, depth + 1);
    }
    return deepest;
}

// The element nesting the parser builds from `text`, parsed as the launcher
// parses a list (four terminating zero bytes, encoding left to the parser).
inline std::size_t parsedElementDepth(const std::string& text) {
    std::vector<char> bytes(text.begin(), text.end());
    bytes.resize(bytes.size() + 4, '\0');
    TiXmlDocument document;
    document.Parse(bytes.data(), nullptr, TIXML_ENCODING_UNKNOWN);
    return elementDepth(document);
}

}  // namespace testsupport
