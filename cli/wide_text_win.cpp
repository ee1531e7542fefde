/*
 * Converts text by running each Windows call twice: the first, with no output buffer, returns the
 * length needed, and the second fills a string of that size. Both directions return an empty
 * string for empty input or when the first call fails.
 */
#include "cli/wide_text_win.h"

namespace cli {

std::wstring Widen(UINT codePage, const std::string& text) {
    if (text.empty()) return std::wstring();
    // The explicit size keeps embedded nulls and leaves a terminator out of the length.
    const int length =
        MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
    return wide;
}

std::string Utf8(const std::wstring& wide) {
    if (wide.empty()) return std::string();
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    if (length <= 0) return std::string();
    std::string text(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &text[0], length,
                        nullptr, nullptr);
    return text;
}

}  // namespace cli
