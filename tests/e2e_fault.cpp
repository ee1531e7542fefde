// The real program end to end when the library misbehaves inside a call:
// it leaves the floating-point state changed, faults, or raises an exception
// of its own. Texts never depend on the state it leaves; an exception shows
// the message box first, then the window with what the probe had written.
#include <ostream>

#include "tests/e2e_support.h"
#include "tests/window_design.h"

using e2e::Scenario;
using e2e::Seen;

namespace {

// The module answers with e2e::kTestModuleSettings in every case, unless the
// case says otherwise.
const std::string kFinalStatus = "Status komunikace: 0 - Vse v poradku";
const std::string kAccessViolationInDll =
    "Access violation at address ######## in module 'Quilm6283.dll'. Write of address 00000000.";

struct Case {
    const char* name;
    std::string ini;                  // added to the test module's settings
    std::vector<std::string> values;  // Label7..Label12
    std::string status;               // the status line
    std::string box;                  // the message box text, "#" an upper-case hex digit; "": none
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const Case kCases[] = {
    {"VersionLeavesX87AtDoublePrecision", "version = 102435\nx87.Version = 0x027F\n",
     {"1024.40", "TESTMOD1v.0300", "12.345000", "42", "04030201h", "08070605h"}, kFinalStatus, ""},
    {"Ain0LeavesSseRoundingTowardZero", "ain0 = 5 0 0 7\nmxcsr.ain0 = 0x7F80\n",
     {"2.05", "TESTMOD1v.0300", "0.000001", "42", "04030201h", "08070605h"}, kFinalStatus, ""},
    {"LibraryUnmasksX87Exceptions",
     "x87.Version = 0x1332\nx87.Send1 = 0x1332\nx87.ain0 = 0x1332\nx87.Error = 0x1332\n",
     {"2.05", "TESTMOD1v.0300", "12.345000", "42", "04030201h", "08070605h"}, kFinalStatus, ""},
    {"Send1RaisesItsOwnCode", "raise.Send1 = 0xE0001234\n",
     {"2.05", "-", "-", "-", "-", "-"}, "", "External exception E0001234."},
    {"Cnt0RaisesACppExceptionOfAnotherCompiler", "raise.cnt0 = 0xE06D7363\n",
     {"2.05", "TESTMOD1v.0300", "12.345000", "-", "-", "-"}, "", "External exception E06D7363."},
    {"Cnt0AccessViolation", "fault.cnt0 = access\n",
     {"2.05", "TESTMOD1v.0300", "12.345000", "-", "-", "-"}, "", kAccessViolationInDll},
    {"Cnt0DivisionByZero", "fault.cnt0 = divide\n",
     {"2.05", "TESTMOD1v.0300", "12.345000", "-", "-", "-"}, "", "Division by zero."},
    {"ErrorFaultsWhileAFailureIsReported", "fail.Version = 3\nfault.Error = access\n",
     {"-", "-", "-", "-", "-", "-"}, "", kAccessViolationInDll},
    {"DoneRaisesAfterTheFinalStatus", "raise.Done = 0xE0001234\n",
     {"2.05", "TESTMOD1v.0300", "12.345000", "42", "04030201h", "08070605h"}, kFinalStatus,
     "External exception E0001234."},
    // mingw-w64's thread library continues the thread-naming code, and Wine
    // then returns from RaiseException: the call goes on and fails as set.
    {"InitRaisesTheThreadNamingCodeAndGoesOn", "raise.Init = 0x406D1388\nfail.Init = 6\n",
     {"2.05", "-", "-", "-", "-", "-"}, "Chyba QUILM6283_Init: 6 - Neplatne parametry inicializace", ""},
};

// Success when `text` is `pattern` with an upper-case hex digit for each "#".
::testing::AssertionResult MatchesBoxText(const std::string& pattern, const std::string& text) {
    bool matches = pattern.size() == text.size();
    for (size_t i = 0; matches && i < pattern.size(); ++i) {
        const char c = text[i];
        const bool hexDigit = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
        matches = pattern[i] == '#' ? hexDigit : pattern[i] == c;
    }
    if (matches) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "box text \"" << text << "\" is not \"" << pattern << "\"";
}

class Misbehaviour : public ::testing::TestWithParam<Case> {};

TEST_P(Misbehaviour, WindowShowsWhatItMust) {
    const Case& c = GetParam();
    Seen seen(Scenario{std::string("misbehaviour-") + c.name, e2e::kTestModuleSettings + c.ini});
    e2e::CheckRanAndClosed(c.name, seen, c.box.empty() ? 0 : 1);
    const uireader::RunResult& r = seen.result();
    if (!c.box.empty() && !r.boxes.empty()) {
        const uireader::MessageBoxSeen& box = r.boxes[0];
        EXPECT_TRUE(MatchesBoxText(c.box, box.text));
        EXPECT_EQ(std::string(tests::kApplicationTitle), box.caption);
        EXPECT_EQ(std::string("stop"), box.icon);
        EXPECT_EQ(std::vector<std::string>({"OK"}), box.buttons);
        EXPECT_FALSE(box.mainWindowVisible);
    }
    EXPECT_EQ(c.values, e2e::ValueTexts(seen));
    EXPECT_EQ(c.status, seen.StatusLine());
    EXPECT_TRUE(seen.window().visible);
}

INSTANTIATE_TEST_SUITE_P(Fault, Misbehaviour, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& row) {
                             return std::string(row.param.name);
                         });

}  // namespace
