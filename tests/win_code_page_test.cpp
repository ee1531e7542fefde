// Conversions between code pages, UTF-16 and UTF-8: the flags each caller
// passes, NULs and failures.
#include <windows.h>

#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include "win/code_page.h"

namespace {

// ---- Bytes in a code page to UTF-16 ----------------------------------------

struct ToWideCase {
    const char* name;
    std::string bytes;
    UINT codePage;
    DWORD flags;
    std::wstring wide;
};

void PrintTo(const ToWideCase& c, std::ostream* out) { *out << c.name; }

const ToWideCase kToWideCases[] = {
    {"Empty", "", 1252, 0, L""},
    {"Cp1250Letters", "\xC8\xEDta\xE8", 1250, 0, L"\u010C\u00EDta\u010D"},
    {"Cp1252Letters", "neodpov\xED" "d\xE1 \x80", 1252, 0, L"neodpov\u00EDd\u00E1 \u20AC"},
    {"NulsKept", std::string("a\0b\0", 4), 1252, 0, std::wstring(L"a\0b\0", 4)},
    {"Utf8", "\xC4\x8C\xC3\xADta\xC4\x8D", CP_UTF8, 0, L"\u010C\u00EDta\u010D"},
    {"Utf8BeyondTheBasicPlane", "\xF0\x9F\x98\x80", CP_UTF8, 0, L"\xD83D\xDE00"},
    {"Utf8StrayByteReplaced", "a\xFF" "b", CP_UTF8, 0, L"a\uFFFD" L"b"},
    {"Utf8StrayByteRefused", "a\xFF" "b", CP_UTF8, MB_ERR_INVALID_CHARS, L""},
    {"Utf8CutShortRefused", "a\xC4", CP_UTF8, MB_ERR_INVALID_CHARS, L""},
    {"UnknownCodePage", "abc", 12345, 0, L""},
};

class CodePageToWide : public ::testing::TestWithParam<ToWideCase> {};

TEST_P(CodePageToWide, ConvertsEveryByte) {
    const ToWideCase& c = GetParam();
    EXPECT_EQ(c.wide, win::CodePageToWide(c.bytes, c.codePage, c.flags));
}

INSTANTIATE_TEST_SUITE_P(Texts, CodePageToWide, ::testing::ValuesIn(kToWideCases),
                         [](const ::testing::TestParamInfo<ToWideCase>& row) { return std::string(row.param.name); });

// ---- UTF-16 to bytes in a code page ----------------------------------------

struct ToCodePageCase {
    const char* name;
    std::wstring wide;
    UINT codePage;
    DWORD flags;
    std::string bytes;
};

void PrintTo(const ToCodePageCase& c, std::ostream* out) { *out << c.name; }

const ToCodePageCase kToCodePageCases[] = {
    {"Empty", L"", 1252, 0, ""},
    {"Cp1250Letters", L"\u010C\u00EDta\u010D", 1250, 0, "\xC8\xEDta\xE8"},
    {"Cp1252EuroSign", L"\u20AC 5", 1252, 0, "\x80 5"},
    {"NulsKept", std::wstring(L"a\0b\0", 4), 1252, 0, std::string("a\0b\0", 4)},
    // The system's look-alikes by default, "?" without them.
    {"LookAlikeByDefault", L"\u010C\u00EDta\u010D", 1252, 0, "C\xEDtac"},
    {"NoLookAlike", L"\u010C\u00EDta\u010D \u0159", 1252, WC_NO_BEST_FIT_CHARS, "?\xEDta? ?"},
    {"Utf8", L"\u010C\u00EDta\u010D", CP_UTF8, 0, "\xC4\x8C\xC3\xADta\xC4\x8D"},
    {"Utf8BeyondTheBasicPlane", L"\xD83D\xDE00", CP_UTF8, 0, "\xF0\x9F\x98\x80"},
    {"Utf8LoneSurrogateReplaced", L"a\xD800" L"b", CP_UTF8, 0, "a\xEF\xBF\xBD" "b"},
    {"UnknownCodePage", L"abc", 12345, 0, ""},
};

class WideToCodePage : public ::testing::TestWithParam<ToCodePageCase> {};

TEST_P(WideToCodePage, ConvertsEveryCharacter) {
    const ToCodePageCase& c = GetParam();
    EXPECT_EQ(c.bytes, win::WideToCodePage(c.wide, c.codePage, c.flags));
}

INSTANTIATE_TEST_SUITE_P(Texts, WideToCodePage, ::testing::ValuesIn(kToCodePageCases),
                         [](const ::testing::TestParamInfo<ToCodePageCase>& row) { return std::string(row.param.name); });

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
