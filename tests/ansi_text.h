// Texts as the system converts them between UTF-8 and the ANSI code page,
// through UTF-16 with the default flags (letters the code page lacks become
// the system's look-alikes): what a window holds for a UTF-8 text, made with
// the system's calls alone, not with the program's own conversions.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace tests {

// `text` from one code page to another; "<not convertible>" when the system
// refuses it (bytes that are not valid in `from`).
inline std::string ConvertCodePage(const std::string& text, UINT from, UINT to) {
    if (text.empty()) return text;
    const int length = static_cast<int>(text.size());
    const int wideSize = MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (wideSize <= 0) return "<not convertible>";
    std::vector<wchar_t> wide(wideSize);
    MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), wideSize);
    const int size = WideCharToMultiByte(to, 0, wide.data(), wideSize, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return "<not convertible>";
    std::string out(size, '\0');
    WideCharToMultiByte(to, 0, wide.data(), wideSize, &out[0], size, nullptr, nullptr);
    return out;
}

inline std::string AnsiFromUtf8(const std::string& utf8) { return ConvertCodePage(utf8, CP_UTF8, CP_ACP); }
inline std::string Utf8FromAnsi(const std::string& ansi) { return ConvertCodePage(ansi, CP_ACP, CP_UTF8); }

}  // namespace tests
