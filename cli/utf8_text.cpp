#include "cli/utf8_text.h"

#include <cstdint>
#include <cstdio>

namespace cli {

namespace {

// One character read from UTF-8: its code point and length in bytes, or, for
// bytes that do not start a well-formed sequence, the length of the longest
// start of one (at least 1) and no code point.
struct Decoded {
    bool valid;
    uint32_t codePoint;
    size_t length;
};

Decoded DecodeAt(const std::string& text, size_t at) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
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
    for (size_t i = 1; i < length; ++i) {
        if (at + i >= text.size()) return {false, 0, i};
        const unsigned char next = static_cast<unsigned char>(text[at + i]);
        if (next < low || next > high) return {false, 0, i};
        codePoint = (codePoint << 6) | (next & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return {true, codePoint, length};
}

bool BreaksTheLine(uint32_t codePoint) {
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F) || codePoint == 0x2028 ||
           codePoint == 0x2029;
}

const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

std::string Hex(const char* format, unsigned value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

std::string EscapeOf(uint32_t codePoint) {
    switch (codePoint) {
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: return Hex(codePoint < 0x80 ? "\\x%02X" : "\\u%04X", codePoint);
    }
}

// Copies `utf8`, handing each character that breaks the line, and each byte
// sequence that is not UTF-8, to `replace`.
template <typename Replace>
std::string Replaced(const std::string& utf8, const Replace& replace) {
    std::string out;
    for (size_t at = 0; at < utf8.size();) {
        const Decoded decoded = DecodeAt(utf8, at);
        if (!decoded.valid || BreaksTheLine(decoded.codePoint))
            out += replace(decoded, at);
        else
            out.append(utf8, at, decoded.length);
        at += decoded.length;
    }
    return out;
}

}  // namespace

std::string OnOneLine(const std::string& utf8) {
    return Replaced(utf8, [](const Decoded&, size_t) { return std::string(kReplacement); });
}

std::string Escaped(const std::string& utf8) {
    return Replaced(utf8, [&utf8](const Decoded& decoded, size_t at) {
        if (decoded.valid) return EscapeOf(decoded.codePoint);
        std::string bytes;
        for (size_t i = 0; i < decoded.length; ++i)
            bytes += Hex("\\x%02X", static_cast<unsigned char>(utf8[at + i]));
        return bytes;
    });
}

}  // namespace cli
