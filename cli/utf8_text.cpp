/*
 * Walks a UTF-8 text one decoded unit at a time and rewrites only what would break the line or
 * does not decode. Both public functions share that walk and differ in the replacement they pass
 * to it: a fixed mark, or an escape built from the code point or the raw bytes.
 */
#include "cli/utf8_text.h"

#include <cstdint>

#include "text/hex.h"
#include "text/utf8.h"

namespace cli {

namespace {

using Decoded = text::Utf8Char;

bool BreaksTheLine(uint32_t codePoint) {
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F) || codePoint == 0x2028 ||
           codePoint == 0x2029;
}

const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

std::string EscapeOf(uint32_t codePoint) {
    switch (codePoint) {
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: return codePoint < 0x80 ? "\\x" + text::Hex(codePoint, 2) : "\\u" + text::Hex(codePoint, 4);
    }
}

// Copies `utf8`, handing each character that breaks the line, and each byte
// sequence that is not UTF-8, to `replace`.
template <typename Replace>
std::string Replaced(const std::string& utf8, const Replace& replace) {
    std::string out;
    for (size_t at = 0; at < utf8.size();) {
        const Decoded decoded = text::DecodeUtf8At(utf8, at);
        if (!decoded.valid || BreaksTheLine(decoded.codePoint))
            out += replace(decoded, at);
        else
            out.append(utf8, at, decoded.length);
        // The same step serves valid and invalid input, so the walk relies on the decoder
        // reporting a length of at least 1.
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
        // An invalid sequence has no code point to show, so its bytes are written singly; the cast
        // prevents sign extension from 0x80 up.
        std::string bytes;
        for (size_t i = 0; i < decoded.length; ++i)
            bytes += "\\x" + text::Hex(static_cast<unsigned char>(utf8[at + i]), 2);
        return bytes;
    });
}

}  // namespace cli
