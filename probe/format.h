// Number formats of the probe's texts. Pure functions, no global state.
#pragma once

#include <cstdint>
#include <string>

namespace probe {

// Fixed-point text of `value` with `precision` significant digits (held to
// 2..18) and `digits` decimals (held to 0..18), rounded half away from zero
// on the decimal digits; scientific form ("1.2346E5") once the integer part
// needs more digits than `precision`. Needs the x87 unit at extended precision.
std::string FormatFixed(long double value, int precision, int digits, char decimalSeparator);

// 0..4294967295, digits only.
std::string FormatUnsigned(uint32_t value);

// Eight upper-case hexadecimal digits followed by "h".
std::string FormatHex(uint32_t value);

}  // namespace probe
