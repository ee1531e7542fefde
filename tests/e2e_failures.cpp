// The real program end to end when the library refuses a step: one status
// line, the fields before the failure filled, the others "-".
#include <ostream>

#include "tests/e2e_support.h"
#include "tests/row_name.h"

using e2e::Scenario;
using e2e::Seen;

namespace {

// The module answers with e2e::kTestModuleSettings in every case below.
struct Case {
    const char* name;
    std::string ini;     // added to the test module's settings
    int filled;          // how many of Label7..Label12 hold a value
    std::string status;  // the status line
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const Case kCases[] = {
    {"VersionRefused", "fail.Version = 3\ntext.3 = Knihovna nedostupna\n", 0,
     "Chyba QUILM6283_Version: 3 - Knihovna nedostupna"},
    {"InitRefused", "fail.Init = 4294967295\ntext.4294967295 = Linka neotevrena\n", 1,
     "Chyba QUILM6283_Init: 4294967295 - Linka neotevrena"},
    {"SetConfigRefused", "fail.SetConfig = 5\ntext.5 =\n", 1, "Chyba QUILM6283_SetConfig: 5 - "},
    {"GetConfigRefused", "fail.GetConfig = 6\ntext.6 = Nastaveni nelze precist\n", 1,
     "Chyba QUILM6283_GetConfig: 6 - Nastaveni nelze precist"},
    {"Send1Refused", "fail.Send1 = 7\ntext.7 = Davka neodeslana\n", 1, "Chyba QUILM6283_Send: 7 - Davka neodeslana"},
    {"Identity1Status", "status.identity1 = 8\ntext.8 = Cast 1 bez odpovedi\n", 1,
     "Status komunikace: 8 - Cast 1 bez odpovedi"},
    // Bytes of the library's text reach the window as they are.
    {"Ain0Refused", "fail.ain0 = 9\ntext.9 = Modul neodpov\xED" "d\xE1\n", 2,
     "Chyba QUILM6283_Send: 9 - Modul neodpov\xED" "d\xE1"},
    {"Cnt0Refused", "fail.cnt0 = 10\ntext.10 = CNT0 neodeslan\n", 3, "Chyba QUILM6283_Send: 10 - CNT0 neodeslan"},
    {"DinRefused", "fail.din = 11\ntext.11 = DIN neodeslan\n", 4, "Chyba QUILM6283_Send: 11 - DIN neodeslan"},
    {"DoutRefused", "fail.dout = 12\ntext.12 = DOUT neodeslan\n", 5, "Chyba QUILM6283_Send: 12 - DOUT neodeslan"},
    {"Cnt0Status", "status.cnt0 = 2\ntext.2 = Citac neodpovida\n", 3, "Status komunikace: 2 - Citac neodpovida"},
    {"DoutStatus", "status.dout = 4294967295\ntext.4294967295 =\n", 5, "Status komunikace: 4294967295 - "},
};

class FailedStep : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(FailedStep, EndsTheProbeWithOneStatusLine) {
    const Case& c = GetParam();
    Seen seen(Scenario{std::string("fail-") + c.name, e2e::kTestModuleSettings + c.ini});
    e2e::CheckRanAndClosed(c.name, seen);
    EXPECT_EQ(c.status, seen.StatusLine());
    std::vector<std::string> expected;
    for (int i = 0; i < 6; ++i) expected.push_back(i < c.filled ? e2e::kTestModuleTexts[i] : "-");
    e2e::CheckSixValues(c.name, seen, expected);
}

INSTANTIATE_TEST_SUITE_P(Failures, FailedStep, ::testing::ValuesIn(kCases), RowName());
