// Characters read from UTF-8 one at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace text {

// One character: its code point and length in bytes; or, for bytes that do
// not start a well-formed sequence (overlong forms, surrogates, above
// U+10FFFF, cut short), no code point and the length of the longest start of
// one, at least 1.
struct Utf8Char {
    bool valid;
    uint32_t codePoint;
    size_t length;
};

// The character at `at`, which is before the end of `utf8`.
Utf8Char DecodeUtf8At(std::string_view utf8, size_t at);

}  // namespace text
