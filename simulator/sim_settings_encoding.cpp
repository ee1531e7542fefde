#include "simulator/sim_settings_encoding.h"

#include <cstdint>

namespace sim {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

bool IsAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

bool DecodeUtf8(std::string_view utf8, std::u16string& utf16) {
    utf16.clear();
    utf16.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            utf16 += static_cast<char16_t>(lead);
            ++i;
            continue;
        }
        // The sequence's length, its lead byte's payload and the smallest
        // code point it may carry (a smaller one is an overlong form); 0xC0,
        // 0xC1, 0xF5..0xFF and continuation bytes lead no sequence.
        size_t length = 0;
        uint32_t smallest = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            smallest = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            smallest = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            smallest = 0x10000;
        } else {
            return false;
        }
        uint32_t code = lead & (0x7Fu >> length);
        if (utf8.size() - i < length) return false;
        for (size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(utf8[i + k]);
            if (!IsContinuation(next)) return false;
            code = code << 6 | (next & 0x3Fu);
        }
        if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        if (code < 0x10000) {
            utf16 += static_cast<char16_t>(code);
        } else {
            code -= 0x10000;
            utf16 += static_cast<char16_t>(0xD800 + (code >> 10));
            utf16 += static_cast<char16_t>(0xDC00 + (code & 0x3FFu));
        }
        i += length;
    }
    return true;
}

std::string SettingsTextInCodePage(std::string_view bytes, ToCodePage toCodePage) {
    std::string_view text = bytes;
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
    if (IsAscii(text)) return std::string(text);
    std::u16string utf16;
    std::string converted;
    if (!DecodeUtf8(text, utf16) || !toCodePage || !toCodePage(utf16, converted)) return std::string(bytes);
    return converted;
}

}  // namespace sim
