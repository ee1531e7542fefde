/*
 * Decodes one UTF-8 character per call and keeps no state between calls, so a caller walks a text
 * by adding the returned length, which is at least 1 even for malformed bytes.
 */
#include "text/utf8.h"

namespace text {

Utf8Char DecodeUtf8At(std::string_view utf8, size_t at) {
    const unsigned char lead = static_cast<unsigned char>(utf8[at]);
    if (lead < 0x80) return {true, lead, 1};
    // The second byte's range depends on the lead byte (no overlong forms,
    // no surrogates, nothing above U+10FFFF); later bytes are 0x80..0xBF.
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    uint32_t codePoint = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {false, 0, 1};
    }
    // Only the second byte has a narrowed range, hence the reset below. A failure returns i, the
    // bytes accepted so far: E2 82 41 gives length 2, and 41 can then be read as its own
    // character.
    for (size_t i = 1; i < length; ++i) {
        if (at + i >= utf8.size()) return {false, 0, i};
        const unsigned char next = static_cast<unsigned char>(utf8[at + i]);
        if (next < low || next > high) return {false, 0, i};
        codePoint = (codePoint << 6) | (next & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return {true, codePoint, length};
}

}  // namespace text
