// The decimal separator: the rule for the locale's text, and the locale it
// is read from, the current thread's.
#include <windows.h>

#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include "win/decimal_separator.h"

namespace {

struct TextCase {
    const char* name;
    std::string localeText;
    char separator;
};

void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

// Only a text of exactly one character is taken, and its byte is returned as it is, even outside
// ASCII. Anything else gives a point, including a space before a comma.
const TextCase kTextCases[] = {
    {"Comma", ",", ','},
    {"Point", ".", '.'},
    {"CodePageByte", "\xB7", '\xB7'},
    {"EmptyWhenTheCallFailed", "", '.'},
    {"TwoCharacters", ",,", '.'},
    {"SpaceBefore", " ,", '.'},
};

class LocaleText : public ::testing::TestWithParam<TextCase> {};

TEST_P(LocaleText, GivesOneCharacterOrAPoint) {
    const TextCase& c = GetParam();
    EXPECT_EQ(c.separator, win::DecimalSeparatorFromLocaleText(c.localeText));
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Texts, LocaleText, ::testing::ValuesIn(kTextCases),
                         [](const ::testing::TestParamInfo<TextCase>& row) { return std::string(row.param.name); });

struct LocaleCase {
    const char* name;
    LCID locale;
    char separator;
};

void PrintTo(const LocaleCase& c, std::ostream* out) { *out << c.name; }

// The two German rows differ only in the sublanguage, so reading the separator by language alone
// would fail one of them.
const LocaleCase kLocaleCases[] = {
    {"Czech", MAKELCID(MAKELANGID(LANG_CZECH, SUBLANG_DEFAULT), SORT_DEFAULT), ','},
    {"EnglishUnitedStates", MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT), '.'},
    {"German", MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), SORT_DEFAULT), ','},
    {"GermanSwitzerland", MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN_SWISS), SORT_DEFAULT), '.'},
};

// Each test changes the locale of the thread that all tests share, so the old one is put back
// afterwards.
class ThreadLocale : public ::testing::TestWithParam<LocaleCase> {
protected:
    void SetUp() override { before_ = GetThreadLocale(); }
    void TearDown() override { SetThreadLocale(before_); }

private:
    LCID before_ = 0;
};

TEST_P(ThreadLocale, GivesTheSeparator) {
    const LocaleCase& c = GetParam();
    // Stops here on failure; otherwise the separator of the previous locale would be compared.
    ASSERT_TRUE(SetThreadLocale(c.locale)) << "error " << GetLastError();
    EXPECT_EQ(c.separator, win::ReadDecimalSeparator());
}

INSTANTIATE_TEST_SUITE_P(Locales, ThreadLocale, ::testing::ValuesIn(kLocaleCases),
                         [](const ::testing::TestParamInfo<LocaleCase>& row) { return std::string(row.param.name); });

}  // namespace
