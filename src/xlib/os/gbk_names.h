#pragma once
// Paths and file names as GBK bytes, read the way Windows reads them: by
// character, never by byte. A lead byte 0x81-0xFE takes the byte after it
// along, so the second byte of a character is never a separator, a dot or a
// letter, even when its value is 0x5C ('\'), 0x2E or 0x41-0x5A (運 is
// DF 5C, 鍵 is E6 49). Portable: no system is asked.
#include <cstddef>
#include <string>

// Bytes of the character that starts at `at`: 2 for a lead byte with a byte
// after it, else 1.
std::size_t gbkCharLength(const std::string& text, std::size_t at);

// Bytes of the whole GBK character at `at`: 2 for a lead byte 0x81-0xFE
// followed by a trail byte 0x40-0x7E or 0x80-0xFE, 0 for a lead byte
// without one, 1 for any other byte.
std::size_t gbkWholeCharLength(const std::string& text, std::size_t at);

// Where the last byte of `text` that ends a character and is one of `set`
// lies; npos when none.
std::size_t gbkFindLastOf(const std::string& text, const char* set);

// Whether the last character of `path` is '\' or '/' (a second byte 0x5C
// is not).
bool gbkEndsWithSeparator(const std::string& path);

// The name with every ASCII letter of a one-byte character in lower case;
// double-byte characters stay whole. Two names that differ only in the case
// of A-Z have one fold; two different characters never do.
std::string foldGbkName(const std::string& name);

// The last element as Windows opens it: trailing dots and blanks dropped
// ("a.zpk." and "a.zpk " name "a.zpk"), except that an element made only
// of dots stays (it is "." or "..", or a name Windows refuses).
std::string withoutTrailingDotsAndBlanks(const std::string& element);

// `path` with the ends of its elements as Windows reads them (GetFullPathNameW):
// the last element without trailing dots and blanks
// (withoutTrailingDotsAndBlanks); every element before a separator without
// a single dot at its end ("bin.\a" is "bin\a"), while blanks there stay
// ("bin \a" is a folder "bin ") and so do two dots ("bin..\a": Windows
// keeps them, Wine takes one away; no such folder can be made either way);
// an element made only of dots stays as it is.
std::string withoutTrailingDotsAndBlanksOfElements(const std::string& path);

// Whether a path element names a device rather than a file, as Win32
// opens it: CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, CONIN$ or CONOUT$ in
// any case, alone or before a dot or blanks ("nul", "NUL.dll", "nul .txt",
// "com1.tar.gz"), trailing dots and blanks ignored.
bool isWindowsDeviceName(const std::string& element);
