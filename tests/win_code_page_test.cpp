// Conversions between code pages, UTF-16 and UTF-8: the flags each caller
// passes, NULs and failures.
#include <windows.h>

#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include "win/code_page.h"

namespace {

// Bytes in a code page and their UTF-16 form, converted with `flags` in
// the direction of the table the row is in.
struct Conversion {
    const char* name;
    UINT codePage;
    DWORD flags;
    std::string bytes;
    std::wstring wide;
};

void PrintTo(const Conversion& c, std::ostream* out) { *out << c.name; }

std::string RowName(const ::testing::TestParamInfo<Conversion>& row) { return row.param.name; }

// ---- Bytes in a code page to UTF-16 ----------------------------------------

const Conversion kToWideCases[] = {
    {"Empty", 1252, 0, "", L""},
    {"Cp1250Letters", 1250, 0, "\xC8\xEDta\xE8", L"\u010C\u00EDta\u010D"},
    {"Cp1252Letters", 1252, 0, "neodpov\xED" "d\xE1 \x80", L"neodpov\u00EDd\u00E1 \u20AC"},
    {"NulsKept", 1252, 0, std::string("a\0b\0", 4), std::wstring(L"a\0b\0", 4)},
    {"Utf8", CP_UTF8, 0, "\xC4\x8C\xC3\xADta\xC4\x8D", L"\u010C\u00EDta\u010D"},
    {"Utf8BeyondTheBasicPlane", CP_UTF8, 0, "\xF0\x9F\x98\x80", L"\xD83D\xDE00"},
    {"Utf8StrayByteReplaced", CP_UTF8, 0, "a\xFF" "b", L"a\uFFFD" L"b"},
    {"Utf8StrayByteRefused", CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF" "b", L""},
    {"Utf8CutShortRefused", CP_UTF8, MB_ERR_INVALID_CHARS, "a\xC4", L""},
    {"UnknownCodePage", 12345, 0, "abc", L""},
};

class CodePageToWide : public ::testing::TestWithParam<Conversion> {};

TEST_P(CodePageToWide, ConvertsEveryByte) {
    const Conversion& c = GetParam();
    EXPECT_EQ(c.wide, win::CodePageToWide(c.bytes, c.codePage, c.flags));
}

INSTANTIATE_TEST_SUITE_P(Texts, CodePageToWide, ::testing::ValuesIn(kToWideCases), RowName);

// ---- UTF-16 to bytes in a code page ----------------------------------------

const Conversion kToCodePageCases[] = {
    {"Empty", 1252, 0, "", L""},
    {"Cp1250Letters", 1250, 0, "\xC8\xEDta\xE8", L"\u010C\u00EDta\u010D"},
    {"Cp1252EuroSign", 1252, 0, "\x80 5", L"\u20AC 5"},
    {"NulsKept", 1252, 0, std::string("a\0b\0", 4), std::wstring(L"a\0b\0", 4)},
    // The system's look-alikes by default, "?" without them.
    {"LookAlikeByDefault", 1252, 0, "C\xEDtac", L"\u010C\u00EDta\u010D"},
    {"NoLookAlike", 1252, WC_NO_BEST_FIT_CHARS, "?\xEDta? ?", L"\u010C\u00EDta\u010D \u0159"},
    {"Utf8", CP_UTF8, 0, "\xC4\x8C\xC3\xADta\xC4\x8D", L"\u010C\u00EDta\u010D"},
    {"Utf8BeyondTheBasicPlane", CP_UTF8, 0, "\xF0\x9F\x98\x80", L"\xD83D\xDE00"},
    {"Utf8LoneSurrogateReplaced", CP_UTF8, 0, "a\xEF\xBF\xBD" "b", L"a\xD800" L"b"},
    {"UnknownCodePage", 12345, 0, "", L"abc"},
};

class WideToCodePage : public ::testing::TestWithParam<Conversion> {};

TEST_P(WideToCodePage, ConvertsEveryCharacter) {
    const Conversion& c = GetParam();
    EXPECT_EQ(c.bytes, win::WideToCodePage(c.wide, c.codePage, c.flags));
}

INSTANTIATE_TEST_SUITE_P(Texts, WideToCodePage, ::testing::ValuesIn(kToCodePageCases), RowName);

// ---- UTF-8 and UTF-16 -------------------------------------------------------

TEST(Utf8, RoundTripsThroughUtf16) {
    const std::string utf8 = "\xC4\x8C\xC3\xADta\xC4\x8D \xF0\x9F\x98\x80" + std::string(1, '\0') + "x";
    const std::wstring wide = std::wstring(L"\u010C\u00EDta\u010D \xD83D\xDE00") + L'\0' + L"x";
    EXPECT_EQ(wide, win::Utf8ToWide(utf8));
    EXPECT_EQ(utf8, win::WideToUtf8(wide));
}

// The console program hands on whatever it was given: bytes that are not
// UTF-8 become U+FFFD, not an empty text.
TEST(Utf8, ReplacesWhatIsNotUtf8) {
    EXPECT_EQ(L"a\uFFFD" L"b", win::Utf8ToWide("a\xC0" "b"));
    EXPECT_EQ("a\xEF\xBF\xBD" "b", win::WideToUtf8(L"a\xDC00" L"b"));
}

// ---- The ANSI code page, as the test's locale sets it ----------------------

struct AnsiCase {
    const char* name;
    UINT codePage;  // the ANSI code page the row is for
    std::string ansi;
    std::string utf8;
};

void PrintTo(const AnsiCase& c, std::ostream* out) { *out << c.name; }

const AnsiCase kAnsiCases[] = {
    {"Cp1252Empty", 1252, "", ""},
    {"Cp1252Ascii", 1252, "Label7", "Label7"},
    {"Cp1252Letters", 1252, "Modul neodpov\xED" "d\xE1", "Modul neodpov\xC3\xAD" "d\xC3\xA1"},
    {"Cp1252EuroSign", 1252, "\x80", "\xE2\x82\xAC"},
    {"Cp1250Empty", 1250, "", ""},
    {"Cp1250Ascii", 1250, "Label7", "Label7"},
    {"Cp1250Caption", 1250, "\xC8\xEDta\xE8 CNT0", "\xC4\x8C\xC3\xADta\xC4\x8D CNT0"},
    {"Cp1250Title", 1250, "P\xF8\xEDklad pou\x9Eit\xED", "P\xC5\x99\xC3\xADklad pou\xC5\xBEit\xC3\xAD"},
};

class AnsiCodePage : public ::testing::TestWithParam<AnsiCase> {};

TEST_P(AnsiCodePage, ConvertsBothWays) {
    const AnsiCase& c = GetParam();
    if (GetACP() != c.codePage) GTEST_SKIP() << "for code page " << c.codePage << ", not " << GetACP();
    EXPECT_EQ(c.utf8, win::AnsiToUtf8(c.ansi));
    EXPECT_EQ(c.ansi, win::Utf8ToAnsi(c.utf8));
}

INSTANTIATE_TEST_SUITE_P(Texts, AnsiCodePage, ::testing::ValuesIn(kAnsiCases),
                         [](const ::testing::TestParamInfo<AnsiCase>& row) { return std::string(row.param.name); });

// The window's texts: a letter the code page lacks becomes the system's
// look-alike, as the default flags give it ("Cítac" for "Čítač").
TEST(AnsiCodePage, LookAlikesForLettersTheCodePageLacks) {
    if (GetACP() != 1252) GTEST_SKIP() << "for code page 1252, not " << GetACP();
    EXPECT_EQ("C\xEDtac CNT0", win::Utf8ToAnsi("\xC4\x8C\xC3\xADta\xC4\x8D CNT0"));
}

}  // namespace
