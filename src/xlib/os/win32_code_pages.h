#pragma once
// Byte strings in a Windows code page to UTF-16 and back, for the Windows
// sources of the library and the package tool.
#include <windows.h>

#include <string>

constexpr UINT kCodePageGbk = 936;

// `bytes` read in `codePage`; `ok` is false when MultiByteToWideChar refuses
// them (with MB_ERR_INVALID_CHARS in `flags`, any invalid byte). Empty bytes
// give an empty string and `ok` true.
std::wstring widenBytes(UINT codePage, DWORD flags, const std::string& bytes, bool& ok);

// UTF-16 to bytes in `codePage`. Exact: false when a character has no
// spelling there. Not exact: such a character becomes the code page's
// default character, for texts that people read.
bool narrowWide(UINT codePage, const std::wstring& wide, std::string& out, bool exact = true);

// Bytes in one code page to another, through UTF-16; false when a character
// has no spelling in the target code page.
bool recodeBytes(UINT from, UINT to, const std::string& in, std::string& out);

// UTF-16 to GBK for a text that people read, each character GBK cannot
// spell written as "\\u" and four hex digits ("\\u20A9"; a character beyond
// U+FFFF as its two halves), never as '?'.
std::string gbkTextWithEscapes(const std::wstring& wide);
