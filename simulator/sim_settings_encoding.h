// The encoding of the settings file: UTF-8, with or without a byte-order
// mark, as today's editors save it; anything else is taken to be in the
// ANSI code page already. The parser reads text in the ANSI code page, the
// one the library's texts are in.
#pragma once

#include <string>
#include <string_view>

namespace sim {

// Decodes well-formed UTF-8 into UTF-16; false for anything else: a stray
// or missing continuation byte, an overlong form, a surrogate, a code point
// past U+10FFFF. `utf16` is then unspecified.
bool DecodeUtf8(std::string_view utf8, std::u16string& utf16);

// Converts UTF-16 to the ANSI code page; false when it cannot.
using ToCodePage = bool (*)(const std::u16string& utf16, std::string& text);

// The file's bytes as the parser's text: UTF-8 (its byte-order mark
// dropped) converted with `toCodePage`; bytes that are not UTF-8, or that
// `toCodePage` cannot convert, as they are. Plain ASCII needs no conversion.
std::string SettingsTextInCodePage(std::string_view bytes, ToCodePage toCodePage);

}  // namespace sim
