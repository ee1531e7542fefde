// --repeat's summary on its own: how the runs ended, the failures, AIN0's
// range and mean, the distinct texts with their caps, and the library's
// texts on stderr as stdout shows them; then once through the whole program
// against the library double.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "cli/report.h"
#include "cli/summary.h"
#include "probe/fpu.h"
#include "probe/probe.h"
#include "tests/latin1.h"
#include "tests/library_double.h"
#include "tests/row_name.h"

using cli::RunEnd;
using cli::Summary;
using nlohmann::json;
using probe::ProbeField;

namespace {

const std::string kPrefix = "Quilm6283ProbeCli: ";

const cli::Platform kLatin1{[] { return '.'; }, Latin1ToUtf8};
// For texts that are UTF-8 already (U+2028, bytes that are not UTF-8).
const cli::Platform kAsIs{[] { return '.'; }, [](const std::string& text) { return text; }};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The summary's line that starts with `start` (after the program's name),
// or "" when there is none.
std::string LineStarting(const Summary& summary, const std::string& start) {
    for (const std::string& line : Lines(summary.Text()))
        if (line.compare(0, kPrefix.size() + start.size(), kPrefix + start) == 0) return line;
    return "";
}

json Body(const Summary& summary) { return json::parse(summary.JsonLine()).at("summary"); }

// What one run read: "-" for a field it did not reach, AIN0 only when given.
struct Read {
    std::optional<double> ain0;
    std::string identity = "-";
    std::string cnt0 = "-";
};

cli::Report ReportOf(const Read& read) {
    cli::Report report;
    for (int index = 0; index < probe::kProbeValueCount; ++index) report.SetText(probe::FieldAt(index), "-");
    report.SetText(ProbeField::ModuleIdentity, read.identity);
    report.SetText(ProbeField::Cnt0, read.cnt0);
    if (read.ain0) {
        report.SetText(ProbeField::Ain0, "ain0");
        probe::ProbeValue value;
        value.kind = probe::ProbeValue::Kind::Number;
        value.number = *read.ain0;
        report.ValueRead(ProbeField::Ain0, value);
    }
    return report;
}

Summary SummaryOf(const std::vector<double>& ain0) {
    Summary summary;
    for (double value : ain0) summary.Add(ReportOf({value}), RunEnd::Passed, kLatin1);
    return summary;
}

// ---- AIN0's mean ---------------------------------------------------------------------

struct MeanCase {
    const char* name;
    std::vector<double> values;
    double min, max;
    double mean;       // what it is, to within `tolerance`
    double tolerance;  // 0: exactly
    const char* line;  // the text line after "  ain0: "
};

void PrintTo(const MeanCase& c, std::ostream* out) { *out << c.name; }

std::vector<double> Times(size_t count, double value) { return std::vector<double>(count, value); }

// Each value once, then the next, `count` times over.
std::vector<double> Alternating(size_t count, std::vector<double> values) {
    std::vector<double> all;
    for (size_t i = 0; i < count; ++i) all.insert(all.end(), values.begin(), values.end());
    return all;
}

std::vector<double> Concatenated(std::vector<double> first, const std::vector<double>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The simulated module's AIN0, 12345 with 4 decimals.
const double kAin0 = 1.2345;
const double kAbove = std::nextafter(kAin0, 2.0);

const MeanCase kMeanCases[] = {
    {"TenEqual", Times(10, kAin0), kAin0, kAin0, kAin0, 0, "min 1.234500, max 1.234500, mean 1.234500"},
    {"HundredEqual", Times(100, kAin0), kAin0, kAin0, kAin0, 0, "min 1.234500, max 1.234500, mean 1.234500"},
    {"ThousandEqual", Times(1000, kAin0), kAin0, kAin0, kAin0, 0, "min 1.234500, max 1.234500, mean 1.234500"},
    // A plain sum of a thousand 0.1 is 99.9999999999986: its mean below 0.1.
    {"ThousandTenths", Times(1000, 0.1), 0.1, 0.1, 0.1, 0, "min 0.100000, max 0.100000, mean 0.100000"},
    {"ThousandEqualNegative", Times(1000, -12.345), -12.345, -12.345, -12.345, 0,
     "min -12.345000, max -12.345000, mean -12.345000"},
    // Two neighbouring doubles: the mean is one of them or between.
    {"NeighbouringDoubles", Alternating(500, {kAin0, kAbove}), kAin0, kAbove, kAin0, 1e-15,
     "min 1.234500, max 1.234500, mean 1.234500"},
    // The extremes cancel; the small value is what is left.
    {"LargeValuesCancel", {0.0001, 8388607, -8388607}, -8388607, 8388607, 0.0001 / 3, 1e-19,
     "min -8388607.000000, max 8388607.000000, mean 0.000033"},
    // One large value among many small ones.
    {"OneLargeAmongSmall", Concatenated({8388.607}, Times(999, 0.0001)), 0.0001, 8388.607, 8.3887069, 1e-12,
     "min 0.000100, max 8388.607000, mean 8.388707"},
    {"Single", {-0.5}, -0.5, -0.5, -0.5, 0, "min -0.500000, max -0.500000, mean -0.500000"},
};

class Ain0Mean : public ::testing::TestWithParam<MeanCase> {};

TEST_P(Ain0Mean, StaysWithinMinAndMax) {
    const MeanCase& c = GetParam();
    const Summary summary = SummaryOf(c.values);
    const json ain0 = Body(summary).at("ain0");
    const double mean = ain0.at("mean").get<double>();
    EXPECT_EQ(c.min, ain0.at("min").get<double>());
    EXPECT_EQ(c.max, ain0.at("max").get<double>());
    EXPECT_LE(c.min, mean);
    EXPECT_GE(c.max, mean);
    if (c.tolerance == 0)
        EXPECT_EQ(c.mean, mean);
    else
        EXPECT_NEAR(c.mean, mean, c.tolerance);
    EXPECT_EQ(kPrefix + "  ain0: " + c.line, LineStarting(summary, "  ain0: "));
}

INSTANTIATE_TEST_SUITE_P(Values, Ain0Mean, ::testing::ValuesIn(kMeanCases), RowName());

// The mean is over the runs that read AIN0, in JSON and in text alike.
TEST(Ain0Mean, IsOverTheRunsThatReadIt) {
    Summary summary;
    summary.Add(ReportOf({2.0}), RunEnd::Passed, kLatin1);
    summary.Add(ReportOf({}), RunEnd::Failed, kLatin1);
    summary.Add(ReportOf({4.0}), RunEnd::Passed, kLatin1);
    summary.Add(ReportOf({}), RunEnd::Exception, kLatin1, 4, "QUILM6283_Init: fault");
    EXPECT_EQ(json({{"min", 2.0}, {"max", 4.0}, {"mean", 3.0}}), Body(summary).at("ain0"));
    EXPECT_EQ(kPrefix + "  ain0: min 2.000000, max 4.000000, mean 3.000000", LineStarting(summary, "  ain0: "));
}

TEST(Ain0Mean, NoneWithoutARunThatReadIt) {
    Summary summary;
    summary.Add(ReportOf({}), RunEnd::Failed, kLatin1);
    EXPECT_EQ(json(nullptr), Body(summary).at("ain0"));
    EXPECT_EQ("", LineStarting(summary, "  ain0: "));
}

// ---- How the runs ended ------------------------------------------------------------

struct EndCase {
    const char* name;
    RunEnd end;
    const char* first;   // the first line after the program's name
    const char* ending;  // the run's own line, null for none
    int exceptions, timeouts, interrupted;
    const char* endName;  // in JSON's `ended`
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

const EndCase kEndCases[] = {
    {"Passed", RunEnd::Passed, "1 run: 1 passed, 0 failed, 0 ended by an exception, 0 timed out", nullptr, 0, 0, 0,
     nullptr},
    {"Failed", RunEnd::Failed, "1 run: 0 passed, 1 failed, 0 ended by an exception, 0 timed out", nullptr, 0, 0, 0,
     nullptr},
    {"Exception", RunEnd::Exception, "1 run: 0 passed, 0 failed, 1 ended by an exception, 0 timed out",
     "  run 7 ended: why", 1, 0, 0, "exception"},
    {"TimedOut", RunEnd::TimedOut, "1 run: 0 passed, 0 failed, 0 ended by an exception, 1 timed out",
     "  run 7 timed out: why", 0, 1, 0, "timeout"},
    {"Interrupted", RunEnd::Interrupted,
     "1 run: 0 passed, 0 failed, 0 ended by an exception, 0 timed out, 1 interrupted", "  run 7 interrupted: why", 0,
     0, 1, "interrupted"},
};

class RunEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(RunEnds, AreCountedEachAsItEnded) {
    const EndCase& c = GetParam();
    Summary summary;
    summary.Add(ReportOf({}), c.end, kLatin1, 7, c.ending ? "why" : "");
    std::vector<std::string> expected = {kPrefix + c.first,
                                         kPrefix + "  pass rate: " + (c.end == RunEnd::Passed ? "100.00 %" : "0.00 %")};
    if (c.ending) expected.push_back(kPrefix + c.ending);
    EXPECT_EQ(expected, Lines(summary.Text()));
    const json body = Body(summary);
    EXPECT_EQ(json(c.exceptions), body.at("exceptions"));
    EXPECT_EQ(json(c.timeouts), body.at("timeouts"));
    EXPECT_EQ(json(c.interrupted), body.at("interrupted"));
    EXPECT_EQ(c.endName ? json::array({{{"run", 7}, {"end", c.endName}, {"cause", "why"}}}) : json::array(),
              body.at("ended"));
    // What the exit code is made of.
    EXPECT_EQ(static_cast<uint64_t>(c.exceptions), summary.Ended());
    EXPECT_EQ(static_cast<uint64_t>(c.timeouts), summary.TimedOutRuns());
    EXPECT_EQ(static_cast<uint64_t>(c.interrupted), summary.InterruptedRuns());
    EXPECT_EQ(c.end == RunEnd::Failed ? 1u : 0u, summary.Failed());
}

INSTANTIATE_TEST_SUITE_P(Each, RunEnds, ::testing::ValuesIn(kEndCases), RowName());

// One run, two runs: "1 run", "2 runs", in the first line and a failure's.
TEST(SummaryText, OneRunIsARun) {
    const struct {
        int runs;
        const char* first;
        const char* failure;
    } rows[] = {
        {1, "1 run: 0 passed, 1 failed, 0 ended by an exception, 0 timed out",
         "  failed: QUILM6283_Init code 5: 1 run (1)"},
        {2, "2 runs: 0 passed, 2 failed, 0 ended by an exception, 0 timed out",
         "  failed: QUILM6283_Init code 5: 2 runs (1, 2)"},
    };
    for (const auto& row : rows) {
        Summary summary;
        for (int run = 1; run <= row.runs; ++run) {
            cli::Report report = ReportOf({});
            report.StepFailed({"QUILM6283_Init", nullptr, false, 5});
            summary.Add(report, RunEnd::Failed, kLatin1, run);
        }
        EXPECT_EQ(std::vector<std::string>({kPrefix + row.first, kPrefix + "  pass rate: 0.00 %", kPrefix + row.failure}),
                  Lines(summary.Text()));
    }
}

// A request's status is a status, a call's result a code; each kind of
// failure counted apart, in JSON too.
TEST(SummaryFailures, StatusAndCodeAreTold) {
    const struct {
        probe::ProbeFailure failure;
        const char* line;
        json member;
    } rows[] = {
        {{"QUILM6283_Send", "cnt0", true, 9}, "  failed: QUILM6283_Send (cnt0) status 9: 1 run (1)",
         {{"operation", "QUILM6283_Send"}, {"request", "cnt0"}, {"request_status", true}, {"code", 9}, {"runs", 1}, {"run_numbers", {1}}, {"run_numbers_more", 0}}},
        {{"QUILM6283_Send", "cnt0", false, 9}, "  failed: QUILM6283_Send (cnt0) code 9: 1 run (1)",
         {{"operation", "QUILM6283_Send"}, {"request", "cnt0"}, {"request_status", false}, {"code", 9}, {"runs", 1}, {"run_numbers", {1}}, {"run_numbers_more", 0}}},
        {{"QUILM6283_Send1", "identity1", true, 4294967295u},
         "  failed: QUILM6283_Send1 (identity1) status 4294967295: 1 run (1)",
         {{"operation", "QUILM6283_Send1"},
          {"request", "identity1"},
          {"request_status", true},
          {"code", 4294967295u},
          {"runs", 1},
          {"run_numbers", {1}},
          {"run_numbers_more", 0}}},
        {{"QUILM6283_GetConfig", nullptr, false, 3}, "  failed: QUILM6283_GetConfig code 3: 1 run (1)",
         {{"operation", "QUILM6283_GetConfig"}, {"request", nullptr}, {"request_status", false}, {"code", 3}, {"runs", 1},
          {"run_numbers", {1}}, {"run_numbers_more", 0}}},
    };
    for (const auto& row : rows) {
        Summary summary;
        cli::Report report = ReportOf({});
        report.StepFailed(row.failure);
        summary.Add(report, RunEnd::Failed, kLatin1, 1);
        EXPECT_EQ(kPrefix + row.line, LineStarting(summary, "  failed: ")) << row.line;
        EXPECT_EQ(json::array({row.member}), Body(summary).at("failures")) << row.line;
    }
}

// ---- Call times ----------------------------------------------------------------------

// A run whose calls took these microseconds, on a clock of the test's own.
cli::Report ReportOfCalls(const std::vector<std::pair<const char*, int>>& calls) {
    static std::chrono::steady_clock::time_point now;
    cli::Report report = ReportOf({});
    report.TimeCallsWith([] { return now; });
    for (const auto& [operation, microseconds] : calls) {
        report.CallStarted({operation, nullptr});
        now += std::chrono::microseconds(microseconds);
        report.CallEnded();
    }
    return report;
}

// Each operation's calls over the runs, in the order first called: a line
// each in the text as in JSON; one call is "1 call".
TEST(SummaryCallTimes, ALineForEachOperation) {
    Summary summary;
    summary.Add(ReportOfCalls({{"QUILM6283_Init", 10}, {"QUILM6283_Version", 12}}), RunEnd::Passed, kLatin1, 1);
    summary.Add(ReportOfCalls({{"QUILM6283_Init", 31}}), RunEnd::Failed, kLatin1, 2);
    const std::vector<std::string> lines = Lines(summary.Text());
    ASSERT_LE(2u, lines.size()) << summary.Text();
    EXPECT_EQ(std::vector<std::string>(
                  {kPrefix + "  QUILM6283_Init: 2 calls, min 10.0 us, mean 20.5 us, max 31.0 us, p99 31.0 us",
                   kPrefix + "  QUILM6283_Version: 1 call, min 12.0 us, mean 12.0 us, max 12.0 us, p99 12.0 us"}),
              std::vector<std::string>(lines.end() - 2, lines.end()));
    EXPECT_EQ(json({{"QUILM6283_Init", {{"count", 2}, {"min_us", 10.0}, {"mean_us", 20.5}, {"max_us", 31.0}, {"p99_us", 31.0}}},
                    {"QUILM6283_Version", {{"count", 1}, {"min_us", 12.0}, {"mean_us", 12.0}, {"max_us", 12.0}, {"p99_us", 12.0}}}}),
              Body(summary).at("calls"));
}

// The pass rate rounds down: 100.00 % only when every run passed.
TEST(SummaryPassRate, RoundsDown) {
    const struct {
        int runs, passed;
        const char* line;
    } rows[] = {{3, 2, "66.66 %"}, {1, 1, "100.00 %"}, {1, 0, "0.00 %"}, {10001, 10000, "99.99 %"}, {8, 1, "12.50 %"}};
    for (const auto& row : rows) {
        Summary summary;
        for (int run = 1; run <= row.runs; ++run)
            summary.Add(ReportOf({}), run <= row.passed ? RunEnd::Passed : RunEnd::Failed, kLatin1, run);
        EXPECT_EQ(kPrefix + "  pass rate: " + row.line, LineStarting(summary, "  pass rate: ")) << row.line;
    }
}

// ---- The caps ------------------------------------------------------------------------

// CNT0 read as 1, 2, ..., `distinct`: at most 1000 counted ("more than"
// beyond), the first 20 shown (", ..." after them when there are more).
struct CapCase {
    const char* name;
    int distinct;
    int count;
    bool more;
    const char* counted;  // the line's text before " distinct ("
};

void PrintTo(const CapCase& c, std::ostream* out) { *out << c.name; }

const CapCase kCapCases[] = {
    {"Nineteen", 19, 19, false, "19"},       {"Twenty", 20, 20, false, "20"},
    {"TwentyOne", 21, 21, false, "21"},      {"NineHundredNinetyNine", 999, 999, false, "999"},
    {"Thousand", 1000, 1000, false, "1000"}, {"ThousandAndOne", 1001, 1000, true, "more than 1000"},
    {"ThousandAndTwo", 1002, 1000, true, "more than 1000"},
};

class DistinctCap : public ::testing::TestWithParam<CapCase> {};

TEST_P(DistinctCap, CountsAThousandAndShowsTwenty) {
    const CapCase& c = GetParam();
    Summary summary;
    for (int value = 1; value <= c.distinct; ++value)
        summary.Add(ReportOf({std::nullopt, "-", std::to_string(value)}), RunEnd::Passed, kLatin1);
    // Values seen before change nothing, the cap reached or not.
    summary.Add(ReportOf({std::nullopt, "-", "1"}), RunEnd::Passed, kLatin1);
    summary.Add(ReportOf({std::nullopt, "-", std::to_string(c.distinct)}), RunEnd::Passed, kLatin1);
    const int shown = c.distinct < 20 ? c.distinct : 20;
    std::string list;
    json values = json::array();
    for (int value = 1; value <= shown; ++value) {
        list += (value > 1 ? ", " : "") + std::to_string(value);
        values.push_back(std::to_string(value));
    }
    if (c.distinct > 20) list += ", ...";
    EXPECT_EQ(kPrefix + "  cnt0: " + c.counted + " distinct (" + list + ")", LineStarting(summary, "  cnt0: "));
    EXPECT_EQ(json({{"count", c.count}, {"more", c.more}, {"values", values}}), Body(summary).at("distinct").at("cnt0"));
}

INSTANTIATE_TEST_SUITE_P(Counts, DistinctCap, ::testing::ValuesIn(kCapCases), RowName());

// The runs that did not end by themselves: the first 20 each with its line,
// then how many more.
TEST(SummaryEndings, TwentyShownThenACount) {
    for (int endings : {20, 21, 23}) {
        Summary summary;
        for (int run = 1; run <= endings; ++run)
            summary.Add(ReportOf({}), RunEnd::TimedOut, kLatin1, run, "call " + std::to_string(run));
        const std::vector<std::string> lines = Lines(summary.Text());
        std::vector<std::string> expected = {kPrefix + std::to_string(endings) +
                                             " runs: 0 passed, 0 failed, 0 ended by an exception, " +
                                             std::to_string(endings) + " timed out",
                                             kPrefix + "  pass rate: 0.00 %"};
        json ended = json::array();
        for (int run = 1; run <= 20; ++run) {
            expected.push_back(kPrefix + "  run " + std::to_string(run) + " timed out: call " + std::to_string(run));
            ended.push_back({{"run", run}, {"end", "timeout"}, {"cause", "call " + std::to_string(run)}});
        }
        if (endings > 20) expected.push_back(kPrefix + "  and " + std::to_string(endings - 20) + " more");
        EXPECT_EQ(expected, lines) << endings;
        const json body = Body(summary);
        EXPECT_EQ(ended, body.at("ended")) << endings;
        EXPECT_EQ(json(endings - 20), body.at("ended_more")) << endings;
    }
}

// ---- The library's texts -------------------------------------------------------------

// What the library handed back, on stderr as stdout shows it: each control
// character (C0, DEL, C1), U+2028, U+2029 and each byte that is not UTF-8 as
// U+FFFD; in JSON as read.
struct TextCase {
    const char* name;
    const cli::Platform* platform;
    std::string identity;  // as the library's bytes
    std::string shown;     // on stderr
    std::string json;      // in JSON, as UTF-8
};

void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

#define FFFD "\xEF\xBF\xBD"

const TextCase kTextCases[] = {
    {"LineBreakAndEscape", &kLatin1, "A\x0A\x1B" "D", "A" FFFD FFFD "D", "A\n\x1B" "D"},
    {"CarriageReturnTabAndDel", &kLatin1, "\x0D\x09\x7F", FFFD FFFD FFFD, "\r\t\x7F"},
    {"C1Controls", &kLatin1, "x\x85y\x9B", "x" FFFD "y" FFFD, "x\xC2\x85y\xC2\x9B"},
    {"NotControlsStay", &kLatin1, "\xA0\xE8\x7E", "\xC2\xA0\xC3\xA8\x7E", "\xC2\xA0\xC3\xA8\x7E"},
    {"LineAndParagraphSeparators", &kAsIs, "a\xE2\x80\xA8" "b\xE2\x80\xA9", "a" FFFD "b" FFFD,
     "a\xE2\x80\xA8" "b\xE2\x80\xA9"},
    {"NotUtf8", &kAsIs, "a\xFF" "b", "a" FFFD "b", "a" FFFD "b"},
};

class SummaryTexts : public ::testing::TestWithParam<TextCase> {};

TEST_P(SummaryTexts, OnOneLineAsStdoutShowsThem) {
    const TextCase& c = GetParam();
    Summary summary;
    summary.Add(ReportOf({std::nullopt, c.identity, "-"}), RunEnd::Passed, *c.platform);
    summary.Add(ReportOf({std::nullopt, "QSIM6283v.0100", "-"}), RunEnd::Passed, *c.platform);
    EXPECT_EQ(kPrefix + "  module_identity: 2 distinct (" + c.shown + ", QSIM6283v.0100)",
              LineStarting(summary, "  module_identity: "));
    EXPECT_EQ(json::array({c.json, "QSIM6283v.0100"}), Body(summary).at("distinct").at("module_identity").at("values"));
}

INSTANTIATE_TEST_SUITE_P(Bytes, SummaryTexts, ::testing::ValuesIn(kTextCases), RowName());

// The cause of a run's end, whatever it holds, stays on its line.
TEST(SummaryTexts, CauseStaysOnItsLine) {
    Summary summary;
    summary.Add(ReportOf({}), RunEnd::Exception, kLatin1, 2, "QUILM6283_Init: bad\nthing\x1B[2J");
    summary.AddEndBetweenRuns(2, "ended\r\nhere");
    const std::vector<std::string> lines = Lines(summary.Text());
    ASSERT_EQ(4u, lines.size()) << summary.Text();
    EXPECT_EQ(kPrefix + "  run 2 ended: QUILM6283_Init: bad" FFFD "thing" FFFD "[2J", lines[2]);
    EXPECT_EQ(kPrefix + "  between runs 2 and 3: ended" FFFD FFFD "here", lines[3]);
}

// Through the whole program: the identity the library hands back, with a
// line break and an escape in it, on stdout and in the summary alike.
TEST(SummaryTexts, AsTheProgramWritesThem) {
    LibraryScript& script = ResetToHealthyModule();
    script.identity[0] = ReplyOf('A', 0x0A, 0x1B, 'D');
    cli::Platform platform = kLatin1;
    std::string written;
    platform.writeOut = [&written](const std::string& text) { written += text; };
    platform.utcNow = [] { return std::string("2026-12-19T10:00:00.000Z"); };
    const cli::Output output = cli::Run({"--repeat", "2"}, platform);
    EXPECT_EQ(0, output.exitCode) << output.err;
    const std::string identity = "A" FFFD FFFD "DEFGHv.0102";
    EXPECT_NE(std::string::npos, written.find(": " + identity + "\n")) << written;
    EXPECT_NE(std::string::npos, output.err.find(kPrefix + "  module_identity: 1 distinct (" + identity + ")\n"))
        << output.err;
    EXPECT_EQ(std::string::npos, output.err.find('\x1B')) << output.err;
}

}  // namespace

int main(int argc, char** argv) {
    probe::LoadProgramFpuState();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
