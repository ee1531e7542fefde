// Decoders for the words the library hands back.
#pragma once

#include <cstdint>
#include <string>

#include "binding/Quilm6283.h"

namespace probe {

// The text of an ErrorText: at most its first 100 words, one character per
// nonzero word (low 8 bits); from word 1 on, the first zero word ends it.
std::string ErrorTextToString(const ErrorText& text);
// The whole text, up to its first zero word or all 1024 words.
std::string WholeErrorText(const ErrorText& text);

// Byte0 + Byte1*2^8 + Byte2*2^16 + Byte3*2^24 of whole words, modulo 2^32.
uint32_t JoinBytes(const Reply& reply);

// A sign-and-magnitude decimal: magnitude (Byte2 mod 128)*65536 + Byte1*256
// + Byte0, negative when Byte2 > 127, divided by 10 as often as the low
// 7 bits of Byte3 say, rounded to double after every division (the
// window's text is made of this value).
double DecodeDecimal(const Reply& reply);

// The same decimal rounded once: the double nearest to magnitude / 10^n,
// as a reader of the module's digits would write it (12345 with 4
// decimals is 1.2345, where DecodeDecimal gives 1.2345000000000002).
double DecodeDecimalRounded(const Reply& reply);

// Module type (data bytes of parts 0 and 1), "v.", module version (part 2):
// always 14 characters; NUL characters stay in the text.
std::string ModuleIdentity(const Reply& part0, const Reply& part1, const Reply& part2);

}  // namespace probe
