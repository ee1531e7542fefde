// Number formats: fixed-point in extended precision, unsigned, hexadecimal.
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include "probe/format.h"
#include "probe/fpu.h"

using probe::FormatFixed;
using probe::FormatHex;
using probe::FormatUnsigned;
using probe::LoadProgramFpuState;

namespace {

// The expected texts are all written with a point. The text is taken by value, so the change is
// made on a copy and a case table can be reused for each separator.
std::string WithSeparator(std::string text, char separator) {
    for (char& c : text)
        if (c == '.') c = separator;
    return text;
}

// A 32-bit integer converts to the 64-bit mantissa exactly, so the division is the only inexact
// step before FormatFixed. Five significant digits apply to the whole number, not just its
// decimals: 123455 is 1234.55, which becomes 1234.6 and is then padded to "1234.60".
std::string VersionText(uint32_t version, char separator) {
    return FormatFixed(static_cast<long double>(version) / 100.0L, 5, 2, separator);
}

// The version text from the integer alone: version/100 rounded half up to
// 5 significant digits, 2 decimals, scientific once it reaches 100000.
std::string ExpectedVersionText(uint32_t version) {
    // Rounding up can pass 32 bits: 4294967295 plus half a unit of 100000 is 4295017295, which
    // would wrap in a uint32_t.
    uint64_t rounded = version;
    // The weight of the fifth significant digit, in hundredths. For 123455 it grows to 10, and
    // (123455 + 5) / 10 * 10 gives 123460. Below 100000 it stays 1, half of it is 0, and the
    // number is kept as it is.
    uint64_t unit = 1;
    while (rounded / unit >= 100000) unit *= 10;
    rounded = (rounded + unit / 2) / unit * unit;
    // The value is still in hundredths, so this limit is 100000.00. It has to be tested after
    // rounding: 9999949 becomes 9999900 and stays fixed, while 9999950 becomes 10000000 and turns
    // scientific.
    if (rounded < 10000000) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%llu.%02llu",
                      static_cast<unsigned long long>(rounded / 100),
                      static_cast<unsigned long long>(rounded % 100));
        return buffer;
    }
    std::string digits = std::to_string(static_cast<unsigned long long>(rounded));
    // One digit stands before the point and two are the hundredths, hence minus 3: 12345678 rounds
    // to 12346000, whose 8 digits give exponent 5. The size must be taken before the trailing
    // zeros are removed.
    const int exponent = static_cast<int>(digits.size()) - 3;
    while (digits.back() == '0') digits.pop_back();
    std::string text(1, digits[0]);
    // A single remaining digit gets no point, so 10000000 gives "1E5" and not "1.E5".
    if (digits.size() > 1) text += "." + digits.substr(1);
    return text + "E" + std::to_string(exponent);
}

// One call of FormatFixed and its result. The precision counts significant digits, the digits
// count decimals, and the last field only labels a failure.
struct FixedCase {
    long double value;
    int precision;
    int digits;
    const char* text;  // with "." as separator
    const char* why;
};

void CheckFixedCases(const FixedCase* cases, size_t count) {
    for (char separator : {'.', ','}) {
        for (size_t i = 0; i < count; ++i) {
            const FixedCase& c = cases[i];
            EXPECT_EQ(WithSeparator(c.text, separator),
                        FormatFixed(c.value, c.precision, c.digits, separator)) << std::string(c.why) + " sep " + separator;
        }
    }
}

}  // namespace

TEST(Format, FpuRunsAtExtendedPrecision) {
#if defined(__i386__) && defined(__GNUC__)
    // 0x027F differs from 0x037F only in the precision control bits, which select a 53-bit
    // mantissa. Setting it first means the check passes only if LoadProgramFpuState really changes
    // the control word.
    unsigned short doublePrecision = 0x027F;
    __asm__ __volatile__("fldcw %0" : : "m"(doublePrecision));
    LoadProgramFpuState();
    unsigned short control = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(control));
    EXPECT_EQ(0x037F, static_cast<int>(control));
#endif
    // Volatile operands keep the addition at run time, where the control word applies.
    // LDBL_EPSILON is the last bit of a 64-bit mantissa at 1.0, so with 53 bits the sum would
    // round back to 1.
    volatile long double one = 1.0L;
    volatile long double tiny = LDBL_EPSILON;
    const long double sum = one + tiny;
    EXPECT_NE(static_cast<long double>(one), sum);
    EXPECT_EQ(64, LDBL_MANT_DIG);
#if !(defined(__i386__) && defined(__GNUC__))
    GTEST_SKIP() << "no x87 precision control to set on this target; only long double's 64-bit mantissa was checked";
#endif
}

// SSE as the program loads it, whatever was there before: MXCSR 0x1F80, so
// a result below the smallest normal double stays a denormal instead of
// being flushed to zero, and a denormal operand is not read as zero.
TEST(Format, SseKeepsDenormals) {
#if (defined(__i386__) || defined(__x86_64__)) && defined(__GNUC__) && defined(__SSE2__)
    // This is 0x1F80 with bits 0x8000 and 0x0040 added, so the reload has to clear both.
    const uint32_t flushing = 0x9FC0;  // flush-to-zero and denormals-are-zero
    __asm__ __volatile__("ldmxcsr %0" : : "m"(flushing));
    LoadProgramFpuState();
    uint32_t mxcsr = 0;
    __asm__ __volatile__("stmxcsr %0" : "=m"(mxcsr));
    char shown[16];
    std::snprintf(shown, sizeof shown, "MXCSR %04X", static_cast<unsigned>(mxcsr));
    EXPECT_EQ(0x1F80u, mxcsr) << shown;
    // Volatile keeps the compiler from folding the arithmetic. In SSE, flush-to-zero would make
    // the halving give 0, and denormals-are-zero would make the doubling give 0.
    volatile double smallestNormal = DBL_MIN;
    volatile double denormal = smallestNormal / 2;
    EXPECT_GT(denormal, 0.0);
    volatile double doubled = denormal * 2;
    EXPECT_EQ(DBL_MIN, doubled);
#else
    GTEST_SKIP() << "doubles are not computed in SSE on this target";
#endif
}

TEST(Format, LibraryVersionTexts) {
    struct Case {
        uint32_t version;
        const char* text;
    };
    // 999995 is 9999.95 and carries into a fifth integer digit, so no significant digit is left
    // for the decimals. 4294967295 rounds to 4.2950E7, and the scientific form drops the trailing
    // zero.
    const Case cases[] = {
        {0, "0.00"},          {1, "0.01"},           {105, "1.05"},
        {100000, "1000.00"},  {123455, "1234.60"},   {918005, "9180.10"},
        {999995, "10000.00"}, {1234567, "12346.00"}, {9999949, "99999.00"},
        {9999950, "1E5"},     {12345678, "1.2346E5"}, {4294967295u, "4.295E7"},
    };
    for (char separator : {'.', ','}) {
        for (const Case& c : cases)
            EXPECT_EQ(WithSeparator(c.text, separator), VersionText(c.version, separator)) << std::to_string(c.version) + " sep " + separator;
    }
}

// version/100 is inexact in binary; the 18 extended digits must still give
// the text of the exact quotient for every 32-bit version.
TEST(Format, LibraryVersionMatchesExactQuotient) {
    int mismatches = 0;
    auto check = [&mismatches](uint32_t version) {
        const std::string expected = ExpectedVersionText(version);
        const std::string actual = VersionText(version, '.');
        // The counter rises only on a mismatch. The first ten are shown in full, and the total is
        // checked at the end, so a broad failure does not flood the output.
        if (expected != actual && ++mismatches <= 10) {
            EXPECT_EQ(expected, actual) << std::to_string(version);
        }
    };
    // Six digits, from 100000 on, are where rounding first sets in, so this unbroken range covers
    // both sides of that point.
    for (uint32_t version = 0; version <= 200000; ++version) check(version);
    // Ties of the fifth significant digit at every magnitude.
    for (uint64_t unit = 10; unit <= 100000; unit *= 10)
        for (uint64_t base = 10000 * unit; base < 100000 * unit && base <= UINT32_MAX; base += unit * 7)
            for (uint64_t offset : {unit / 2 - 1, unit / 2, unit / 2 + 1})
                if (base + offset <= UINT32_MAX) check(static_cast<uint32_t>(base + offset));
    // The counter is 64 bits wide because a 32-bit one would wrap and the loop would not end. The
    // stride shares no factor with 10, so the trailing digits vary.
    for (uint64_t version = 0; version <= UINT32_MAX; version += 65521) check(static_cast<uint32_t>(version));
    // The stride last lands on 4294967071, so the maximum needs its own check.
    check(UINT32_MAX);
    EXPECT_EQ(0, mismatches);
}

TEST(Format, FixedRoundsHalfAwayFromZero) {
    // 0.125, 0.5 and 2.5 are exact in binary and therefore true ties. 2.675 has no L suffix, so it
    // is the double, slightly below the tie, and rounds down.
    const FixedCase cases[] = {
        {0.125L, 10, 2, "0.13", "0.125"},
        {-0.125L, 10, 2, "-0.13", "-0.125"},
        {2.675, 10, 2, "2.67", "double nearest 2.675 lies below it"},
        {0.5L, 10, 0, "1", "0.5 to integer"},
        {-0.5L, 10, 0, "-1", "-0.5 to integer"},
        {2.5L, 10, 0, "3", "2.5 is not rounded to even"},
        {1.2345L, 4, 6, "1.235000", "precision cuts before the decimals"},
        {0.0000005L, 10, 6, "0.000001", "round up with no kept digit"},
    };
    CheckFixedCases(cases, sizeof cases / sizeof cases[0]);
}

TEST(Format, FixedCarriesAndForms) {
    // E counts the integer digits after rounding, and the text turns scientific when E exceeds P.
    // 12345.4 has E = 5 and stays fixed at P = 5; 99999.5 carries to 100000, reaches E = 6 and
    // becomes "1E5".
    const FixedCase cases[] = {
        {9.9999L, 10, 2, "10.00", "carry out of d1"},
        {0.9999996L, 10, 6, "1.000000", "carry out of d1 into the integer part"},
        {99999.5L, 5, 2, "1E5", "carry makes E exceed P"},
        {12345.4L, 5, 2, "12345.00", "E equal to P stays fixed"},
        {123454.0L, 5, 2, "1.2345E5", "E one above P"},
        {-123454.0L, 5, 2, "-1.2345E5", "negative scientific"},
        {1000.0L, 5, 2, "1000.00", "power of ten"},
        {0.001L, 10, 6, "0.001000", "negative power of ten"},
        {0.000123L, 10, 6, "0.000123", "leading fraction zeros"},
        {-0.0012345L, 10, 6, "-0.001235", "negative fraction"},
        {1e18L, 18, 0, "1E18", "10^18"},
        {999999999999999999.0L, 18, 0, "999999999999999999", "18 nines fit"},
        {999999999999999999.0L, 17, 0, "1E18", "18 nines at P=17"},
        {99999999999999999.0L, 18, 18, "99999999999999999.000000000000000000", "17 nines, 18 decimals"},
        {std::nextafter(1.0L, 0.0L), 18, 18, "1.000000000000000000", "scaled value reaches 10^18"},
        {1.0L / 3.0L, 18, 18, "0.333333333333333333", "18 digits of 1/3"},
        {1103814917887.0L, 10, 6, "1.103814918E12", "largest AIN0 magnitude"},
    };
    CheckFixedCases(cases, sizeof cases / sizeof cases[0]);
}

TEST(Format, FixedZeroHasNoSign) {
    const long double subnormal = std::numeric_limits<long double>::denorm_min();
    // The sign depends on the rounded result, not on the input: -0.0000004 has no digit left at
    // six decimals and loses its minus.
    const FixedCase cases[] = {
        {0.0L, 10, 6, "0.000000", "zero"},
        {-0.0L, 10, 6, "0.000000", "negative zero"},
        {0.0L, 5, 0, "0", "zero, no decimals"},
        {0.0000004L, 10, 6, "0.000000", "rounds to zero"},
        {-0.0000004L, 10, 6, "0.000000", "negative, rounds to zero"},
        {-1e-9L, 10, 6, "0.000000", "k below zero"},
        {-0.4L, 10, 0, "0", "negative, no decimals"},
        {subnormal, 10, 6, "0.000000", "subnormal"},
        {-subnormal, 5, 2, "0.00", "negative subnormal"},
        {LDBL_MIN, 18, 18, "0.000000000000000000", "smallest normal"},
    };
    CheckFixedCases(cases, sizeof cases / sizeof cases[0]);
}

TEST(Format, FixedClampsPrecisionAndDigits) {
    // Precision is held to 2 through 18 and decimals to 0 through 18. With P = 1 raised to 2,
    // 3.14159 keeps the digits 3.1 and is padded to "3.10".
    const FixedCase cases[] = {
        {3.14159L, 1, 2, "3.10", "P=1 acts as 2"},
        {3.14159L, INT_MIN, 2, "3.10", "P=INT_MIN acts as 2"},
        {1.0L / 3.0L, 40, 30, "0.333333333333333333", "P=40, D=30 act as 18"},
        {2.5L, 10, -3, "3", "D=-3 acts as 0"},
        {0.125L, 10, 30, "0.125000000000000000", "D=30 acts as 18"},
        {0.125L, INT_MAX, INT_MAX, "0.125000000000000000", "INT_MAX acts as 18"},
    };
    CheckFixedCases(cases, sizeof cases / sizeof cases[0]);
}

TEST(Format, FixedExtremesAndNonFinite) {
    // NaN prints the same whatever its sign, while infinity keeps its minus.
    EXPECT_EQ(std::string("NAN"), FormatFixed(std::numeric_limits<long double>::quiet_NaN(), 10, 6, '.'));
    EXPECT_EQ(std::string("NAN"), FormatFixed(-std::numeric_limits<long double>::quiet_NaN(), 5, 2, '.'));
    EXPECT_EQ(std::string("INF"), FormatFixed(std::numeric_limits<long double>::infinity(), 10, 6, '.'));
    EXPECT_EQ(std::string("-INF"), FormatFixed(-std::numeric_limits<long double>::infinity(), 5, 2, ','));

    // The last of 18 digits depends on the steps that scale by 10^4915.
    const std::string largest = FormatFixed(LDBL_MAX, 18, 0, '.');
    // Seventeen characters are 16 significant digits, which leaves the last two of the 18
    // unchecked.
    EXPECT_EQ(std::string("1.189731495357231"), largest.substr(0, 17));
    // The size test keeps the unsigned subtraction from wrapping on a short text, which would make
    // substr throw instead of letting the comparison fail.
    EXPECT_EQ(std::string("E4932"), largest.substr(largest.size() < 5 ? 0 : largest.size() - 5));
    EXPECT_EQ(std::string("-1.1897E4932"), FormatFixed(-LDBL_MAX, 5, 2, '.'));
}

TEST(Format, UnsignedAndHexTexts) {
    struct Case {
        uint32_t value;
        const char* decimal;
        const char* hex;
    };
    // The values from 0x80000000 up would print with a minus if they were treated as signed.
    const Case cases[] = {
        {0, "0", "00000000h"},
        {9, "9", "00000009h"},
        {10, "10", "0000000Ah"},
        {0xABCDEF, "11259375", "00ABCDEFh"},
        {0x80000000u, "2147483648", "80000000h"},
        {UINT32_MAX, "4294967295", "FFFFFFFFh"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(c.decimal), FormatUnsigned(c.value)) << c.hex;
        EXPECT_EQ(std::string(c.hex), FormatHex(c.value)) << c.decimal;
    }
}

int main(int argc, char** argv) {
    // Loaded before any test runs, because the expected texts of up to 18 digits rely on the
    // 64-bit mantissa.
    LoadProgramFpuState();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
