// UTF-8 texts made safe for one line of a terminal or a log.
#pragma once

#include <string>

namespace cli {

// Every character that breaks a line or drives a terminal, C0 and C1 control
// characters (U+0000..U+001F, U+007F..U+009F), U+2028 and U+2029, becomes
// U+FFFD, and so does each byte sequence that is not UTF-8; other characters
// stay as they are.
std::string OnOneLine(const std::string& utf8);

// The same characters written as escapes instead: "\n", "\r", "\t", "\x1B"
// for C0 controls and DEL, "\u0085" for C1 controls, "\u2028", "\u2029", and
// "\xE8" for a byte that is not part of UTF-8.
std::string Escaped(const std::string& utf8);

}  // namespace cli
