#include "update/unread_destinations.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

constexpr std::string_view kName = "dstPath";
// Far longer than any path the launcher can use; the search for a value's
// end stops there, so that the scan's work stays bounded per byte.
constexpr std::size_t kLongestValue = 1024;

const std::pair<std::string_view, char> kEntities[] = {
    {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; }

std::size_t skipBlanks(std::string_view text, std::size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    return at;
}

std::string withEntitiesRead(std::string_view raw) {
    std::string value;
    for (std::size_t at = 0; at < raw.size();) {
        const auto* entity = std::find_if(std::begin(kEntities), std::end(kEntities), [&](const auto& e) {
            return raw.compare(at, e.first.size(), e.first) == 0;
        });
        if (raw[at] == '&' && entity != std::end(kEntities)) {
            value += entity->second;
            at += entity->first.size();
        } else {
            value += raw[at++];
        }
    }
    return value;
}

// The value of the attribute whose name ends before `at`: true, with `value`
// and `at` past its closing quote, when it is there whole.
bool valueAt(std::string_view text, std::size_t& at, std::string& value) {
    std::size_t i = skipBlanks(text, at);
    if (i >= text.size() || text[i] != '=') return false;
    i = skipBlanks(text, i + 1);
    if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) return false;
    const char quote = text[i];
    const std::size_t start = i + 1;
    // A quote, '<', '>' and line ends are below 0x40: no GBK second byte.
    const std::string_view rest = text.substr(start, kLongestValue + 1);
    const std::size_t length = rest.find_first_of(std::string{quote, '<', '>', '\r', '\n'});
    if (length == std::string_view::npos || rest[length] != quote) return false;
    const std::size_t end = start + length;
    value = withEntitiesRead(text.substr(start, end - start));
    at = end + 1;
    return true;
}

}  // namespace

std::vector<std::string> unreadDestinations(std::string_view text, std::size_t offset,
                                            const std::set<std::string>& read) {
    std::vector<std::string> unread;
    std::set<std::string> named;
    for (std::size_t at = text.find(kName, std::min(offset, text.size())); at != std::string_view::npos;
         at = text.find(kName, at)) {
        const bool afterBlank = at > 0 && isBlank(text[at - 1]);
        at += kName.size();
        std::string value;
        if (!afterBlank || !valueAt(text, at, value) || value.empty()) continue;
        if (!read.count(value) && named.insert(value).second) unread.push_back(std::move(value));
    }
    return unread;
}
