/*
 * Turns the raw bytes of a settings file into text in the ANSI code page. ASCII needs no
 * conversion, UTF-8 goes through UTF-16 to the caller's converter, and input that fails either
 * step comes back byte for byte.
 */
#include "simulator/sim_settings_encoding.h"

#include <cstdint>

#include "text/utf8.h"

namespace sim {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

bool DecodeUtf8(std::string_view utf8, std::u16string& utf16) {
    utf16.clear();
    utf16.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const text::Utf8Char decoded = text::DecodeUtf8At(utf8, i);
        if (!decoded.valid) return false;
        uint32_t code = decoded.codePoint;
        if (code < 0x10000) {
            utf16 += static_cast<char16_t>(code);
        } else {
            // Code points past U+FFFF need a surrogate pair: U+1F600 less 0x10000 is 0xF600,
            // giving 0xD83D and 0xDE00.
            code -= 0x10000;
            utf16 += static_cast<char16_t>(0xD800 + (code >> 10));
            utf16 += static_cast<char16_t>(0xDC00 + (code & 0x3FFu));
        }
        i += decoded.length;
    }
    return true;
}

std::string SettingsTextInCodePage(std::string_view bytes, ToCodePage toCodePage) {
    std::string_view text = bytes;
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
    if (IsAscii(text)) return std::string(text);
    std::u16string utf16;
    std::string converted;
    // The fallback returns `bytes`, so a byte-order mark stripped above is kept.
    if (!DecodeUtf8(text, utf16) || !toCodePage || !toCodePage(utf16, converted)) return std::string(bytes);
    return converted;
}

}  // namespace sim
