/*
 * Turns the words of a library reply into C++ values: error texts and a 14-character identity
 * become strings, four reply fields become one integer or a signed decimal. The two decimal
 * decoders share the helpers for magnitude, sign and exponent and differ only in rounding. No
 * state is kept between calls.
 */
#include "probe/decode.h"

#include <charconv>
#include <system_error>

namespace probe {

// Each division by 10 must round to double. With x87 arithmetic for double
// (evaluation method 2) the chain would keep extended intermediates.
#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ == 2
#error "double arithmetic must round to double: build with -msse2 -mfpmath=sse"
#endif

namespace {

constexpr int kErrorTextReadWords = 100;

// Only the low 8 bits count: 0x141 gives 'A'. The text loops test the whole word for zero, so
// 0x100 doesn't end a text but adds a NUL character.
char CharOfWord(uint32_t word) {
    return static_cast<char>(static_cast<unsigned char>(word & 0xFFu));
}

}  // namespace

std::string ErrorTextToString(const ErrorText& text) {
    std::string result;
    int index = 0;
    // The first word is read before any test for the end, so a zero there is skipped and the text
    // may start at word 1. A later zero ends it.
    do {
        if (text[index] != 0) result += CharOfWord(text[index]);
        ++index;
    } while (index < kErrorTextReadWords && text[index] != 0);
    return result;
}

std::string WholeErrorText(const ErrorText& text) {
    std::string result;
    for (int index = 0; index < QUILM6283_ERROR_TEXT_WORDS && text[index] != 0; ++index)
        result += CharOfWord(text[index]);
    return result;
}

// Fields are added, not masked: 1, 2, 0, 0 gives 513, and a field above 255 carries into the next.
uint32_t JoinBytes(const Reply& reply) {
    return reply.Byte0 + reply.Byte1 * 0x100u + reply.Byte2 * 0x10000u + reply.Byte3 * 0x1000000u;
}

namespace {

// At most 127*2^16 + (2^32-1)*2^8 + (2^32-1) < 2^41: exact in a double.
uint64_t DecimalMagnitude(const Reply& reply) {
    return static_cast<uint64_t>(reply.Byte2 % 128u) * 0x10000u + static_cast<uint64_t>(reply.Byte1) * 0x100u +
           static_cast<uint64_t>(reply.Byte0);
}

bool DecimalIsNegative(const Reply& reply) { return reply.Byte2 > 127u; }

unsigned DecimalDivisions(const Reply& reply) { return (reply.Byte3 & 0xFFu) & 0x7Fu; }

}  // namespace

// Rounds at each division, so the last bits can differ from DecodeDecimalRounded. Bytes 0x39,
// 0x30, 0x80, 2 give magnitude 12345, negative, two divisions: -123.45.
double DecodeDecimal(const Reply& reply) {
    double value = static_cast<double>(DecimalMagnitude(reply));
    if (DecimalIsNegative(reply)) value = -value;
    const unsigned divisions = DecimalDivisions(reply);
    for (unsigned i = 0; i < divisions; ++i) value = value / 10.0;
    return value;
}

double DecodeDecimalRounded(const Reply& reply) {
    // "-<magnitude>e-<n>" read by from_chars, which rounds once, to nearest,
    // whatever the locale; 10^n itself is inexact beyond 10^22.
    // At most "-" 13 digits "e-" 3 digits.
    char text[32];
    char* const last = text + sizeof text;
    char* end = text;
    if (DecimalIsNegative(reply)) *end++ = '-';
    // Stopping two short of the end keeps room for "e-".
    const auto magnitude = std::to_chars(end, last - 2, DecimalMagnitude(reply));
    if (magnitude.ec != std::errc()) return DecodeDecimal(reply);
    end = magnitude.ptr;
    *end++ = 'e';
    *end++ = '-';
    const auto divisions = std::to_chars(end, last, DecimalDivisions(reply));
    if (divisions.ec != std::errc()) return DecodeDecimal(reply);
    double value = 0;
    if (std::from_chars(text, divisions.ptr, value).ec != std::errc()) return DecodeDecimal(reply);
    return value;
}

// Zero words stay in as NUL characters, so the length is always 8 + 2 + 4 = 14.
std::string ModuleIdentity(const Reply& part0, const Reply& part1, const Reply& part2) {
    std::string identity;
    identity.reserve(14);
    for (const Reply* part : {&part0, &part1}) {
        identity += CharOfWord(part->Byte0);
        identity += CharOfWord(part->Byte1);
        identity += CharOfWord(part->Byte2);
        identity += CharOfWord(part->Byte3);
    }
    identity += "v.";
    identity += CharOfWord(part2.Byte0);
    identity += CharOfWord(part2.Byte1);
    identity += CharOfWord(part2.Byte2);
    identity += CharOfWord(part2.Byte3);
    return identity;
}

}  // namespace probe
