// Numbers in decimal digits, written without allocating: for handlers that
// may run while another thread holds the heap's lock.
#pragma once

#include <cstdint>

namespace text {

constexpr int kMaxDecimalDigits = 10;  // of a 32-bit unsigned value

// `value`'s digits into `out` (room for kMaxDecimalDigits), most significant
// first; returns how many it wrote.
inline int DecimalDigits(uint32_t value, char* out) {
    char reversed[kMaxDecimalDigits];
    int count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    for (int i = 0; i < count; ++i) out[i] = reversed[count - 1 - i];
    return count;
}

}  // namespace text
