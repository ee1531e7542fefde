// Numbers in upper-case hexadecimal digits.
#pragma once

#include <cstdint>
#include <string>

namespace text {

// The digit of `value`'s lowest four bits.
constexpr char HexDigit(uint32_t value) { return "0123456789ABCDEF"[value & 0xFu]; }

// `value` in at least `digits` digits, zeros in front: Hex(0x1A, 4) is "001A".
inline std::string Hex(uint32_t value, int digits) {
    std::string out;
    do {
        out.insert(out.begin(), HexDigit(value));
        value >>= 4;
    } while (value != 0);
    if (static_cast<int>(out.size()) < digits) out.insert(0, static_cast<size_t>(digits) - out.size(), '0');
    return out;
}

}  // namespace text
