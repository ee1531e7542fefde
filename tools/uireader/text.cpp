// Conversions between UTF-16 and a code page.
#include <climits>

#include "tools/uireader/reader.h"

namespace uireader {

// Converts in two calls, one to measure and one to fill. The explicit length keeps embedded nulls
// and adds no terminator. An empty result can also mean failure.
std::wstring FromCodePage(const std::string& text, UINT codePage) {
    // The API takes an int length and treats 0 as an error, so both ends are cut off here.
    if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) return std::wstring();
    const int length = static_cast<int>(text.size());
    const int size = MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
    if (size <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), length, &wide[0], size);
    return wide;
}

std::string ToCodePage(const std::wstring& text, UINT codePage) {
    // A UTF-16 unit needs at most three bytes in UTF-8, so a quarter of INT_MAX keeps the
    // converted size within an int.
    if (text.empty() || text.size() > static_cast<size_t>(INT_MAX / 4)) return std::string();
    const int length = static_cast<int>(text.size());
    const int size = WideCharToMultiByte(codePage, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::string();
    std::string narrow(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(codePage, 0, text.data(), length, &narrow[0], size, nullptr, nullptr);
    return narrow;
}

std::string AnsiToUtf8(const std::string& text) { return ToCodePage(FromCodePage(text, CP_ACP), CP_UTF8); }

std::string Utf8ToAnsi(const std::string& text) { return ToCodePage(FromCodePage(text, CP_UTF8), CP_ACP); }

}  // namespace uireader
