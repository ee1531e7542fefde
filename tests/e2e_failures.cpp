// The real program end to end when the library refuses a step: one status
// line, the fields before the failure filled, the others "-".
#include "e2e_support.h"

using e2e::Scenario;
using e2e::Seen;

namespace {

// Values the simulated module answers in every case below.
const std::string kValues =
    "version = 205\n"
    "module_type = TESTMOD1\n"
    "module_version = 0300\n"
    "ain0 = 0x39 0x30 0 3\n"
    "cnt0 = 42 0 0 0\n"
    "din = 1 2 3 4\n"
    "dout = 5 6 7 8\n"
    "text.0 = Vse v poradku\n";
const char* const kShown[6] = {"2.05", "TESTMOD1v.0300", "12.345000", "42", "04030201h", "08070605h"};

struct Case {
    const char* name;
    std::string ini;     // added to kValues
    int filled;          // how many of Label7..Label12 hold a value
    std::string status;  // the status line
};

}  // namespace

TEST(Failures, FailureAtEachStepEndsTheProbeWithOneStatusLine) {
    const Case cases[] = {
        {"Version", "fail.Version = 3\ntext.3 = Knihovna nedostupna\n", 0,
         "Chyba QUILM6283_Version: 3 - Knihovna nedostupna"},
        {"Init", "fail.Init = 4294967295\ntext.4294967295 = Linka neotevrena\n", 1,
         "Chyba QUILM6283_Init: 4294967295 - Linka neotevrena"},
        {"SetConfig", "fail.SetConfig = 5\ntext.5 =\n", 1, "Chyba QUILM6283_SetConfig: 5 - "},
        {"GetConfig", "fail.GetConfig = 6\ntext.6 = Nastaveni nelze precist\n", 1,
         "Chyba QUILM6283_GetConfig: 6 - Nastaveni nelze precist"},
        {"Send1", "fail.Send1 = 7\ntext.7 = Davka neodeslana\n", 1, "Chyba QUILM6283_Send: 7 - Davka neodeslana"},
        {"identity1", "status.identity1 = 8\ntext.8 = Cast 1 bez odpovedi\n", 1,
         "Status komunikace: 8 - Cast 1 bez odpovedi"},
        // Bytes of the library's text reach the window as they are.
        {"ain0", "fail.ain0 = 9\ntext.9 = Modul neodpov\xED" "d\xE1\n", 2,
         "Chyba QUILM6283_Send: 9 - Modul neodpov\xED" "d\xE1"},
        {"cnt0", "fail.cnt0 = 10\ntext.10 = CNT0 neodeslan\n", 3, "Chyba QUILM6283_Send: 10 - CNT0 neodeslan"},
        {"din", "fail.din = 11\ntext.11 = DIN neodeslan\n", 4, "Chyba QUILM6283_Send: 11 - DIN neodeslan"},
        {"dout", "fail.dout = 12\ntext.12 = DOUT neodeslan\n", 5, "Chyba QUILM6283_Send: 12 - DOUT neodeslan"},
        {"cnt0-status", "status.cnt0 = 2\ntext.2 = Citac neodpovida\n", 3, "Status komunikace: 2 - Citac neodpovida"},
        {"dout-status", "status.dout = 4294967295\ntext.4294967295 =\n", 5, "Status komunikace: 4294967295 - "},
    };
    for (const Case& c : cases) {
        Seen seen(Scenario{std::string("fail-") + c.name, kValues + c.ini});
        e2e::CheckRanAndClosed(c.name, seen);
        EXPECT_EQ(c.status, seen.StatusLine()) << c.name;
        std::vector<std::string> expected;
        for (int i = 0; i < 6; ++i) expected.push_back(i < c.filled ? kShown[i] : "-");
        e2e::CheckSixValues(c.name, seen, expected);
    }
}
