/*
 * Formats numbers as text, rounding in decimal on a string of 18 digits. FormatFixed answers
 * special values first, then has ToSignificantDigits scale the magnitude to an 18-digit integer,
 * rounds those digits at the wanted place and lays them out in fixed or scientific form.
 * Throughout, a value is 0.d1d2... * 10^exponent, so a positive exponent is the number of integer
 * digits. FormatUnsigned and FormatHex are thin conversions for whole words.
 */
#include "probe/format.h"

#include <algorithm>
#include <cmath>

#include "text/hex.h"

namespace probe {

namespace {

// The most digits for which every scaled integer stays exact: 10^18 is below 2^63, so it fits both
// the 64-bit mantissa and unsigned long long.
constexpr int kSignificantDigits = 18;
constexpr long double kLowestScaled = 1e17L;   // 10^(18-1)
constexpr long double kScaledLimit = 1e18L;    // 10^18

// 10^0 .. 10^27 are exact in the 64-bit mantissa of long double.
constexpr long double kExactPowers[] = {
    1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,
    1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L,
    1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};
constexpr int kLargestExactPower = 27;

// 10^32, 10^64, ..., 10^4096, each correctly rounded.
constexpr long double kBinaryPowers[] = {1e32L,  1e64L,   1e128L,  1e256L,
                                         1e512L, 1e1024L, 1e2048L, 1e4096L};
constexpr int kLargestBinaryStep = 4096;

// 10^n for 0 <= n <= 8191; exact up to 10^27, a few roundings beyond.
long double PowerOfTen(int n) {
    if (n <= kLargestExactPower) return kExactPowers[n];
    // Splits n into a remainder below 32 and a sum of binary steps: 100 gives low 4 and high 3,
    // hence 1e4 * 1e32 * 1e64. A remainder of 28 to 31 takes two exact factors, as 30 does with
    // 1e27 * 1e3.
    const int low = n % 32;
    long double power = low <= kLargestExactPower
                            ? kExactPowers[low]
                            : kExactPowers[kLargestExactPower] * kExactPowers[low - kLargestExactPower];
    int high = n / 32;
    for (int bit = 0; high != 0; ++bit, high >>= 1) {
        if (high & 1) power *= kBinaryPowers[bit];
    }
    return power;
}

// magnitude * 10^n, stepping so that no power overflows. Negative n divides
// by the power: one rounding while the power is exact.
long double ScaleByPowerOfTen(long double magnitude, int n) {
    // Tiny magnitudes need powers beyond long double's range: 1e-4930 has to be scaled by 10^4947,
    // done as 10^4096 and then 10^851.
    if (n >= 0) {
        for (; n > kLargestBinaryStep; n -= kLargestBinaryStep) magnitude *= PowerOfTen(kLargestBinaryStep);
        return magnitude * PowerOfTen(n);
    }
    int m = -n;
    for (; m > kLargestBinaryStep; m -= kLargestBinaryStep) magnitude /= PowerOfTen(kLargestBinaryStep);
    return magnitude / PowerOfTen(m);
}

// A positive normal magnitude as 0.d1..d18 * 10^exponent, d1 nonzero.
struct SignificantDigits {
    char digits[kSignificantDigits];
    int exponent;
};

// Example: 12345.678 has a logarithm near 4.09, so the exponent is 5 and scaling by 10^13 gives
// 123456780000000000.
SignificantDigits ToSignificantDigits(long double magnitude) {
    // The logarithm can be one off next to a power of ten.
    int exponent = static_cast<int>(std::floor(std::log10(magnitude))) + 1;
    long double scaled = ScaleByPowerOfTen(magnitude, kSignificantDigits - exponent);
    // Each retry scales the original magnitude again, not the last result, so rounding errors
    // don't add up.
    for (int attempt = 0; attempt < 3 && (scaled < kLowestScaled || scaled >= kScaledLimit); ++attempt) {
        exponent += scaled < kLowestScaled ? -1 : 1;
        scaled = ScaleByPowerOfTen(magnitude, kSignificantDigits - exponent);
    }
    long double integer = std::nearbyint(scaled);
    // Rounding can carry 999999999999999999.7 up to 10^18, which has 19 digits; a tenth of it with
    // the exponent one higher is the same value.
    if (integer >= kScaledLimit) {
        integer = std::nearbyint(integer / 10.0L);
        ++exponent;
    }
    // Still out of range only when the inexact large powers put the value on
    // both sides of 10^(exponent-1); it is that power then.
    if (!(integer >= kLowestScaled && integer < kScaledLimit)) integer = kLowestScaled;

    SignificantDigits result;
    result.exponent = exponent;
    auto whole = static_cast<unsigned long long>(integer);
    for (int i = kSignificantDigits - 1; i >= 0; --i) {
        result.digits[i] = static_cast<char>('0' + whole % 10);
        whole /= 10;
    }
    return result;
}

// Carries no sign, so a negative value that rounds to zero reads "0.00", not "-0.00".
std::string ZeroText(int digits, char decimalSeparator) {
    std::string text = "0";
    if (digits > 0) {
        text += decimalSeparator;
        text.append(static_cast<size_t>(digits), '0');
    }
    return text;
}

}  // namespace

std::string FormatFixed(long double value, int precision, int digits, char decimalSeparator) {
    precision = std::clamp(precision, 2, kSignificantDigits);
    digits = std::clamp(digits, 0, kSignificantDigits);

    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    const int kind = std::fpclassify(value);
    // A subnormal is far too small to show in 18 decimals, and ToSignificantDigits expects a
    // normal value.
    if (kind == FP_ZERO || kind == FP_SUBNORMAL) return ZeroText(digits, decimalSeparator);

    const bool negative = std::signbit(value);
    const SignificantDigits significant = ToSignificantDigits(std::fabs(value));
    int exponent = significant.exponent;

    // Round half away from zero after digit k.
    int kept = exponent + digits;
    // Below zero, even the first digit lies past the place that decides the rounding. At exactly
    // zero that digit still decides: with 2 decimals 0.006 becomes "0.01" and 0.004 becomes zero.
    if (kept < 0) return ZeroText(digits, decimalSeparator);
    if (kept > precision) kept = precision;
    std::string text(significant.digits, significant.digits + kept);
    if (kept < kSignificantDigits && significant.digits[kept] >= '5') {
        int i = kept - 1;
        while (i >= 0 && text[i] == '9') text[i--] = '0';
        // No digit was left to take the carry, so a new leading 1 moves the point: 9.996 with 2
        // decimals turns 999 into 1 with exponent 2, written "10.00".
        if (i >= 0) {
            ++text[i];
        } else {
            text = "1";
            ++exponent;
        }
    }
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (text.empty()) return ZeroText(digits, decimalSeparator);

    std::string out = negative ? "-" : "";
    // Tested after rounding, since a carry can add an integer digit: with precision 5, 99999.6
    // becomes "1E5". 123456 keeps 12346 and becomes "1.2346E5".
    if (exponent > precision) {
        out += text[0];
        if (text.size() > 1) {
            out += decimalSeparator;
            out.append(text, 1, std::string::npos);
        }
        return out + "E" + std::to_string(exponent - 1);
    }

    size_t next = 0;
    if (exponent <= 0) {
        out += '0';
    } else {
        // Trailing zeros were trimmed above, so positions past the end of the text are filled with
        // '0' again.
        for (int i = 0; i < exponent; ++i) out += next < text.size() ? text[next++] : '0';
    }
    if (digits > 0) {
        out += decimalSeparator;
        int written = 0;
        // Zeros between the separator and the first digit: 0.00123 has exponent -2 and gets two.
        for (; exponent < 0 && written < -exponent && written < digits; ++written) out += '0';
        for (; written < digits; ++written) out += next < text.size() ? text[next++] : '0';
    }
    return out;
}

std::string FormatUnsigned(uint32_t value) { return std::to_string(value); }

std::string FormatHex(uint32_t value) { return text::Hex(value, 8) + "h"; }

}  // namespace probe
