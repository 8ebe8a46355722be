#pragma once
// The destinations that a damaged list names past the point where its parse
// stopped (xml_document.h), so that the apply log can name what it did not
// apply. The damaged bytes are not XML any more: they are scanned leniently,
// for every `dstPath` attribute that still has its value whole.
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The values of the attributes `dstPath="..."` (or '...') in `text` from
// `offset` on, each once, in the order found, except those in `read` (what
// the parse did read: a scan that starts at the beginning of a line may meet
// them again). An attribute counts where its name follows a blank, a line
// end or a zero byte, and its value ends at its quote before any '<', '>' or
// line end, within 1024 bytes; a value cut off by the end of the text
// counts as none. The five
// entities of XML (&amp; &lt; &gt; &quot; &apos;) are read; any other '&'
// stays as it is. Zero bytes are stepped over like any other.
std::vector<std::string> unreadDestinations(std::string_view text, std::size_t offset,
                                            const std::set<std::string>& read);
