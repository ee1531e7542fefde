// The settings file's encoding: strict UTF-8 decoding, the choice between
// UTF-8 and the ANSI code page, and on Windows the conversion to it.
#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include "simulator/sim_settings_encoding.h"

#ifdef _WIN32
#include <windows.h>

#include "simulator/sim_code_page.h"
#endif

using sim::DecodeUtf8;
using sim::SettingsTextInCodePage;
#ifdef _WIN32
using sim::ToAnsiCodePage;
#endif
using sim::ToCodePage;

namespace {

// ---- Decoding ------------------------------------------------------------------

struct DecodeCase {
    const char* name;
    // A std::string rather than a char pointer, so that a row can hold a NUL: that row gives its
    // length, 3, where a plain literal would end at "a".
    std::string utf8;
    bool valid;
    std::u16string utf16;  // when valid
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of its type.
void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }

// A hex escape takes in each hex digit that follows, so a literal is split where the next letter
// is one: "\xAD" "d". C3 AD decodes as (3 << 6) | 0x2D = U+00ED. The limit rows hold the first and
// last code point of a length; C0 AF, a longer spelling of "/", and ED A0 80, which would be
// U+D800, are refused.
const DecodeCase kDecodeCases[] = {
    {"Empty", "", true, u""},
    {"Ascii", "text.9 = Modul", true, u"text.9 = Modul"},
    {"NulIsAnAsciiCharacter", std::string("a\0b", 3), true, std::u16string(u"a\0b", 3)},
    {"TwoBytes", "neodpov\xC3\xAD" "d\xC3\xA1", true, u"neodpov\u00EDd\u00E1"},
    {"TwoBytesAtTheirLimits", "\xC2\x80\xDF\xBF", true, u"\u0080\u07FF"},
    {"ThreeBytes", "\xC4\x8C\xC3\xADta\xC4\x8D \xE2\x82\xAC", true, u"\u010C\u00EDta\u010D \u20AC"},
    {"ThreeBytesAtTheirLimits", "\xE0\xA0\x80\xEF\xBF\xBF\xED\x9F\xBF\xEE\x80\x80", true,
     u"\u0800\uFFFF\uD7FF\uE000"},
    {"FourBytesAsASurrogatePair", "\xF0\x9F\x98\x80", true, u"\U0001F600"},
    {"FourBytesAtTheirLimits", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", true, u"\U00010000\U0010FFFF"},
    {"CodePage1252Letters", "neodpov\xED" "d\xE1", false, u""},
    {"CodePage1250Letters", "\xC8\xEDta\xE8", false, u""},
    {"StrayContinuationByte", "a\x80" "b", false, u""},
    {"LeadByteAtTheEnd", "abc\xC3", false, u""},
    {"ThreeByteSequenceCutShort", "\xE2\x82", false, u""},
    {"FourByteSequenceCutShort", "\xF0\x9F\x98", false, u""},
    {"LeadByteBeforeAsciiByte", "\xC3" "a", false, u""},
    {"OverlongTwoBytes", "\xC0\xAF", false, u""},
    {"OverlongC1", "\xC1\xBF", false, u""},
    {"OverlongThreeBytes", "\xE0\x80\xAF", false, u""},
    {"OverlongFourBytes", "\xF0\x8F\xBF\xBF", false, u""},
    {"HighSurrogate", "\xED\xA0\x80", false, u""},
    {"LowSurrogate", "\xED\xBF\xBF", false, u""},
    {"PastU10FFFF", "\xF4\x90\x80\x80", false, u""},
    {"LeadByteF5", "\xF5\x80\x80\x80", false, u""},
    {"ByteFF", "\xFF", false, u""},
    {"ByteOrderMarkIsACharacter", "\xEF\xBB\xBF" "a", true, u"\uFEFF" "a"},
};

class Utf8Decoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8Decoding, AcceptsWellFormedInputOnly) {
    const DecodeCase& c = GetParam();
    // Shows that decoding replaces what the string held: the row "Empty" would keep this text if
    // the decoder appended or returned early.
    std::u16string utf16 = u"left over";
    EXPECT_EQ(c.valid, DecodeUtf8(c.utf8, utf16));
    // After a refusal the content of the output is left open; a caller may go by the return value
    // alone.
    if (c.valid) {
        EXPECT_EQ(c.utf16, utf16);
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, Utf8Decoding, ::testing::ValuesIn(kDecodeCases),
                         [](const ::testing::TestParamInfo<DecodeCase>& row) { return std::string(row.param.name); });

// ---- UTF-8 or the code page ----------------------------------------------------------

// Stands in for the system's conversion: code points up to U+00FF become
// that byte (as Latin-1 has them), anything else "?". Counts its calls.
int g_conversions = 0;

bool ToLatin1(const std::u16string& utf16, std::string& text) {
    ++g_conversions;
    text.clear();
    // Goes by UTF-16 units, so a surrogate pair would give two "?".
    for (char16_t unit : utf16) text += unit <= 0xFF ? static_cast<char>(unit) : '?';
    return true;
}

// Counts its call as well, which tells a conversion that was tried and refused (1) from one not
// tried for want of a converter (0).
bool CannotConvert(const std::u16string&, std::string&) {
    ++g_conversions;
    return false;
}

struct FileCase {
    const char* name;
    std::string bytes;
    ToCodePage convert;
    std::string text;  // what the parser gets
    int conversions;
};

void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

// Has to stand above kFileCases, whose rows build strings from it: objects in one source file are
// initialized in the order of their definitions.
const std::string kBom = "\xEF\xBB\xBF";

// In UTF-8 text the byte order mark goes and the rest is converted: C4 8C is U+010C, past U+00FF
// and so "?", while C3 AD is U+00ED and becomes the byte ED. A single byte that is not UTF-8, as
// in "text.2 = \xED", leaves the whole file as it is, the valid C3 AD in its first line included.
const FileCase kFileCases[] = {
    {"EmptyFile", "", ToLatin1, "", 0},
    {"OnlyAByteOrderMark", kBom, ToLatin1, "", 0},
    {"AsciiAsItIs", "version = 7\r\ntext.9 = Modul\r\n", ToLatin1, "version = 7\r\ntext.9 = Modul\r\n", 0},
    {"AsciiAfterAByteOrderMark", kBom + "version = 7\n", ToLatin1, "version = 7\n", 0},
    {"Utf8Converted", "text.9 = Modul neodpov\xC3\xAD" "d\xC3\xA1\n", ToLatin1,
     "text.9 = Modul neodpov\xED" "d\xE1\n", 1},
    {"Utf8AfterAByteOrderMarkConverted", kBom + "text.9 = \xC4\x8C\xC3\xADta\xC4\x8D\n", ToLatin1,
     "text.9 = ?\xEDta?\n", 1},
    {"CodePageBytesAsTheyAre", "text.9 = Modul neodpov\xED" "d\xE1\n", ToLatin1,
     "text.9 = Modul neodpov\xED" "d\xE1\n", 0},
    // A byte order mark before bytes that are not UTF-8 stays; the parser
    // drops it.
    {"CodePageBytesAfterAByteOrderMark", kBom + "text.9 = \xE8\n", ToLatin1, kBom + "text.9 = \xE8\n", 0},
    {"OneBadByteMakesTheWholeFileCodePage", "text.1 = \xC3\xAD\ntext.2 = \xED\n", ToLatin1,
     "text.1 = \xC3\xAD\ntext.2 = \xED\n", 0},
    {"NoConversionLeavesTheBytes", "text.9 = \xC3\xAD\n", CannotConvert, "text.9 = \xC3\xAD\n", 1},
    {"NoConverterLeavesTheBytes", "text.9 = \xC3\xAD\n", nullptr, "text.9 = \xC3\xAD\n", 0},
};

class SettingsFileEncoding : public ::testing::TestWithParam<FileCase> {};

TEST_P(SettingsFileEncoding, GivesTheParserCodePageText) {
    const FileCase& c = GetParam();
    // The counter is shared by the rows, so it starts again before the call.
    g_conversions = 0;
    EXPECT_EQ(c.text, SettingsTextInCodePage(c.bytes, c.convert));
    // For ASCII the converted text would equal the input; the count is what shows that no
    // conversion was made.
    EXPECT_EQ(c.conversions, g_conversions);
}

INSTANTIATE_TEST_SUITE_P(Files, SettingsFileEncoding, ::testing::ValuesIn(kFileCases),
                         [](const ::testing::TestParamInfo<FileCase>& row) { return std::string(row.param.name); });

#ifdef _WIN32
// ---- The system's conversion, in code page 1252 (LANG=C.UTF-8 under Wine) --------

struct CodePageCase {
    const char* name;
    std::u16string utf16;
    std::string text;
};

void PrintTo(const CodePageCase& c, std::ostream* out) { *out << c.name; }

// The euro sign, U+20AC, has the byte 80 in code page 1252, so the result is no mere cut to the
// low byte, which would be AC.
const CodePageCase kCodePageCases[] = {
    {"Empty", u"", ""},
    {"Ascii", u"Modul neodpovida", "Modul neodpovida"},
    {"LettersOfTheCodePage", u"Modul neodpov\u00EDd\u00E1", "Modul neodpov\xED" "d\xE1"},
    {"EuroSign", u"\u20AC 5", "\x80 5"},
    // No look-alikes: "Č" is not "C".
    {"LettersTheCodePageLacks", u"\u010C\u00EDta\u010D \u0159", "?\xEDta? ?"},
    {"NulKept", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
};

class AnsiCodePage : public ::testing::TestWithParam<CodePageCase> {};

TEST_P(AnsiCodePage, ConvertsWithoutLookAlikes) {
    // The bytes in the table hold for code page 1252 alone, so under another one the test ends
    // here instead of comparing.
    ASSERT_EQ(1252u, GetACP()) << "needs code page 1252, which Wine gives LANG=C.UTF-8";
    const CodePageCase& c = GetParam();
    std::string text = "left over";
    // A letter replaced by "?" is still a success: the row with U+010C expects true too.
    EXPECT_TRUE(ToAnsiCodePage(c.utf16, text));
    EXPECT_EQ(c.text, text);
}

INSTANTIATE_TEST_SUITE_P(Texts, AnsiCodePage, ::testing::ValuesIn(kCodePageCases),
                         [](const ::testing::TestParamInfo<CodePageCase>& row) { return std::string(row.param.name); });
#endif

}  // namespace
