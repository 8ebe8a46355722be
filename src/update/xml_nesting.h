#pragma once
// How deep TinyXML's parser, which recurses once per element level, would
// nest the elements of a text: found without recursion and without the
// parser, so that a text nested too deep for a thread's stack can be refused
// before the parser sees it.
#include <cstddef>
#include <string>

// The deepest element nesting the parser reaches in the `length` bytes at
// `text`, as it reads them from the start (whatever it builds before an error
// counts, nothing after).
std::size_t xmlNestingDepth(const char* text, std::size_t length);
inline std::size_t xmlNestingDepth(const std::string& text) { return xmlNestingDepth(text.data(), text.size()); }
