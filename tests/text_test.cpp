// The text helpers beneath every folder: ASCII case at the alphabet's edges,
// decimal and hexadecimal digits, and the fixed-buffer writer's cut.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/row_name.h"
#include "text/ascii.h"
#include "text/decimal.h"
#include "text/fixed_text.h"
#include "text/hex.h"

namespace {

using text::DecimalDigits;
using text::FixedText;
using text::FixedWideText;
using text::Hex;
using text::LowerAscii;
using text::SameNoCase;
using text::StartsWithNoCase;

// A row whose two characters are equal demands that the byte pass through unchanged; `name` only
// labels the row in the test's name and in failure output.
struct LowerCase {
    const char* name;
    char c;
    char lower;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the row type. Without it a failing row would be printed as raw bytes, pointer values
// included.
void PrintTo(const LowerCase& row, std::ostream* out) { *out << row.name; }

class Lower : public ::testing::TestWithParam<LowerCase> {};

TEST_P(Lower, OnlyTheCapitalLetters) { EXPECT_EQ(GetParam().lower, LowerAscii(GetParam().c)); }

// Each side of both ends of both alphabets, and bytes above ASCII, which a
// code page may give a case of its own.
INSTANTIATE_TEST_SUITE_P(AlphabetEdges, Lower,
                         ::testing::Values(LowerCase{"At", '@', '@'}, LowerCase{"A", 'A', 'a'},
                                           LowerCase{"Z", 'Z', 'z'}, LowerCase{"OpenBracket", '[', '['},
                                           LowerCase{"Backtick", '`', '`'}, LowerCase{"a", 'a', 'a'},
                                           LowerCase{"z", 'z', 'z'}, LowerCase{"OpenBrace", '{', '{'},
                                           LowerCase{"Nul", '\0', '\0'},
                                           LowerCase{"LatinCapitalAGrave", '\xC0', '\xC0'},
                                           LowerCase{"Byte0xFF", '\xFF', '\xFF'}),
                         RowName());

struct CompareCase {
    const char* name;
    const char* a;
    const char* b;
    bool same;
};

void PrintTo(const CompareCase& row, std::ostream* out) { *out << row.name; }

class NoCase : public ::testing::TestWithParam<CompareCase> {};

TEST_P(NoCase, SameText) {
    const CompareCase& row = GetParam();
    // Compared in both orders, so that a comparison which stops at the end of one argument is
    // caught: "msvcrt" and "msvcrt.dll" must differ whichever comes first.
    EXPECT_EQ(row.same, SameNoCase(row.a, row.b)) << '"' << row.a << "\" and \"" << row.b << '"';
    EXPECT_EQ(row.same, SameNoCase(row.b, row.a)) << '"' << row.b << "\" and \"" << row.a << '"';
}

// '@' and '`', '[' and '{' are 32 apart, as a capital and its small letter.
INSTANTIATE_TEST_SUITE_P(
    Texts, NoCase,
    ::testing::Values(CompareCase{"CapitalAAndSmall", "A", "a", true}, CompareCase{"CapitalZAndSmall", "Z", "z", true},
                      CompareCase{"AtAndBacktick", "@", "`", false},
                      CompareCase{"BracketAndBrace", "[", "{", false},
                      CompareCase{"DllNames", "KERNEL32.dll", "kernel32.DLL", true},
                      CompareCase{"WholeAlphabet", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz", true},
                      CompareCase{"LongerText", "msvcrt", "msvcrt.dll", false}, CompareCase{"BothEmpty", "", "", true},
                      CompareCase{"OneLetterApart", "user32.dll", "usex32.dll", false}),
    RowName());

TEST(StartsWithNoCase, ThePrefixWithoutCase) {
    EXPECT_TRUE(StartsWithNoCase("KERNEL32.dll", "kernel32."));
    EXPECT_TRUE(StartsWithNoCase("MSVCRZ.dll", "msvcrz"));
    EXPECT_TRUE(StartsWithNoCase("anything", ""));
    // The text is shorter than the prefix, seven characters against nine, so running out of text
    // has to count as a mismatch.
    EXPECT_FALSE(StartsWithNoCase("kernel3", "kernel32."));
    // The first six letters agree; the seventh, 'b' against '3', decides.
    EXPECT_FALSE(StartsWithNoCase("kernelbase.dll", "kernel32."));
}

struct DecimalCase {
    const char* name;
    uint32_t value;
    const char* digits;
};

void PrintTo(const DecimalCase& row, std::ostream* out) { *out << row.name; }

class Decimal : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(Decimal, DigitsMostSignificantFirst) {
    const DecimalCase& row = GetParam();
    // One place more than the longest number needs, so that `out[count]` below is still inside the
    // array when every digit place is used.
    char out[text::kMaxDecimalDigits + 1];
    // DecimalDigits is not expected to write a NUL: the '#' after the last digit must survive, and
    // the digits are compared by count rather than as a C string.
    std::memset(out, '#', sizeof out);
    const int count = DecimalDigits(row.value, out);
    // Fatal on a mismatch, since `count` serves below as a length and as an index; a wrong value
    // could read outside `out`.
    ASSERT_EQ(static_cast<int>(std::strlen(row.digits)), count);
    EXPECT_EQ(std::string(row.digits), std::string(out, static_cast<size_t>(count)));
    EXPECT_EQ('#', out[count]) << "wrote past its digits";
}

// Zero must still give one digit, which a loop that runs only while the value is nonzero would
// miss. Largest is the top of uint32_t and fills ten digits.
INSTANTIATE_TEST_SUITE_P(Values, Decimal,
                         ::testing::Values(DecimalCase{"Zero", 0, "0"}, DecimalCase{"One", 1, "1"},
                                           DecimalCase{"Nine", 9, "9"}, DecimalCase{"Ten", 10, "10"},
                                           DecimalCase{"ZerosInside", 1000000007, "1000000007"},
                                           DecimalCase{"Largest", 4294967295u, "4294967295"}),
                         RowName());

TEST(Hex, AtLeastTheDigitsAsked) {
    EXPECT_EQ("001A", Hex(0x1A, 4));
    EXPECT_EQ("0", Hex(0, 1));
    EXPECT_EQ("00000000", Hex(0, 8));
    // The width is a minimum and never cuts: eight digits come back although two were asked for.
    EXPECT_EQ("DEADBEEF", Hex(0xDEADBEEF, 2));
    // Only the low four bits choose the digit, so 0x1F gives the same 'F' as 0x0F.
    EXPECT_EQ('F', text::HexDigit(0x1F));
}

TEST(FixedText, WritesNumbersAndText) {
    char buffer[64];
    FixedText out(buffer, sizeof buffer);
    out.Append("code ").AppendHex8(0xC0000005).AppendChar(' ').AppendUnsigned(0).AppendChar('/').AppendUnsigned(
        4294967295u);
    EXPECT_STREQ("code C0000005 0/4294967295", out.Text());
    EXPECT_EQ(std::strlen("code C0000005 0/4294967295"), out.Length());
}

// Cut where the buffer ends, its last place kept for the NUL.
TEST(FixedText, IsCutAtTheBuffersEnd) {
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    // The writer is told of five places out of eight, which leaves the last three as guards.
    FixedText out(buffer, 5);
    // "abc" takes three places, the '1' of 12345 the fourth and the NUL the fifth. A number is
    // therefore cut between its digits, and later text is dropped.
    out.Append("abc").AppendUnsigned(12345).Append("more");
    EXPECT_STREQ("abc1", buffer);
    // Length counts what was stored, not what was asked for.
    EXPECT_EQ(4u, out.Length());
    EXPECT_EQ('#', buffer[5]) << "wrote past its size";
}

TEST(FixedText, BufferOfOneHoldsTheNulAndOfNoneIsLeftAlone) {
    // The second element lies outside the size given to the writer and shows any overrun.
    char one[2] = {'#', '#'};
    FixedText first(one, 1);
    first.Append("text").AppendHex8(1);
    EXPECT_EQ('\0', one[0]);
    EXPECT_EQ('#', one[1]);
    EXPECT_EQ(0u, first.Length());

    char none = '#';
    // With size 0 there is no room even for the NUL, so neither the constructor nor an append may
    // write.
    FixedText second(&none, 0);
    second.Append("text").AppendChar('x');
    EXPECT_EQ('#', none);
}

// Each byte a unit of its own, as Latin-1 reads it.
TEST(FixedWideText, WidensEachByte) {
    wchar_t buffer[16];
    // The size counts wchar_t units, not bytes.
    FixedWideText out(buffer, 16);
    // Where char is signed, \xE9 is negative; widened without passing through unsigned char, it
    // would not come out as U+00E9.
    out.Append("Send \xE9").AppendChar(' ').AppendUnsigned(10).AppendChar('.');
    EXPECT_EQ(std::wstring(L"Send \u00E9 10."), std::wstring(out.Text()));
    wchar_t small[4];
    FixedWideText cut(small, 4);
    cut.Append("abcdef");
    EXPECT_EQ(std::wstring(L"abc"), std::wstring(small));
}

}  // namespace
