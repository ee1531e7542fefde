// The simulated module from run to run (static build): run conditions and
// changing values as the settings file gives them, and the module's answers
// when the probe runs again and again.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "binding/Quilm6283.h"
#include <gtest/gtest.h>
#include "probe/fpu.h"
#include "simulator/sim_codes.h"
#include "simulator/sim_control.h"
#include "simulator/sim_runs.h"
#include "simulator/sim_settings.h"
#include "tests/fpu_state.h"
#include "tests/row_name.h"
#include "tests/sim_settings_difference.h"
#include "tests/simulator_runs.h"

using probe::LoadProgramFpuState;
using probe::kProgramMxcsr;
using probe::kProgramX87ControlWord;
using sim::ApplySettingsText;
using sim::InRuns;
using sim::SimFault;
using sim::SimLoadSettings;
using sim::SimReset;
using sim::SimRuns;
using sim::SimSettings;
using sim::kSimAin0;
using sim::kSimCnt0;
using sim::kSimDin;
using sim::kSimDout;
using sim::kSimIdentity0;
using sim::kSimIdentity1;
using sim::kSimIdentity2;
using sim::kSimNullAddress;
using sim::kSimStepAin0;
using sim::kSimStepCnt0;
using sim::kSimStepDin;
using sim::kSimStepDone;
using sim::kSimStepInit;
using sim::kSimStepVersion;

namespace {

// Drops the list of ignored lines, so a line that does not parse shows here only as settings that
// stay as they were.
SimSettings Parsed(const std::string& text) {
    SimSettings settings;
    ApplySettingsText(text, settings);
    return settings;
}

// The runs among 0..24 that `runs` holds in, as "3 6 9".
std::string RunsUpTo24(const SimRuns& runs) {
    std::string text;
    // Starts at 0, the run before the first Init. That is what tells a setting without a
    // condition, which holds in run 0 too, from "every 1", which begins with run 1.
    for (uint64_t run = 0; run <= 24; ++run)
        if (InRuns(runs, run)) text += (text.empty() ? "" : " ") + std::to_string(run);
    return text;
}

const char kAllRuns[] = "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24";

// ---- Run conditions in the settings file ------------------------------------

// A setting's value and the runs it holds in.
struct Held {
    // Wide enough for 32-bit codes, the fault kinds as numbers, and the 0x10000 that stands for a
    // control word not set.
    uint64_t value;
    SimRuns runs;
};

struct RunsCase {
    const char* name;
    const char* line;
    // Picks the setting the row is about out of the parsed settings, so that one test body serves
    // codes, statuses, faults, hangs and control words alike.
    Held (*held)(const SimSettings& settings);
    uint64_t value;
    const char* runs;  // RunsUpTo24
};

Held FailOfCnt0(const SimSettings& s) { return {s.steps[kSimStepCnt0].failCode, s.steps[kSimStepCnt0].failRuns}; }
Held FailOfInit(const SimSettings& s) { return {s.steps[kSimStepInit].failCode, s.steps[kSimStepInit].failRuns}; }
Held FailOfDin(const SimSettings& s) { return {s.steps[kSimStepDin].failCode, s.steps[kSimStepDin].failRuns}; }
Held StatusOfDout(const SimSettings& s) { return {s.status[kSimDout], s.statusRuns[kSimDout]}; }
Held StatusOfIdentity1(const SimSettings& s) { return {s.status[kSimIdentity1], s.statusRuns[kSimIdentity1]}; }
Held FaultOfCnt0(const SimSettings& s) {
    return {static_cast<uint64_t>(s.steps[kSimStepCnt0].fault), s.steps[kSimStepCnt0].faultRuns};
}
// The code counts only while the step's fault is a raise. A line that stored the code but not the
// kind would give 0 here and fail its row.
Held RaiseOfInit(const SimSettings& s) {
    const bool raises = s.steps[kSimStepInit].fault == SimFault::Raise;
    return {raises ? s.steps[kSimStepInit].raiseCode : 0u, s.steps[kSimStepInit].faultRuns};
}
Held HangOfDone(const SimSettings& s) { return {s.steps[kSimStepDone].hangs, s.steps[kSimStepDone].hangRuns}; }
Held X87OfVersion(const SimSettings& s) {
    const auto& step = s.steps[kSimStepVersion];
    // Control words go up to 0xFFFF, so 0x10000 cannot come from a settings line: a word that was
    // not set differs from each value in the table.
    return {step.setsX87 ? step.x87ControlWord : 0x10000u, step.x87Runs};
}
Held MxcsrOfAin0(const SimSettings& s) {
    const auto& step = s.steps[kSimStepAin0];
    // The same mark for "not set" as for the x87 word.
    return {step.setsMxcsr ? step.mxcsr : 0x10000u, step.mxcsrRuns};
}

// "every K" without "from" starts at run K, so "every 3" gives 3, 6, 9 and not run 0, although 3
// divides it. With "from" the count starts there: "every 7 from 2" gives 2, 9, 16, 23. A later
// line for a key replaces value and condition together, so one without a condition holds in all
// runs again. Fault and raise are one setting: "raise.cnt0 = 0 runs 3" after "fault.cnt0 = access
// every 2" leaves no fault, and run 3 as its runs.
const RunsCase kRunsCases[] = {
    {"WithoutRunsEveryRunAndRunZero", "fail.cnt0 = 5", FailOfCnt0, 5, kAllRuns},
    {"EveryThird", "fail.cnt0 = 5 every 3", FailOfCnt0, 5, "3 6 9 12 15 18 21 24"},
    {"EverySeventhFromTheSecond", "fail.cnt0 = 5 every 7 from 2", FailOfCnt0, 5, "2 9 16 23"},
    {"EveryFifthFromTheTwelfth", "fail.cnt0 = 5 every 5 from 12", FailOfCnt0, 5, "12 17 22"},
    {"EveryRunFromTheFirst", "fail.Init = 1 every 1", FailOfInit, 1,
     "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24"},
    {"ARange", "fail.din = 9 runs 10-20", FailOfDin, 9, "10 11 12 13 14 15 16 17 18 19 20"},
    {"ARangeWithBlanks", "fail.din = 9 runs 10 - 20", FailOfDin, 9, "10 11 12 13 14 15 16 17 18 19 20"},
    {"ARangeOfOne", "fail.din = 9 runs 7-7", FailOfDin, 9, "7"},
    {"OneRun", "fail.din = 9 runs 4", FailOfDin, 9, "4"},
    {"KeywordsInAnyCaseNumbersInHex", "fail.din = 0x9 EVERY 0x4 From 0X2", FailOfDin, 9, "2 6 10 14 18 22"},
    {"RangeInHex", "status.dout = 3 runs 0x10-0x12", StatusOfDout, 3, "16 17 18"},
    {"BlanksAndTabs", "status.dout = 3 \t every  5 ", StatusOfDout, 3, "5 10 15 20"},
    {"StatusEveryFourth", "status.identity1 = 7 every 4", StatusOfIdentity1, 7, "4 8 12 16 20 24"},
    {"FaultInARange", "fault.cnt0 = access runs 2-3", FaultOfCnt0,
     static_cast<uint64_t>(SimFault::AccessViolation), "2 3"},
    {"FaultWordInAnyCase", "fault.cnt0 = DIVIDE every 12", FaultOfCnt0,
     static_cast<uint64_t>(SimFault::DivideByZero), "12 24"},
    {"RaiseEveryOther", "raise.Init = 0xE0001234 every 2", RaiseOfInit, 0xE0001234u,
     "2 4 6 8 10 12 14 16 18 20 22 24"},
    {"HangFromTheTwentieth", "hang.Done = 1 every 1 from 20", HangOfDone, 1, "20 21 22 23 24"},
    {"X87InTwoRuns", "x87.Version = 0x027F runs 1-2", X87OfVersion, 0x027F, "1 2"},
    {"MxcsrEveryTenth", "mxcsr.ain0 = 0x7F80 every 10", MxcsrOfAin0, 0x7F80, "10 20"},
    {"RunBeyondTheFirst24", "fail.Init = 3 runs 25-4294967295", FailOfInit, 3, ""},
    {"LaterLineReplacesTheRuns", "fail.cnt0 = 5 every 2\nfail.cnt0 = 6 runs 3-4", FailOfCnt0, 6, "3 4"},
    {"LaterLineWithoutRunsHoldsInEveryRun", "fail.cnt0 = 5 every 2\nfail.cnt0 = 6", FailOfCnt0, 6, kAllRuns},
    {"FaultAndRaiseShareTheirRuns", "fault.cnt0 = access every 2\nraise.cnt0 = 0 runs 3", FaultOfCnt0,
     static_cast<uint64_t>(SimFault::None), "3"},
};

class SettingsRuns : public ::testing::TestWithParam<RunsCase> {};

TEST_P(SettingsRuns, HoldInTheRunsTheyName) {
    const RunsCase& c = GetParam();
    // The parsed settings are a temporary that ends with this statement; Held keeps its own copy
    // of the value and the runs.
    const Held held = c.held(Parsed(c.line));
    EXPECT_EQ(c.value, held.value);
    EXPECT_EQ(std::string(c.runs), RunsUpTo24(held.runs));
}

INSTANTIATE_TEST_SUITE_P(Simulator, SettingsRuns, ::testing::ValuesIn(kRunsCases), RowName());

// The numbers in a condition have 32 bits, but the run they are compared with has 64, and a long
// series must not start over at 2^32.
TEST(SimulatorRuns, RunNumbersGoPast32Bits) {
    const SimRuns last = Parsed("fail.Init = 1 runs 4294967295").steps[kSimStepInit].failRuns;
    EXPECT_TRUE(InRuns(last, 4294967295u));
    EXPECT_FALSE(InRuns(last, 4294967294u));
    EXPECT_FALSE(InRuns(last, 4294967296u));
    const SimRuns every = Parsed("fail.Init = 1 every 4294967295").steps[kSimStepInit].failRuns;
    EXPECT_TRUE(InRuns(every, 4294967295u));
    // Twice 4294967295. Cut to 32 bits it would be 4294967294, which is no multiple, and the next
    // number, 8589934591, would turn into 4294967295 and wrongly match.
    EXPECT_TRUE(InRuns(every, 8589934590u));
    EXPECT_FALSE(InRuns(every, 8589934591u));
    const SimRuns always = Parsed("fail.Init = 1").steps[kSimStepInit].failRuns;
    EXPECT_TRUE(InRuns(always, UINT64_MAX));
    const SimRuns fromSecond = Parsed("fail.Init = 1 every 1 from 2").steps[kSimStepInit].failRuns;
    EXPECT_TRUE(InRuns(fromSecond, UINT64_MAX));
    // The start has to be compared before the distance is taken: in unsigned arithmetic 1 - 2
    // wraps to a huge number, which "every 1" would divide.
    EXPECT_FALSE(InRuns(fromSecond, 1));
}

// A text takes the whole value: words like a run condition's are its own.
TEST(SimulatorRuns, TextKeepsTheWordsOfARunCondition) {
    const SimSettings settings = Parsed("text.9 = Modul every 3\ntext.10 = runs 1-2");
    // at() throws when the text is missing, which fails the test instead of adding an empty entry.
    EXPECT_EQ(std::string("Modul every 3"), settings.texts.at(9));
    EXPECT_EQ(std::string("runs 1-2"), settings.texts.at(10));
}

// ---- Changing values in the settings file ------------------------------------

struct VariationCase {
    const char* name;
    const char* line;
    // Index into SimSettings::variations, the one entry the row's lines may change.
    int request;
    // 64 bits with a sign, because a step may be as large as 4294967295 in either direction.
    int64_t step;
    uint32_t toggle;
    uint32_t cycle;
};

// The limits differ by request. A step of ain0 goes to 8388607 (0x7FFFFF) either way and its
// toggle to 0xFFFFFF, while the others take 32-bit numbers. A minus sign may stand before a
// hexadecimal number, "-0x10" being -16, and "-0" is plain 0. Step, toggle and cycle of one
// request are set independently.
const VariationCase kVariationCases[] = {
    {"Cnt0StepsUp", "cnt0.step = 1", kSimCnt0, 1, 0, 0},
    {"Cnt0StepsDownKeyInCapitals", "CNT0.STEP = -1", kSimCnt0, -1, 0, 0},
    {"DinLargestStep", "din.step = 4294967295", kSimDin, 4294967295, 0, 0},
    {"DinLargestStepDown", "din.step = -0xFFFFFFFF", kSimDin, -4294967295, 0, 0},
    {"DoutStepZero", "dout.step = -0", kSimDout, 0, 0, 0},
    {"Ain0LargestStep", "ain0.step = 8388607", kSimAin0, 8388607, 0, 0},
    {"Ain0LargestStepDown", "ain0.step = -8388607", kSimAin0, -8388607, 0, 0},
    {"Ain0StepDownInHex", "ain0.step = -0x10", kSimAin0, -16, 0, 0},
    {"DoutToggleAllBits", "dout.toggle = 0xFFFFFFFF", kSimDout, 0, 0xFFFFFFFFu, 0},
    {"Ain0ToggleItsThreeBytes", "ain0.toggle = 0xFFFFFF", kSimAin0, 0, 0xFFFFFFu, 0},
    {"Cnt0CycleOfNone", "cnt0.cycle = 0", kSimCnt0, 0, 0, 0},
    {"Cnt0LongestCycle", "cnt0.cycle = 4294967295", kSimCnt0, 0, 0, 4294967295u},
    {"AllThreeOfDin", "din.step = 3\ndin.toggle = 0x80\ndin.cycle = 5", kSimDin, 3, 0x80, 5},
    {"LaterStepOverrides", "ain0.step = 3\nain0.step = -4", kSimAin0, -4, 0, 0},
};

class SettingsVariation : public ::testing::TestWithParam<VariationCase> {};

TEST_P(SettingsVariation, IsReadForItsRequestOnly) {
    const VariationCase& c = GetParam();
    const SimSettings settings = Parsed(c.line);
    // Goes through the identity requests as well, so a value stored under the wrong index is found
    // wherever it lands.
    for (int request = 0; request < sim::kSimRequestKinds; ++request) {
        const sim::SimVariation& variation = settings.variations[request];
        const bool named = request == c.request;
        // A request the line does not name must still have its default, 0 for all three values.
        EXPECT_EQ(named ? c.step : 0, variation.step) << "request " << request;
        EXPECT_EQ(named ? c.toggle : 0u, variation.toggle) << "request " << request;
        EXPECT_EQ(named ? c.cycle : 0u, variation.cycle) << "request " << request;
    }
}

INSTANTIATE_TEST_SUITE_P(Simulator, SettingsVariation, ::testing::ValuesIn(kVariationCases), RowName());

// ---- Lines that do not parse ----------------------------------------------------

struct BadLineCase {
    const char* name;
    const char* line;
};

// The whole line is dropped, not just its condition: "fail.cnt0 = 7 every 0" must not turn into a
// failure with 7 in every run. Some rows lie just past a form that is accepted: "runs 5-4" against
// "runs 7-7", 4294967296 against 4294967295, "- 1" against "-1". Others give a condition to a key
// that takes none, such as version, aux or a step, or give a step to an identity request, whose
// value does not change from run to run.
const BadLineCase kBadLines[] = {
    {"EveryZero", "fail.cnt0 = 7 every 0"},
    {"EveryWithoutNumber", "fail.cnt0 = 7 every"},
    {"EveryWord", "fail.cnt0 = 7 every x"},
    {"EveryNegative", "fail.cnt0 = 7 every -3"},
    {"EveryOverflows", "fail.cnt0 = 7 every 4294967296"},
    {"EveryOverflowsInHex", "fail.cnt0 = 7 every 0x100000000"},
    {"EveryGluedToItsNumber", "fail.cnt0 = 7 every3"},
    {"FromZero", "fail.cnt0 = 7 every 3 from 0"},
    {"FromWithoutNumber", "fail.cnt0 = 7 every 3 from"},
    {"FromOverflows", "fail.cnt0 = 7 every 3 from 99999999999999999999"},
    {"ToInsteadOfFrom", "fail.cnt0 = 7 every 3 to 5"},
    {"TrailingWord", "fail.cnt0 = 7 every 3 from 2 x"},
    {"TwoConditions", "fail.cnt0 = 7 every 3 runs 4"},
    {"RunsZero", "fail.cnt0 = 7 runs 0"},
    {"RunsFromZero", "fail.cnt0 = 7 runs 0-3"},
    {"RunsBackwards", "fail.cnt0 = 7 runs 5-4"},
    {"RunsWithoutEnd", "fail.cnt0 = 7 runs 3-"},
    {"RunsWithoutStart", "fail.cnt0 = 7 runs -3"},
    {"RunsWithoutNumber", "fail.cnt0 = 7 runs"},
    {"RunsOfThreeParts", "fail.cnt0 = 7 runs 1-2-3"},
    {"RunsEndOverflows", "fail.cnt0 = 7 runs 1-4294967296"},
    {"RunsStartOverflows", "fail.cnt0 = 7 runs 4294967296"},
    {"RunsListOfTwo", "fail.cnt0 = 7 runs 3 4"},
    {"RunsWord", "fail.cnt0 = 7 runs x"},
    {"UnknownKeyword", "fail.cnt0 = 7 sometimes"},
    {"ConditionWithoutValue", "fail.cnt0 = every 3"},
    {"ConditionGluedToTheValue", "fail.cnt0 = 7every 3"},
    {"StatusRunsBackwards", "status.din = 2 runs 5-1"},
    {"FaultEveryZero", "fault.cnt0 = access every 0"},
    {"UnknownFaultWithRuns", "fault.cnt0 = maybe every 2"},
    {"RaiseEveryWithoutNumber", "raise.Init = 5 every"},
    {"HangRunsWithoutNumber", "hang.Done = 1 runs"},
    {"X87TooLargeWithRuns", "x87.Version = 0x10000 every 2"},
    {"MxcsrRunsBackwards", "mxcsr.ain0 = 0x7F80 runs 2-1"},
    {"RunsAfterTheVersion", "version = 5 every 2"},
    {"RunsAfterAux", "aux = 5 runs 1-2"},
    {"RunsAfterTheWords", "cnt0 = 1 2 3 4 every 2"},
    {"RunsAfterModuleVersion", "module_version = 0101 every 2"},
    {"RunsAfterAStep", "cnt0.step = 1 every 2"},
    {"StepWord", "cnt0.step = x"},
    {"StepEmpty", "cnt0.step ="},
    {"StepOverflows", "cnt0.step = 4294967296"},
    {"StepDownOverflows", "cnt0.step = -4294967296"},
    {"StepTwoMinusSigns", "cnt0.step = --1"},
    {"StepMinusAlone", "cnt0.step = -"},
    {"StepPlusSign", "cnt0.step = +1"},
    {"StepMinusThenBlank", "cnt0.step = - 1"},
    {"Ain0StepPastItsLimit", "ain0.step = 8388608"},
    {"Ain0StepDownPastItsLimit", "ain0.step = -8388608"},
    {"Ain0TogglePastItsThreeBytes", "ain0.toggle = 0x1000000"},
    {"ToggleNegative", "din.toggle = -1"},
    {"ToggleOverflows", "din.toggle = 0x100000000"},
    {"CycleNegative", "dout.cycle = -1"},
    {"CycleOverflows", "dout.cycle = 4294967296"},
    {"StepOfTheIdentity", "identity0.step = 1"},
    {"ToggleOfTheIdentity", "identity2.toggle = 1"},
    {"UnknownValueKey", "cnt0.speed = 1"},
    {"ValueKeyWithoutRequest", ".step = 1"},
    {"ValueKeyWithoutName", "cnt0. = 1"},
    {"StepOfAStep", "fail.cnt0.step = 1"},
    {"StepOfAnUnknownRequest", "ain1.step = 1"},
};

class SettingsBadLine : public ::testing::TestWithParam<BadLineCase> {};

TEST_P(SettingsBadLine, IsIgnored) {
    const std::string line = GetParam().line;
    // Against default settings this finds whatever the line set, under its own key or a different
    // one.
    EXPECT_EQ("", SettingsDifference(SimSettings{}, Parsed(line)));
    // Nothing of an earlier setting of its key is lost, nor of a later one.
    const std::string before = "fail.cnt0 = 5 every 3\nstatus.din = 2 runs 4\nfault.cnt0 = divide runs 9\n"
                               "raise.Init = 8 every 8\nhang.Done = 1 runs 7\nx87.Version = 0x27F every 5\n"
                               "mxcsr.ain0 = 0x1F80 every 6\nversion = 11\naux = 12\n"
                               "cnt0.step = 3\nain0.step = 2\ndin.toggle = 1\ndout.cycle = 4\n";
    // The earlier settings differ from the defaults and carry conditions of their own, so a line
    // that is half applied shows up: after "fail.cnt0 = 7 every 0" the code must still be 5 and
    // its runs "every 3". The text ends in a newline, which keeps the bad line a line of its own.
    EXPECT_EQ("", SettingsDifference(Parsed(before), Parsed(before + line)));
    // The rows have no newline, so one is put in before the next setting. Reading has to go on
    // after the bad line, or text.1 would be missing.
    EXPECT_EQ("", SettingsDifference(Parsed(before + "text.1 = x"), Parsed(before + line + "\ntext.1 = x")));
}

INSTANTIATE_TEST_SUITE_P(Simulator, SettingsBadLine, ::testing::ValuesIn(kBadLines), RowName());

// ---- The module run after run ----------------------------------------------------

struct FreshModule {
    // The module's run count and settings outlive a test, so each test that calls the module makes
    // one of these first. The reset makes the next Init run 1, which the run numbers in the tables
    // rely on. Nothing is undone at the end of a test; the next one's reset does that.
    explicit FreshModule(const char* settings) {
        SimReset();
        SimLoadSettings(settings);
    }
};

struct SoakCase {
    const char* name;
    const char* settings;
    int runs;
    // A plain function pointer, which the lambdas of the table convert to because they capture
    // nothing.
    std::string (*failure)(int run);  // what run r should end with
    // Stated as a number of its own, so that an error in the function above does not go unseen.
    int failedRuns;
};

// "every 7" in 1000 runs fails 142 times, as 7 * 142 = 994. "From 2" adds one: runs 2, 9, ... 996
// are 143. With Init failing every 3rd run and dout every 5th, 30 runs have 10 failed Inits and 6
// multiples of 5, of which 15 and 30 already failed at Init: 10 + 4 = 14. With "fail.Version = 3
// runs 2" the third probe calls Version while the count is at 2, stops before Init, and so leaves
// the count there for probes 3 to 6: 4 failures.
const SoakCase kSoakCases[] = {
    {"EverySeventhRunFailsAtCnt0", "fail.cnt0 = 5 every 7", 1000,
     [](int r) { return std::string(r % 7 == 0 ? "cnt0 5" : ""); }, 142},
    {"EverySeventhFromTheSecond", "fail.cnt0 = 5 every 7 from 2", 1000,
     [](int r) { return std::string(r >= 2 && (r - 2) % 7 == 0 ? "cnt0 5" : ""); }, 143},
    {"ARangeOfRuns", "fail.din = 9 runs 10-20", 30,
     [](int r) { return std::string(r >= 10 && r <= 20 ? "din 9" : ""); }, 11},
    {"StatusInOneRun", "status.dout = 4 runs 3", 5, [](int r) { return std::string(r == 3 ? "status dout 4" : ""); },
     1},
    {"StatusOfTheIdentityEveryOtherRun", "status.identity1 = 7 every 2", 10,
     [](int r) { return std::string(r % 2 == 0 ? "status identity1 7" : ""); }, 5},
    // A failed Init counts as a run: run 5 is the fifth Init, failed or not.
    {"FailedInitsCountAsRuns", "fail.Init = 6 every 3\nfail.dout = 8 every 5", 30,
     [](int r) { return std::string(r % 3 == 0 ? "Init 6" : r % 5 == 0 ? "dout 8" : ""); }, 14},
    {"WithoutRunsEveryRunFails", "fail.GetConfig = 2", 10, [](int) { return std::string("GetConfig 2"); }, 10},
    {"LaterLineReplacesTheRuns", "fail.cnt0 = 5 every 2\nfail.cnt0 = 7 runs 3-4", 6,
     [](int r) { return std::string(r == 3 || r == 4 ? "cnt0 7" : ""); }, 2},
    {"ErrorFailsInItsRuns", "fail.Error = 4 every 4", 9, [](int r) { return std::string(r % 4 == 0 ? "Error 4" : ""); },
     2},
    // A failed Done leaves its link open: later runs open another.
    {"DoneFailsInItsRun", "fail.Done = 2 runs 2", 6, [](int r) { return std::string(r == 2 ? "Done 2" : ""); }, 1},
    // Version comes before its run's Init, in the run before. A run whose
    // Version fails makes no Init, so the next run's Version fails too.
    {"VersionIsInTheRunOfThePreviousInit", "fail.Version = 3 runs 2", 6,
     [](int r) { return std::string(r >= 3 ? "Version 3" : ""); }, 4},
    {"InjectionsOfOtherRunsLetTheRunThrough",
     "fault.cnt0 = access runs 1000\nraise.Init = 0xE0001234 runs 1000\n"
     "fault.Version = divide every 1 from 1000",
     20, [](int) { return std::string(); }, 0},
};

class SimulatorSoak : public ::testing::TestWithParam<SoakCase> {};

TEST_P(SimulatorSoak, RunsFailAsTheirSettingsSay) {
    const SoakCase& c = GetParam();
    FreshModule module(c.settings);
    // The runs are made in one go on the same module, since what is tested is the count carried
    // from one to the next.
    const std::vector<ProbeRun> runs = ProbeRuns(c.runs);
    // Lists up to five runs that went differently, with both texts, instead of one message for
    // each of 1000 runs.
    EXPECT_EQ("", FailureMismatches(runs, c.failure));
    EXPECT_EQ(c.failedRuns, FailedRuns(runs));
}

INSTANTIATE_TEST_SUITE_P(Simulator, SimulatorSoak, ::testing::ValuesIn(kSoakCases), RowName());

// Every Init call starts a run, one refused for its arguments too.
TEST(SimulatorRuns, RefusedInitStartsARunToo) {
    FreshModule module("fail.Init = 6 runs 2");
    InitParams params = {};
    // This is run 1 although it has no place to put a link. If it did not count, the next Init
    // would be run 1 and return 0 instead of the 6 set for run 2.
    EXPECT_EQ(static_cast<uint32_t>(kSimNullAddress), QUILM6283_Init(nullptr, &params));
    LinkHandle link = 0;
    EXPECT_EQ(6u, QUILM6283_Init(&link, &params));
    // Run 3, past the condition, so Init goes through again.
    EXPECT_EQ(0u, QUILM6283_Init(&link, &params));
}

// SimReset starts the count again; new settings keep it.
TEST(SimulatorRuns, ResetStartsTheRunsAgainNewSettingsDoNot) {
    FreshModule module("fail.cnt0 = 5 runs 2");
    EXPECT_EQ("", ProbeOnce().failure);
    EXPECT_EQ("cnt0 5", ProbeOnce().failure);
    // Two runs have been made, and loading keeps that count, so the next probe is run 3 and meets
    // the new condition. If loading started the count again it would be run 1 and go through.
    SimLoadSettings("fail.cnt0 = 6 runs 3");
    EXPECT_EQ("cnt0 6", ProbeOnce().failure);
    // After the reset the next probe is run 1 again; without it, it would be run 4 and "runs 1"
    // would not hold.
    SimReset();
    SimLoadSettings("fail.cnt0 = 7 runs 1");
    EXPECT_EQ("cnt0 7", ProbeOnce().failure);
}

// ---- Values that change from run to run ------------------------------------

struct ValuesCase {
    const char* name;
    const char* settings;
    int request;  // index into ProbeRun::data
    // Its length is also the number of runs made. The first entry is the value as set: run r has r
    // - 1 steps behind it, so run 1 has none.
    std::vector<std::string> data;  // of runs 1, 2, ...
};

// Bytes come lowest first: 4711 is 0x1267, hence "67 12 0 0", and a step of 1 carries from FF into
// the next byte. A cycle of 3 is back at the start in run 4. The toggle acts in even runs, after
// the step: dout from 0x81 with step 2 and toggle 1 has 0x83 ^ 1 = 0x82 in run 2, 0x85 in run 3
// and 0x87 ^ 1 = 0x86 in run 4. Words above 0xFF are answered as set while the value is unchanged,
// and as bytes once it changes.
const ValuesCase kValuesCases[] = {
    {"Cnt0CountsUp", "cnt0.step = 1", kSimCnt0, {"67 12 0 0", "68 12 0 0", "69 12 0 0", "6A 12 0 0"}},
    {"Cnt0CountsDown", "cnt0.step = -1", kSimCnt0, {"67 12 0 0", "66 12 0 0", "65 12 0 0"}},
    {"Cnt0CarriesIntoItsNextByte", "cnt0 = 0xFE 0 0 0\ncnt0.step = 1", kSimCnt0, {"FE 0 0 0", "FF 0 0 0", "0 1 0 0"}},
    {"Cnt0WrapsAround", "cnt0 = 0xFE 0xFF 0xFF 0xFF\ncnt0.step = 1", kSimCnt0,
     {"FE FF FF FF", "FF FF FF FF", "0 0 0 0", "1 0 0 0"}},
    {"Cnt0StepsDownPastZero", "cnt0 = 1 0 0 0\ncnt0.step = -2", kSimCnt0, {"1 0 0 0", "FF FF FF FF", "FD FF FF FF"}},
    {"Cnt0CycleOfThree", "cnt0.step = 0x100\ncnt0.cycle = 3", kSimCnt0,
     {"67 12 0 0", "67 13 0 0", "67 14 0 0", "67 12 0 0", "67 13 0 0"}},
    {"Cnt0CycleOfOneNeverSteps", "cnt0.step = 9\ncnt0.cycle = 1", kSimCnt0, {"67 12 0 0", "67 12 0 0", "67 12 0 0"}},
    {"DinToggles", "din.toggle = 0xFFFF", kSimDin, {"F0 A5 0 0", "F 5A 0 0", "F0 A5 0 0", "F 5A 0 0"}},
    {"DoutStepsThenToggles", "dout.step = 2\ndout.toggle = 1", kSimDout, {"81 0 0 0", "82 0 0 0", "85 0 0 0", "86 0 0 0"}},
    {"DoutStepsItsHighByte", "dout.step = 0x01000000", kSimDout, {"81 0 0 0", "81 0 0 1", "81 0 0 2"}},
    {"DoutHighByteWrapsAround", "dout = 0 0 0 0xFF\ndout.step = 0x01000000", kSimDout,
     {"0 0 0 FF", "0 0 0 0", "0 0 0 1"}},
    {"Ain0Steps", "ain0.step = 5", kSimAin0, {"39 30 0 4", "3E 30 0 4", "43 30 0 4"}},
    {"Ain0CrossesZero", "ain0 = 10 0 0 1\nain0.step = -7", kSimAin0, {"A 0 0 1", "3 0 0 1", "4 0 80 1", "B 0 80 1"}},
    {"Ain0NegativeStepsUp", "ain0 = 5 0 0x80 0\nain0.step = 3", kSimAin0, {"5 0 80 0", "2 0 80 0", "1 0 0 0"}},
    {"Ain0SmallCycle", "ain0.step = -10000\nain0.cycle = 3", kSimAin0,
     {"39 30 0 4", "29 9 0 4", "E7 1D 80 4", "39 30 0 4", "29 9 0 4"}},
    {"Ain0StopsAtItsLimit", "ain0 = 0xFD 0xFF 0x7F 0\nain0.step = 1", kSimAin0,
     {"FD FF 7F 0", "FE FF 7F 0", "FF FF 7F 0", "FF FF 7F 0"}},
    {"Ain0StopsAtItsNegativeLimit", "ain0 = 0xFE 0xFF 0xFF 2\nain0.step = -8388607", kSimAin0,
     {"FE FF FF 2", "FF FF FF 2", "FF FF FF 2"}},
    {"Ain0ToggleFlipsTheSign", "ain0.toggle = 0x800000", kSimAin0, {"39 30 0 4", "39 30 80 4", "39 30 0 4"}},
    {"Ain0KeepsItsDecimalsWord", "ain0 = 1 0 0 0x184\nain0.step = 1", kSimAin0, {"1 0 0 184", "2 0 0 184"}},
    {"Ain0FromFullWordsLimitedThenStepped", "ain0 = 0xFFFFFFFF 0 0 1\nain0.step = -1", kSimAin0,
     {"FFFFFFFF 0 0 1", "FE FF 7F 1", "FD FF 7F 1"}},
    {"Ain0StepsFromWithinTheLimit", "ain0 = 0xFFFFFFFF 0 0 1\nain0.step = -0x7FFFFF", kSimAin0,
     {"FFFFFFFF 0 0 1", "0 0 0 1", "FF FF FF 1"}},
    {"Ain0LimitSetInFullWordsStaysAsSet", "ain0 = 0x7FFFFF 0 0 0\nain0.step = 1", kSimAin0,
     {"7FFFFF 0 0 0", "7FFFFF 0 0 0"}},
    {"Ain0FullWordsWithoutAStepAsSet", "ain0 = 0xFFFFFFFF 0 0 1\nain0.cycle = 2", kSimAin0,
     {"FFFFFFFF 0 0 1", "FFFFFFFF 0 0 1", "FFFFFFFF 0 0 1"}},
    {"Ain0ToggledFromFullWordsLimited", "ain0 = 0xFFFFFFFF 0 0 1\nain0.toggle = 0x800000", kSimAin0,
     {"FFFFFFFF 0 0 1", "FF FF FF 1", "FFFFFFFF 0 0 1"}},
    {"FullWordsAsSetWhileTheValueIs", "din = 0xFFFFFFFF 4294967295 0 0x1\ndin.cycle = 2\ndin.toggle = 0", kSimDin,
     {"FFFFFFFF FFFFFFFF 0 1", "FFFFFFFF FFFFFFFF 0 1", "FFFFFFFF FFFFFFFF 0 1"}},
    {"FullWordsAsBytesOnceTheValueChanges", "din = 0x100 0 0 0\ndin.step = 1", kSimDin, {"100 0 0 0", "1 1 0 0"}},
    {"StatusRunCarriesNoDataAndTheCountGoesOn", "cnt0.step = 1\nstatus.cnt0 = 9 runs 2", kSimCnt0,
     {"67 12 0 0", "0 0 0 0", "69 12 0 0"}},
    {"IdentityStaysAsSet",
     "ain0.step = 1\ncnt0.step = 1\ndin.step = 1\ndout.step = 1\nain0.toggle = 1\ncnt0.toggle = 1\n"
     "din.toggle = 1\ndout.toggle = 1",
     kSimIdentity0, {"51 53 49 4D", "51 53 49 4D", "51 53 49 4D"}},
    {"IdentityPartTwoStaysAsSet", "module_version = 0102\ncnt0.step = 1", kSimIdentity2,
     {"30 31 30 32", "30 31 30 32", "30 31 30 32"}},
    {"OtherValuesKeepTheirs", "cnt0.step = 1\ndin.toggle = 1", kSimDout, {"81 0 0 0", "81 0 0 0", "81 0 0 0"}},
};

class SimulatorRunValues : public ::testing::TestWithParam<ValuesCase> {};

// The value of ain0 is a sign bit, 0x80 in the third byte, and a 23-bit magnitude. From 10 with a
// step of -7 it goes 10, 3, -4, and -4 reads "4 0 80", not a two's complement. It stops at 8388607
// either way instead of wrapping like the others. A word set too large is limited before it is
// stepped: 0xFFFFFFFF with a step of -1 gives 8388606, "FE FF 7F". The fourth word stays as set.
TEST_P(SimulatorRunValues, ChangeAsTheirSettingsSay) {
    const ValuesCase& c = GetParam();
    FreshModule module(c.settings);
    std::vector<std::string> seen;
    // A run whose request returns a status still has its data, as the probe stores the reply
    // before it looks at the status; a failed call would leave "-" here.
    for (const ProbeRun& run : ProbeRuns(static_cast<int>(c.data.size()))) seen.push_back(run.data[c.request]);
    EXPECT_EQ(c.data, seen);
}

INSTANTIATE_TEST_SUITE_P(Simulator, SimulatorRunValues, ::testing::ValuesIn(kValuesCases), RowName());

// A value asked for in a batch is the run's value as well.
TEST(SimulatorRuns, Send1AnswersTheRunsValue) {
    FreshModule module("cnt0.step = 0x10");
    InitParams params = {};
    LinkHandle first = 0, second = 0;
    EXPECT_EQ(0u, QUILM6283_Init(&first, &params));
    // Opened just to start run 2: the value belongs to the module's current run, not to the run
    // its link was opened in.
    EXPECT_EQ(0u, QUILM6283_Init(&second, &params));
    EXPECT_EQ(0u, QUILM6283_SetConfig(first, 9600, 100, 2));
    RequestBatch requests = {};
    // The probe's own request for cnt0, sent through Send1 instead of Send.
    requests[0] = Request{1, 0, 80, 0, 0, 0, 0, 0};
    ReplyBatch replies = {};
    // Run 2, on the link run 1 opened: 4711 + 16.
    EXPECT_EQ(0u, QUILM6283_Send1(first, &requests, &replies, 1));
    // 0x1267 + 0x10 = 0x1277, lowest byte first. Going by the link's own run would give "67 12 0
    // 0".
    EXPECT_EQ(std::string("77 12 0 0"), ReplyData(replies[0]));
}

// The floating-point state a step leaves keeps to its runs; Version before
// the first Init is in run 0.
TEST(SimulatorRuns, FloatingPointStateKeepsToItsRuns) {
    FreshModule module("x87.Version = 0x027F every 2\nmxcsr.Init = 0x7F80 runs 1");
    // Indexed by run, from run 0. "every 2" holds in runs 2 and 4 but not in run 0.
    const uint32_t expectedX87[] = {kProgramX87ControlWord, kProgramX87ControlWord, 0x027F, kProgramX87ControlWord,
                                    0x027F};
    // Only Init is checked against these, and run 0 has no Init, so the first entry is not
    // compared.
    const uint32_t expectedMxcsr[] = {kProgramMxcsr, 0x7F80, kProgramMxcsr, kProgramMxcsr, kProgramMxcsr};
    InitParams params = {};
    LinkHandle link = 0;
    // Round 0 calls Version without an Init before it, which is the one way to be in run 0.
    for (int run = 0; run <= 4; ++run) {
        if (run > 0) {
            // Each call starts from the program's state, so a difference afterwards comes from
            // that call and not from the one before.
            LoadProgramFpuState();
            QUILM6283_Init(&link, &params);
            // Read straight after the call, before other code can change the state.
            const FpuState afterInit = CurrentFpuState();
            // Put back before the checks, so that they do not run in the rounding or exception
            // settings the step left.
            LoadProgramFpuState();
#if (defined(__i386__) || defined(__x86_64__)) && defined(__GNUC__) && defined(__SSE__)
            // The low six bits of MXCSR are exception flags that arithmetic sets and leaves set;
            // they are masked out because the settings name the control bits.
            EXPECT_EQ(expectedMxcsr[run], afterInit.mxcsr & ~0x3Fu) << "Init of run " << run;
#endif
            (void)afterInit;
        }
        LoadProgramFpuState();
        uint32_t version = 0;
        EXPECT_EQ(0u, QUILM6283_Version(&version));
        const FpuState afterVersion = CurrentFpuState();
        LoadProgramFpuState();
#if (defined(__i386__) || defined(__x86_64__)) && defined(__GNUC__)
        // The x87 control word holds no such flags, those being in a separate status word, so it
        // is compared whole.
        EXPECT_EQ(expectedX87[run], afterVersion.x87Control) << "Version in run " << run;
#endif
        (void)afterVersion;
    }
    (void)expectedX87;
    (void)expectedMxcsr;
}

}  // namespace
