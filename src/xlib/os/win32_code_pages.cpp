#include "os/win32_code_pages.h"

#include <cstdio>

std::wstring widenBytes(UINT codePage, DWORD flags, const std::string& bytes, bool& ok) {
    ok = true;
    // MultiByteToWideChar fails on a zero length, so empty input has to succeed before reaching
    // it.
    if (bytes.empty()) return std::wstring();
    const int units = MultiByteToWideChar(codePage, flags, bytes.data(), int(bytes.size()), nullptr, 0);
    if (units <= 0) {
        ok = false;
        return std::wstring();
    }
    std::wstring wide(std::size_t(units), L'\0');
    MultiByteToWideChar(codePage, flags, bytes.data(), int(bytes.size()), &wide[0], units);
    return wide;
}

bool narrowWide(UINT codePage, const std::wstring& wide, std::string& out, bool exact) {
    out.clear();
    if (wide.empty()) return true;
    BOOL usedDefault = FALSE;
    // For UTF-8 the call fails if given this flag or a default-character pointer; elsewhere the
    // flag stops look-alike substitutes, which would leave usedDefault unset.
    const DWORD flags = codePage == CP_UTF8 || !exact ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL* defaultFlag = codePage == CP_UTF8 || !exact ? nullptr : &usedDefault;
    const int bytes = WideCharToMultiByte(codePage, flags, wide.data(), int(wide.size()), nullptr, 0, nullptr,
                                          defaultFlag);
    if (bytes <= 0 || usedDefault) return false;
    out.assign(std::size_t(bytes), '\0');
    WideCharToMultiByte(codePage, flags, wide.data(), int(wide.size()), &out[0], bytes, nullptr, nullptr);
    return true;
}

bool recodeBytes(UINT from, UINT to, const std::string& in, std::string& out) {
    // Cleared before `in` is read, so the two must be separate strings; a failed conversion leaves
    // `out` empty.
    out.clear();
    if (in.empty()) return true;
    if (from == to) {
        out = in;
        return true;
    }
    bool ok = false;
    const std::wstring wide = widenBytes(from, MB_ERR_INVALID_CHARS, in, ok);
    return ok && narrowWide(to, wide, out);
}

std::string gbkTextWithEscapes(const std::wstring& wide) {
    std::string text, bytes;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        // A surrogate pair is spelt whole or escaped half by half.
        const bool pair = i + 1 < wide.size() && IS_HIGH_SURROGATE(wide[i]) && IS_LOW_SURROGATE(wide[i + 1]);
        if (narrowWide(kCodePageGbk, wide.substr(i, pair ? 2 : 1), bytes)) {
            text += bytes;
            i += pair ? 1 : 0;
            continue;
        }
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04X", unsigned(wide[i]));
        text += escape;
    }
    return text;
}
