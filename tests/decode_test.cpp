// Decoders of the library's reply words and texts.
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>
#include "probe/decode.h"
#include "probe/format.h"
#include "probe/fpu.h"

using probe::DecodeDecimal;
using probe::ErrorTextToString;
using probe::FormatFixed;
using probe::FormatHex;
using probe::FormatUnsigned;
using probe::JoinBytes;
using probe::ModuleIdentity;
using probe::LoadProgramFpuState;

namespace {

// Bytes are taken as whole 32-bit words, so a case can set bits above the low eight and pin down
// what each decoder does with them.
Reply MakeReply(uint32_t byte0, uint32_t byte1, uint32_t byte2, uint32_t byte3) {
    Reply reply{};
    reply.Byte0 = byte0;
    reply.Byte1 = byte1;
    reply.Byte2 = byte2;
    reply.Byte3 = byte3;
    // Words the decoders must not look at.
    reply.Status = 0xDEADBEEFu;
    reply.Word5 = reply.Word6 = reply.Word7 = 0xFFFFFFFFu;
    return reply;
}

// Takes its own copy of the text, so the expected strings in the tables stay written with a point
// and serve both separators.
std::string WithSeparator(std::string text, char separator) {
    for (char& c : text)
        if (c == '.') c = separator;
    return text;
}

std::string ShowBytes(const Reply& r) {
    // Four words of at most eight hex digits, three spaces and the terminator need 36 characters,
    // so the label is never cut.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%X %X %X %X", static_cast<unsigned>(r.Byte0),
                  static_cast<unsigned>(r.Byte1), static_cast<unsigned>(r.Byte2),
                  static_cast<unsigned>(r.Byte3));
    return buffer;
}

}  // namespace

TEST(Decode, ErrorTextReadsUpToFirstZeroAfterWordZero) {
    struct Case {
        const char* label;
        std::initializer_list<uint32_t> words;
        std::string expected;
    };
    // The end test looks at the whole word, while the character is its low byte: 0x100 is not
    // zero, so it adds a NUL and reading goes on to 0x41. In {0, 0x41, 0x42, 0, 0x43} the zero at
    // index 0 is passed over and the one at index 3 ends the text, giving "AB".
    const Case cases[] = {
        {"all zero", {}, ""},
        {"zero word 0 does not end", {0, 0x41, 0x42, 0, 0x43}, "AB"},
        {"zero word 1 ends", {0, 0, 0x41}, ""},
        {"zero inside ends", {0x41, 0, 0x42}, "A"},
        {"upper bits dropped", {0x141, 0xFFFFFF42}, "AB"},
        {"0x100 is a NUL character", {0x100, 0x41}, std::string("\0A", 2)},
        {"code-page byte kept", {0x50, 0xE8, 0x9A}, "P\xE8\x9A"},
    };
    for (const Case& c : cases) {
        // Zeroed first, so the word after a case's last one ends the text; without that, leftover
        // words would be read as characters.
        ErrorText text{};
        int index = 0;
        for (uint32_t word : c.words) text[index++] = word;
        EXPECT_EQ(c.expected, ErrorTextToString(text)) << c.label;
    }
}

TEST(Decode, ErrorTextStopsAfterHundredWords) {
    ErrorText text{};
    // Leaves no zero anywhere, so nothing but the limit of a hundred words can end the text. The
    // words from 100 on keep 'z', which would show up as a longer result with another last
    // character.
    for (uint32_t& word : text) word = 'z';
    // Words 0 to 98 repeat the alphabet, which makes a skipped or shifted word visible in the
    // comparison with substr below.
    for (int i = 0; i < 99; ++i) text[i] = 'a' + i % 26;
    text[99] = '!';
    const std::string result = ErrorTextToString(text);
    EXPECT_EQ(100u, result.size());
    EXPECT_EQ('!', result.back());

    // Word 0 zero: words 1..99 still count, word 100 never does.
    text[0] = 0;
    // The zero at word 0 adds no character and does not move the limit: words 1 to 99 give 99
    // characters, ending in the same '!'.
    const std::string shifted = ErrorTextToString(text);
    EXPECT_EQ(99u, shifted.size());
    EXPECT_EQ(result.substr(1), shifted);
}

TEST(Decode, JoinBytesTakesWholeWordsModulo32Bits) {
    struct Case {
        Reply reply;
        uint32_t joined;
        const char* decimal;
        const char* hex;
    };
    // The words are added with weights 1, 256, 65536 and 2^24, and the carry out of 32 bits is
    // lost. Four words of 0xFFFFFFFF give 0xFEFEFEFF, where joining them with OR would give
    // 0xFFFFFFFF. A Byte3 of 0x101 keeps just its low byte, giving 0x01000000.
    const Case cases[] = {
        {MakeReply(0x78, 0x56, 0x34, 0x12), 0x12345678u, "305419896", "12345678h"},
        {MakeReply(0xFF, 0xFF, 0xFF, 0xFF), 0xFFFFFFFFu, "4294967295", "FFFFFFFFh"},
        {MakeReply(0x1FF, 0, 0, 0), 511u, "511", "000001FFh"},
        {MakeReply(0, 0x1FF, 0, 0), 0x1FF00u, "130816", "0001FF00h"},
        {MakeReply(0, 0, 0, 0x101), 0x01000000u, "16777216", "01000000h"},
        {MakeReply(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF), 0xFEFEFEFFu, "4278124287",
         "FEFEFEFFh"},
        {MakeReply(0, 0, 0, 0), 0u, "0", "00000000h"},
    };
    for (const Case& c : cases) {
        const std::string label = ShowBytes(c.reply);
        const uint32_t joined = JoinBytes(c.reply);
        EXPECT_EQ(c.joined, joined) << label;
        EXPECT_EQ(std::string(c.decimal), FormatUnsigned(joined)) << label;
        EXPECT_EQ(std::string(c.hex), FormatHex(joined)) << label;
    }
}

// AIN0 texts: DecodeDecimal shown with 10 significant digits and 6 decimals.
TEST(Decode, DecodeDecimalAndItsText) {
    struct Case {
        Reply reply;
        const char* text;
    };
    // The magnitude is Byte0 + 256 * Byte1 + 65536 * (Byte2 mod 128), negative when Byte2 is above
    // 127, then divided by 10 as often as the low seven bits of Byte3 say. So 0x39, 0x30, 0, 3 is
    // 57 + 12288 = 12345, and three divisions give 12.345. A value that rounds to zero is shown
    // without a minus sign, and one with more than ten integer digits in exponent form.
    const Case cases[] = {
        {MakeReply(0x39, 0x30, 0, 3), "12.345000"},
        {MakeReply(0xFF, 0xFF, 0x7F, 0), "8388607.000000"},
        {MakeReply(0xFF, 0xFF, 0xFF, 0), "-8388607.000000"},
        {MakeReply(0, 0, 0x80, 0), "0.000000"},
        {MakeReply(5, 0, 0, 0x83), "0.005000"},
        {MakeReply(5, 0, 0, 0xFFFFFF03), "0.005000"},  // only the low 7 bits count
        {MakeReply(1, 0, 0, 7), "0.000000"},
        {MakeReply(5, 0, 0, 7), "0.000001"},
        {MakeReply(5, 0, 0x80, 7), "-0.000001"},
        {MakeReply(4, 0, 0x80, 7), "0.000000"},
        {MakeReply(7, 0, 0, 127), "0.000000"},
        {MakeReply(0xFFFFFFFF, 0xFFFFFFFF, 0x7F, 0), "1.103814918E12"},
        {MakeReply(0, 0x100, 0, 0), "65536.000000"},
        {MakeReply(5, 0, 0x100, 0), "-5.000000"},  // 0x100 mod 128 = 0, but > 127
        {MakeReply(0x40, 0xE2, 0x01, 6), "0.123456"},
        // 315e-7 is the double 3.14999999999999999951e-5, whose 18 significant
        // digits are already the tie 315000000000000000: it rounds up.
        {MakeReply(0x3B, 0x01, 0, 7), "0.000032"},
        {MakeReply(0x3B, 0x01, 0x80, 7), "-0.000032"},
        // Ties at the seventh decimal. Each division rounded to double gives
        // these texts; dividing in extended precision and rounding once at the
        // end gives the other neighbour (shown after "not"). They fail when a
        // build keeps doubles in x87 registers.
        {MakeReply(0x2D, 0, 0, 7), "0.000004"},            // not 0.000005
        {MakeReply(0x2D, 0, 0x80, 7), "-0.000004"},        // not -0.000005
        {MakeReply(0x77, 0x42, 0x0F, 7), "0.100006"},      // 1000055, not 0.100005
        {MakeReply(0x85, 0xD6, 0x12, 7), "0.123457"},      // 1234565, not 0.123456
        {MakeReply(0xDF, 0xFF, 0x7F, 7), "0.838857"},      // 8388575, not 0.838858
        {MakeReply(0xC6, 0xFF, 0x7F, 8), "0.083885"},      // 8388550, not 0.083886
        {MakeReply(0xAC, 0xFB, 0x7F, 9), "0.008387"},      // 8387500, not 0.008388
        {MakeReply(123456725, 0, 0, 7), "12.345673"},      // whole word, not 12.345672
        {MakeReply(123456775, 0, 0, 7), "12.345677"},      // whole word, not 12.345678
    };
    for (char separator : {'.', ','}) {
        for (const Case& c : cases) {
            const std::string label = ShowBytes(c.reply) + " sep " + separator;
            // The separator changes the point alone, so the same digits are expected in both
            // rounds.
            EXPECT_EQ(WithSeparator(c.text, separator),
                        FormatFixed(DecodeDecimal(c.reply), 10, 6, separator)) << label;
        }
    }
}

TEST(Decode, DecodeDecimalExactValues) {
    struct Case {
        Reply reply;
        double value;
    };
    // Compared as doubles without tolerance. The sum must not wrap at 32 bits: 4294967295 * 257 +
    // 127 * 65536 is 1103814917887. In the fourth case Byte2 counts as 127 with a minus sign, and
    // a Byte3 of 0x80 means no division.
    const Case cases[] = {
        {MakeReply(0xFF, 0xFF, 0x7F, 0), 8388607.0},
        {MakeReply(0xFF, 0xFF, 0xFF, 0), -8388607.0},
        {MakeReply(0xFFFFFFFF, 0xFFFFFFFF, 0x7F, 0), 1103814917887.0},
        {MakeReply(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x80), -1103814917887.0},
        {MakeReply(0x39, 0x30, 0, 3), 12.345},
        {MakeReply(5, 0, 0, 0x83), 0.005},
    };
    for (const Case& c : cases) EXPECT_EQ(c.value, DecodeDecimal(c.reply)) << ShowBytes(c.reply);

    // The sign survives a magnitude of zero. Since -0.0 compares equal to 0.0, the sign bit has to
    // be checked separately.
    const double negativeZero = DecodeDecimal(MakeReply(0, 0, 0x80, 0));
    EXPECT_EQ(0.0, negativeZero);
    EXPECT_TRUE(std::signbit(negativeZero));
    EXPECT_FALSE(std::signbit(DecodeDecimal(MakeReply(0, 0, 0, 5))));
}

// Six divisions by 10, each rounded to double, are not one division by 10^6.
TEST(Decode, DecodeDecimalDividesOneStepAtATime) {
    // The bytes add up to 64 + 57856 + 65536 = 123456. At six decimals the result still reads
    // 0.123456, so the difference shows only when the doubles themselves are compared.
    const double value = DecodeDecimal(MakeReply(0x40, 0xE2, 0x01, 6));  // 123456
    EXPECT_EQ(0.12345599999999998, value);
    EXPECT_NE(0.123456, value);
}

TEST(Decode, ModuleIdentityIsFourteenCharacters) {
    const Reply typeLow = MakeReply('A', 'B', 'C', 'D');
    const Reply typeHigh = MakeReply('E', 'F', 'G', 'H');
    const Reply version = MakeReply('0', '1', '0', '2');
    // Four characters from each of the three replies, with "v." between the type and the version:
    // 4 + 4 + 2 + 4 = 14.
    EXPECT_EQ(std::string("ABCDEFGHv.0102"), ModuleIdentity(typeLow, typeHigh, version));

    const Reply withZero = MakeReply('A', 'B', 0, 'D');
    const std::string kept = ModuleIdentity(withZero, typeHigh, MakeReply('0', 0x100, '0', 0));
    // Zero bytes stay in place as NUL characters, so the length is given explicitly; otherwise the
    // expected string would end at the first one. The literal is split because "\0" followed
    // directly by the digit 0 would be read as one octal escape.
    EXPECT_EQ(std::string("AB\0DEFGHv.0\0" "0\0", 14), kept);
    EXPECT_EQ(14u, kept.size());

    // Each word gives its low byte: 0x141 is 'A' and 0x1044 is 'D'.
    const Reply wide = MakeReply(0x141, 0xFFFFFF42, 0x243, 0x1044);
    EXPECT_EQ(std::string("ABCDABCDv.ABCD"), ModuleIdentity(wide, wide, wide));

    const Reply zero = MakeReply(0, 0, 0, 0);
    EXPECT_EQ(std::string("\0\0\0\0\0\0\0\0v.\0\0\0\0", 14), ModuleIdentity(zero, zero, zero));
}

int main(int argc, char** argv) {
    // Loaded before any test runs, since the tie cases and the exact doubles depend on how each
    // division is rounded.
    LoadProgramFpuState();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
