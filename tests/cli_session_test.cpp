// The console program's --trace and --repeat against the scripted library
// double: the trace's entry for each kind of call, in text and JSON Lines;
// what a hang or a fault leaves in it; the repetition's runs, summary, exit
// code and the links it closes; Ctrl+C between runs.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "cli/host_end.h"
#include "cli/library_host.h"
#include "probe/library_call_error.h"
#include "probe/library_gate.h"
#include "probe/fpu.h"
#include "probe/operations.h"
#include "tests/window_design.h"
#include "tests/latin1.h"
#include "tests/library_double.h"
#include "tests/row_name.h"

using nlohmann::json;

namespace {

// The healthy module of the double, with a text for code 0 that is not
// ASCII; on the double's clock Version takes 10 us, Init 20 us, ... Done 80 us.
LibraryScript& Healthy() {
    LibraryScript& script = ResetToHealthyModule();
    script.texts[0] = "OK \xE8";
    script.texts[5] = "Spatny kanal";
    for (int operation = 0; operation < probe::kOperationCount; ++operation)
        script.callMicroseconds[operation] = 10 * static_cast<uint32_t>(operation + 1);
    return script;
}

// A platform whose trace lines, stdout writes and waits are kept here.
struct Recorded {
    std::vector<std::string> trace;
    std::vector<std::string> written;
    std::vector<uint32_t> waits;
    std::string refuseTrace;  // not empty: the trace file cannot be written, for this reason
    int stopAfterRuns = 0;    // not 0: Ctrl+C once this many runs have begun

    cli::Platform Platform() {
        cli::Platform platform{[] { return '.'; }, Latin1ToUtf8};
        platform.openTrace = [this](const std::string&, std::string& error) -> std::function<void(const std::string&)> {
            if (!refuseTrace.empty()) {
                error = refuseTrace;
                return nullptr;
            }
            return [this](const std::string& line) { trace.push_back(line); };
        };
        platform.writeOut = [this](const std::string& text) { written.push_back(text); };
        platform.stopRequested = [this] { return stopAfterRuns != 0 && Inits() >= stopAfterRuns; };
        platform.utcNow = [] { return std::string("2026-12-19T10:00:00.000Z"); };
        platform.wait = [this](uint32_t milliseconds) { waits.push_back(milliseconds); };
        platform.clock = ScriptedClock;
        return platform;
    }
    static int Inits() {
        return static_cast<int>(std::count_if(RecordedCalls().begin(), RecordedCalls().end(),
                                              [](const RecordedCall& call) { return call.operation == Operation::Init; }));
    }
};

int CallsOf(Operation operation) {
    return static_cast<int>(std::count_if(RecordedCalls().begin(), RecordedCalls().end(),
                                          [operation](const RecordedCall& call) { return call.operation == operation; }));
}

// ---- The trace ------------------------------------------------------------------

// A text trace line without its time and duration: call, operation, event
// ("start" or "end") and the details.
struct TextEntry {
    std::string call, operation, event, details;
    bool operator==(const TextEntry& other) const {
        return call == other.call && operation == other.operation && event == other.event && details == other.details;
    }
};

void PrintTo(const TextEntry& entry, std::ostream* out) {
    *out << "#" << entry.call << " " << entry.operation << " " << entry.event << " |" << entry.details << "|";
}

// The columns: call (5), time (12), two blanks, operation (21), event (15).
TextEntry ParseTextLine(const std::string& line) {
    std::istringstream words(line.substr(0, 17));
    TextEntry entry;
    words >> entry.call;
    std::istringstream operation(line.substr(19, 21));
    operation >> entry.operation;
    std::istringstream event(line.substr(40, 15));
    event >> entry.event;
    entry.details = line.substr(55);
    if (!entry.details.empty() && entry.details.back() == '\n') entry.details.pop_back();
    return entry;
}

struct TraceCase {
    const char* name;
    int call;  // from 1, in a full run
    const char* operation;
    const char* startDetails;
    const char* endDetails;
    json in;
    json out;
    const char* request = nullptr;  // JSON's `request`, for Send1 and Send
};

void PrintTo(const TraceCase& c, std::ostream* out) { *out << c.name; }

const TraceCase kTraceCases[] = {
    {"Version", 1, "QUILM6283_Version", "", " result=0 version=105", json::object(), {{"version", 105}}},
    {"Init", 2, "QUILM6283_Init", " params={0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0}", " result=0 link=42",
     {{"params", json::array({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})}}, {{"link", 42}}},
    {"SetConfig", 3, "QUILM6283_SetConfig", " link=42 setting1=9600 setting2=100 setting3=2", " result=0",
     {{"link", 42}, {"setting1", 9600}, {"setting2", 100}, {"setting3", 2}}, json::object()},
    {"GetConfig", 4, "QUILM6283_GetConfig", " link=42", " result=0 setting1=9600 setting2=100 setting3=2",
     {{"link", 42}}, {{"setting1", 9600}, {"setting2", 100}, {"setting3", 2}}},
    {"Send1", 5, "QUILM6283_Send1",
     " request=identity link=42 requests[0]={1 200 0 0 0 0 0 0} requests[1]={1 200 1 0 0 0 0 0} requests[2]={1 200 2 0 0 0 0 0} count=3",
     " request=identity result=0 replies[0]={65 66 67 68 status 0} replies[1]={69 70 71 72 status 0} replies[2]={48 49 48 50 status 0}",
     {{"link", 42}, {"requests", {{1, 200, 0, 0, 0, 0, 0, 0}, {1, 200, 1, 0, 0, 0, 0, 0}, {1, 200, 2, 0, 0, 0, 0, 0}}}, {"count", 3}},
     {{"replies",
       {{{"data", {65, 66, 67, 68}}, {"status", 0}}, {{"data", {69, 70, 71, 72}}, {"status", 0}},
        {{"data", {48, 49, 48, 50}}, {"status", 0}}}}},
     "identity"},
    {"SendOfCnt0", 7, "QUILM6283_Send", " request=cnt0 link=42 requests[0]={1 0 80 0 0 0 0 0}",
     " request=cnt0 result=0 replies[0]={120 86 52 18 status 0} auxOut=0 status=0",
     {{"link", 42}, {"requests", {{1, 0, 80, 0, 0, 0, 0, 0}}}},
     {{"replies", {{{"data", {120, 86, 52, 18}}, {"status", 0}}}}, {"auxOut", 0}, {"status", 0}}, "cnt0"},
    {"Error", 10, "QUILM6283_Error", " code=0", " result=0 text=\"OK \xC3\xA8\" (4 words)", {{"code", 0}},
     {{"text", {{"text", "OK \xC3\xA8"}, {"words", 4}}}}},
    // The double leaves the handle as it was.
    {"Done", 11, "QUILM6283_Done", " link=42", " result=0 link=42", {{"link", 42}}, {{"link", 42}}},
};

class Trace : public ::testing::TestWithParam<TraceCase> {};

TEST_P(Trace, TextNamesEachArgumentInAndOut) {
    const TraceCase& c = GetParam();
    Healthy();
    Recorded recorded;
    const cli::Output output = cli::Run({"--trace", "t.txt"}, recorded.Platform());
    EXPECT_EQ(0, output.exitCode) << output.err;
    // A header, then a start and an end line for each of the 11 calls.
    ASSERT_EQ(23u, recorded.trace.size());
    EXPECT_EQ(" call    time (s)  operation            event          details\n", recorded.trace[0]);
    const std::string call = std::to_string(c.call);
    EXPECT_EQ((TextEntry{call, c.operation, "start", c.startDetails}), ParseTextLine(recorded.trace[2 * c.call - 1]));
    EXPECT_EQ((TextEntry{call, c.operation, "end", c.endDetails}), ParseTextLine(recorded.trace[2 * c.call]));
}

TEST_P(Trace, JsonLinesHoldTheSame) {
    const TraceCase& c = GetParam();
    Healthy();
    Recorded recorded;
    cli::Run({"--trace=t.jsonl", "--trace-format", "jsonl"}, recorded.Platform());
    ASSERT_EQ(22u, recorded.trace.size());
    json start = json::parse(recorded.trace[2 * c.call - 2]);
    json end = json::parse(recorded.trace[2 * c.call - 1]);
    EXPECT_TRUE(start.at("time").is_number()) << start;
    EXPECT_TRUE(end.at("duration_us").is_number_integer()) << end;
    start.erase("time");
    end.erase("time");
    end.erase("duration_us");
    json expectedStart = {{"call", c.call}, {"event", "start"}, {"operation", c.operation}, {"in", c.in}};
    json expectedEnd = {{"call", c.call},       {"event", "end"},      {"operation", c.operation},
                        {"result", 0},          {"out", c.out},        {"convention", "stdcall"},
                        {"fpu_left", nullptr},  {"exception", nullptr}};
    if (c.request) {
        expectedStart["request"] = c.request;
        expectedEnd["request"] = c.request;
    }
    EXPECT_EQ(expectedStart, start);
    EXPECT_EQ(expectedEnd, end);
}

INSTANTIATE_TEST_SUITE_P(EveryKindOfCall, Trace, ::testing::ValuesIn(kTraceCases), RowName());

// What the gate saw: the floating-point state left behind, an exception.
TEST(TraceGate, NamesTheStateLeftAndTheException) {
    LibraryScript& script = Healthy();
    Misbehaviour& version = script.misbehaviour[static_cast<int>(Operation::Version)];
    version.setsX87 = true;
    version.x87ControlWord = 0x027F;
    version.x87Pushes = 1;
    script.misbehaviour[static_cast<int>(Operation::Init)].raiseCode = 0xE0001234;
    Recorded recorded;
    const cli::Output output = cli::Run({"--trace", "t", "--trace-format", "jsonl"}, recorded.Platform());
    EXPECT_EQ(3, output.exitCode);
    ASSERT_EQ(4u, recorded.trace.size());
    json left = json::parse(recorded.trace[1]).at("fpu_left");
    // MXCSR as left, with the exception flags (bits 0-5) the double's own
    // arithmetic may have set.
    const uint32_t mxcsr = std::stoul(left.at("mxcsr").get<std::string>(), nullptr, 16);
    EXPECT_EQ(0x1F80u, mxcsr & ~0x3Fu) << left;
    left.erase("mxcsr");
    EXPECT_EQ(json({{"x87_control", "0x027F"}, {"x87_values", 1}}), left);
    const json initEnd = json::parse(recorded.trace[3]);
    EXPECT_EQ(json(nullptr), initEnd.at("result"));
    EXPECT_EQ(json({{"message", "External exception E0001234"}, {"code", 0xE0001234u}}), initEnd.at("exception"));
    EXPECT_EQ(json::object(), initEnd.at("out"));
}

// A call that hangs: when the watchdog ends the run, the trace's last line is
// that call's start.
TEST(TraceHang, EndsWithTheStartOfTheCallThatHangs) {
    LibraryScript& script = Healthy();
    script.hang = LibraryScript::HangingCall{Operation::Send, 1};
    Recorded recorded;
    std::string lastWhenEnded;
    const cli::Output output = cli::Run({"--trace", "t", "--timeout", "0.2"}, recorded.Platform(),
                                        [&] {
                                            lastWhenEnded = recorded.trace.empty() ? "" : recorded.trace.back();
                                            ReleaseHungCall();
                                        });
    EXPECT_EQ(5, output.exitCode);
    EXPECT_EQ((TextEntry{"7", "QUILM6283_Send", "start", " request=cnt0 link=42 requests[0]={1 0 80 0 0 0 0 0}"}),
              ParseTextLine(lastWhenEnded));
}

// With --repeat the text trace's header and each line begin with the run;
// each run's calls count from 1 again. JSON Lines carry `run`.
TEST(TraceRepeat, RunColumnAndCallsFromOneInEachRun) {
    Healthy();
    Recorded recorded;
    cli::Run({"--repeat", "2", "--trace", "t.txt"}, recorded.Platform());
    ASSERT_EQ(1u + 2 * 22, recorded.trace.size());
    EXPECT_EQ("   run call    time (s)  operation            event          details\n", recorded.trace[0]);
    EXPECT_EQ("     1    1", recorded.trace[1].substr(0, 11)) << recorded.trace[1];
    EXPECT_EQ("     1   11", recorded.trace[22].substr(0, 11)) << recorded.trace[22];
    EXPECT_EQ("     2    1", recorded.trace[23].substr(0, 11)) << recorded.trace[23];
    EXPECT_EQ("     2   11", recorded.trace[44].substr(0, 11)) << recorded.trace[44];

    Healthy();
    Recorded lines;
    cli::Run({"--repeat", "2", "--trace", "t.jsonl", "--trace-format", "jsonl"}, lines.Platform());
    ASSERT_EQ(2u * 22, lines.trace.size());
    const json last = json::parse(lines.trace.back());
    EXPECT_EQ(json(2), last.value("run", json()));
    EXPECT_EQ(json(11), last.value("call", json()));
    Healthy();
    Recorded once;
    cli::Run({"--trace", "t.jsonl", "--trace-format", "jsonl"}, once.Platform());
    ASSERT_FALSE(once.trace.empty());
    EXPECT_FALSE(json::parse(once.trace.back()).contains("run")) << once.trace.back();
}

TEST(TraceFile, ThatCannotBeWrittenIsAUsageErrorBeforeAnyCall) {
    Healthy();
    Recorded recorded;
    recorded.refuseTrace = "cannot be written: Access denied. (error 5)";
    const cli::Output output = cli::Run({"--trace", "C:\\locked.txt"}, recorded.Platform());
    EXPECT_EQ(2, output.exitCode);
    EXPECT_EQ("Quilm6283ProbeCli: --trace C:\\locked.txt: cannot be written: Access denied. (error 5)\n"
              "Try 'Quilm6283ProbeCli --help' for more information.\n",
              output.err);
    EXPECT_EQ(0u, RecordedCalls().size());
}

// ---- --repeat ---------------------------------------------------------------------

struct RepeatCase {
    const char* name;
    std::vector<std::string> arguments;
    std::function<void(LibraryScript&, int run)> eachRun;
    int stopAfterRuns;
    int exitCode;
    int runs;   // Init calls
    int dones;  // Done calls
    std::vector<std::string> summary;  // stderr's lines after any exception line
};

void PrintTo(const RepeatCase& c, std::ostream* out) { *out << c.name; }

const char kPrefix[] = "Quilm6283ProbeCli: ";

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

const std::vector<std::string> kHealthyDistinct = {
    std::string(kPrefix) + "  ain0: min 12.345000, max 12.345000, mean 12.345000",
    std::string(kPrefix) + "  module_identity: 1 distinct (ABCDEFGHv.0102)",
    std::string(kPrefix) + "  cnt0: 1 distinct (305419896)",
    std::string(kPrefix) + "  din: 1 distinct (0000A5F0h)",
    std::string(kPrefix) + "  dout: 1 distinct (FFFFFFFFh)",
};

// The call-time lines, each operation's calls that returned taking its
// kHealthyMicroseconds on the double's clock: how many there were of
// Version, Init, SetConfig, GetConfig, Send1, Send, Error and Done.
std::vector<std::string> CallTimeLines(const std::vector<int>& calls) {
    const char* const operations[] = {"Version", "Init", "SetConfig", "GetConfig", "Send1", "Send", "Error", "Done"};
    const char* const times[] = {"10.0", "20.0", "30.0", "40.0", "50.0", "60.0", "70.0", "80.0"};
    std::vector<std::string> lines;
    for (size_t i = 0; i < calls.size(); ++i) {
        const std::string us = std::string(times[i]) + " us";
        lines.push_back(std::string(kPrefix) + "  QUILM6283_" + operations[i] + ": " + std::to_string(calls[i]) +
                        " calls, min " + us + ", mean " + us + ", max " + us + ", p99 " + us);
    }
    return lines;
}

std::vector<std::string> Summary(const std::string& first, const std::string& passRate,
                                 const std::vector<std::string>& rest, const std::vector<int>& calls) {
    std::vector<std::string> lines = {kPrefix + first, kPrefix + ("  pass rate: " + passRate)};
    lines.insert(lines.end(), rest.begin(), rest.end());
    lines.insert(lines.end(), kHealthyDistinct.begin(), kHealthyDistinct.end());
    const std::vector<std::string> times = CallTimeLines(calls);
    lines.insert(lines.end(), times.begin(), times.end());
    return lines;
}

const RepeatCase kRepeatCases[] = {
    {"AllPass", {"--repeat", "3"}, nullptr, 0, 0, 3, 3,
     Summary("3 runs: 3 passed, 0 failed, 0 ended by an exception, 0 timed out", "100.00 %", {},
             {3, 3, 3, 3, 3, 12, 3, 3})},
    // CNT0's Send fails in runs 3, 6 and 9; each failed run's link is closed.
    {"FailsEveryThirdRun", {"--repeat", "9"},
     [](LibraryScript& s, int run) { s.sendResult[1] = run % 3 == 0 ? 5 : 0; }, 0, 1, 9, 9,
     Summary("9 runs: 6 passed, 3 failed, 0 ended by an exception, 0 timed out", "66.66 %",
             {std::string(kPrefix) + "  failed: QUILM6283_Send (cnt0) code 5: 3 runs (3, 6, 9)"},
             {9, 9, 9, 9, 9, 6 * 4 + 3 * 2, 9, 9})},
    // No link to close after a failed Init.
    {"InitFailsInRunTwo", {"--repeat", "3"}, [](LibraryScript& s, int run) { s.initResult = run == 2 ? 5 : 0; }, 0,
     1, 3, 2,
     Summary("3 runs: 2 passed, 1 failed, 0 ended by an exception, 0 timed out", "66.66 %",
             {std::string(kPrefix) + "  failed: QUILM6283_Init code 5: 1 run (2)"}, {3, 3, 2, 2, 2, 8, 3, 2})},
    // An exception ends its run, counted with its number; the runs go on.
    // The call that raised did not return: it has no time.
    {"ExceptionInRunThreeOfFive", {"--repeat", "5"},
     [](LibraryScript& s, int run) { s.misbehaviour[static_cast<int>(Operation::GetConfig)].raiseCode = run == 3 ? 0xE0001234 : 0; },
     0, 3, 5, 4,
     Summary("5 runs: 4 passed, 0 failed, 1 ended by an exception, 0 timed out", "80.00 %",
             {std::string(kPrefix) + "  run 3 ended: QUILM6283_GetConfig: External exception E0001234"},
             {5, 5, 5, 4, 4, 16, 4, 4})},
    // Ctrl+C during run 2 of --repeat 0: that run ends, then the summary; exit 0.
    {"CtrlCEndsAfterTheRunInProgress", {"--repeat", "0"}, nullptr, 2, 0, 2, 2,
     Summary("2 runs: 2 passed, 0 failed, 0 ended by an exception, 0 timed out", "100.00 %", {},
             {2, 2, 2, 2, 2, 8, 2, 2})},
};

class Repeat : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(Repeat, RunsSummarisesAndClosesEachLink) {
    const RepeatCase& c = GetParam();
    Healthy().eachRun = c.eachRun;
    Recorded recorded;
    recorded.stopAfterRuns = c.stopAfterRuns;
    const cli::Output output = cli::Run(c.arguments, recorded.Platform());
    EXPECT_EQ(c.exitCode, output.exitCode);
    EXPECT_EQ(c.runs, CallsOf(Operation::Init));
    EXPECT_EQ(c.dones, CallsOf(Operation::Done));
    std::vector<std::string> err = Lines(output.err);
    if (c.exitCode == 3) {
        ASSERT_FALSE(err.empty());
        EXPECT_EQ(std::string(kPrefix) + "QUILM6283_GetConfig: External exception E0001234", err.front());
        err.erase(err.begin());
    }
    EXPECT_EQ(c.summary, err);
    // Each run's lines as it ends, prefixed with its number and start.
    ASSERT_EQ(static_cast<size_t>(c.runs), recorded.written.size());
    for (int run = 1; run <= c.runs; ++run) {
        const std::string prefix = "[run " + std::to_string(run) + " 2026-12-19T10:00:00.000Z] ";
        for (const std::string& line : Lines(recorded.written[run - 1]))
            EXPECT_EQ(prefix, line.substr(0, prefix.size())) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Repeat, ::testing::ValuesIn(kRepeatCases), RowName());

TEST(RepeatJson, OneDocumentALineThenTheSummary) {
    Healthy().eachRun = [](LibraryScript& s, int run) { s.sendResult[1] = run == 2 ? 5 : 0; };
    Recorded recorded;
    const cli::Output output = cli::Run({"--repeat", "2", "--json"}, recorded.Platform());
    EXPECT_EQ(1, output.exitCode);
    ASSERT_EQ(3u, recorded.written.size());
    for (int run = 1; run <= 2; ++run) {
        const std::string& line = recorded.written[run - 1];
        EXPECT_EQ(1, std::count(line.begin(), line.end(), '\n')) << line;
        const json document = json::parse(line);
        EXPECT_EQ(json(run), document.at("run"));
        EXPECT_EQ(json("2026-12-19T10:00:00.000Z"), document.at("started"));
        EXPECT_EQ(run == 2, document.contains("failure")) << document;
        EXPECT_EQ("run", nlohmann::ordered_json::parse(line).begin().key());
    }
    const json summary = json::parse(recorded.written[2]).at("summary");
    EXPECT_EQ(json(2), summary.at("runs"));
    EXPECT_EQ(json(1), summary.at("passed"));
    EXPECT_EQ(json(1), summary.at("failed"));
    EXPECT_EQ(json::array({{{"operation", "QUILM6283_Send"}, {"request", "cnt0"}, {"request_status", false}, {"code", 5}, {"runs", 1},
                            {"run_numbers", {2}}, {"run_numbers_more", 0}}}),
              summary.at("failures"));
    EXPECT_EQ(json({{"count", 1}, {"more", false}, {"values", {"305419896"}}}), summary.at("distinct").at("cnt0"));
}

// Values that change from run to run: each distinct one counted, the first
// shown; AIN0's range.
TEST(RepeatSummary, CountsDistinctValuesAndAin0sRange) {
    Healthy().eachRun = [](LibraryScript& s, int run) {
        s.single[1] = ReplyOf(static_cast<uint32_t>(run), 0, 0, 0);
        s.single[0] = ReplyOf(static_cast<uint32_t>(run), 0, 0, 1);  // run / 10
    };
    Recorded recorded;
    const cli::Output output = cli::Run({"--repeat", "25", "--json"}, recorded.Platform());
    const json summary = json::parse(recorded.written.back()).at("summary");
    const json cnt0 = summary.at("distinct").at("cnt0");
    EXPECT_EQ(json(25), cnt0.at("count"));
    ASSERT_EQ(20u, cnt0.at("values").size());
    EXPECT_EQ(json("1"), cnt0.at("values")[0]);
    EXPECT_EQ(json("20"), cnt0.at("values")[19]);
    EXPECT_NEAR(0.1, summary.at("ain0").at("min").get<double>(), 1e-12);
    EXPECT_NEAR(2.5, summary.at("ain0").at("max").get<double>(), 1e-12);
    EXPECT_NEAR(1.3, summary.at("ain0").at("mean").get<double>(), 1e-12);
}

TEST(RepeatInterval, WaitsBetweenRunsOnly) {
    Healthy();
    Recorded recorded;
    cli::Run({"--repeat", "3", "--interval", "0.25"}, recorded.Platform());
    EXPECT_EQ(std::vector<uint32_t>({250, 250}), recorded.waits);
}

// Without --repeat a failed run's link stays open, as the window's does.
TEST(RepeatOff, LeavesAFailedRunsLinkAsItWas) {
    Healthy().sendResult[1] = 5;
    Recorded recorded;
    const cli::Output output = cli::Run({}, recorded.Platform());
    EXPECT_EQ(1, output.exitCode);
    EXPECT_EQ(0, CallsOf(Operation::Done));
    EXPECT_TRUE(recorded.written.empty());
}

// ---- The library in a process of its own ------------------------------------------

// A library host whose calls go to the double in this process, and whose
// process ends as a row says: during the `endInCall`-th call (from 1, over
// all runs), or between runs, before the `endBeforeRun`-th run.
class ScriptedHost final : public cli::LibraryHost {
public:
    int endInCall = 0;
    cli::HostEnd endInCallAs;
    int endBeforeRun = 0;
    cli::HostEnd endBeforeRunAs;
    std::function<void(int call)> duringCall;  // runs inside each call

    int prepares = 0;
    int ends = 0;  // End() called
    int calls = 0;

    Loaded Load(const std::string&, const std::optional<cli::CallTimeout>&) override { return {}; }
    void Prepare() override { ++prepares; }
    std::optional<cli::HostEnd> EndedMeanwhile() override {
        // Asked once before each run.
        if (++asked_ == endBeforeRun) return endBeforeRunAs;
        return std::nullopt;
    }
    void End() override { ++ends; }
    void TellEvents(Events) override {}
    uint32_t Call(const probe::gate::GateCall& call, bool&, probe::FpuState&) override {
        ++calls;
        const char* operation = probe::Info(call.operation).name;
        if (duringCall) duringCall(calls);
        if (calls == endInCall)
            throw probe::LibraryCallError(operation, cli::HostEndMessage(operation, endInCallAs),
                                          endInCallAs.status ? cli::StatusCode(*endInCallAs.status) : std::nullopt,
                                          endInCallAs.libraryThread);
        probe::gate::RouteCalls(nullptr);
        const uint32_t result = probe::gate::CallByOperation(call);
        probe::gate::RouteCalls(this);
        return result;
    }

private:
    int asked_ = 0;
};

// Calls in one healthy run.
constexpr int kCallsInARun = 11;

// The host's end in a call of run 2 ends that run alone: counted with its
// number and how the host ended, a new host for the run after it, exit 3.
TEST(LibraryHost, EndInACallEndsThatRunAlone) {
    Healthy();
    ScriptedHost host;
    host.endInCall = kCallsInARun + 2;  // run 2's Init
    host.endInCallAs.status = 0xC0000005;
    host.endInCallAs.libraryThread = true;
    Recorded recorded;
    cli::Platform platform = recorded.Platform();
    platform.host = &host;
    const cli::Output output = cli::Run({"--repeat", "3", "--json"}, platform);
    EXPECT_EQ(3, output.exitCode);
    ASSERT_EQ(4u, recorded.written.size());  // three runs and the summary
    const json second = json::parse(recorded.written[1]);
    EXPECT_EQ(json({{"operation", "QUILM6283_Init"},
                    {"request", nullptr},
                    {"message", "QUILM6283_Init ended the library's process with 0xC0000005 (access violation) "
                                "in a thread of the library"},
                    {"code", 0xC0000005u},
                    {"thread", "library"}}),
              second.at("exception"));
    EXPECT_EQ(json("1.05"), second.at("texts").at("library_version"));
    EXPECT_EQ(json("-"), second.at("texts").at("module_identity"));
    EXPECT_FALSE(json::parse(recorded.written[2]).contains("exception"));
    const json summary = json::parse(recorded.written[3]).at("summary");
    EXPECT_EQ(json(3), summary.at("runs"));
    EXPECT_EQ(json(2), summary.at("passed"));
    EXPECT_EQ(json(1), summary.at("exceptions"));
    EXPECT_EQ(json::array({{{"run", 2},
                            {"end", "exception"},
                            {"cause", "QUILM6283_Init: QUILM6283_Init ended the library's process with 0xC0000005 "
                                      "(access violation) in a thread of the library"}}}),
              summary.at("ended"));
    EXPECT_EQ(3, host.prepares);
    EXPECT_EQ(1, host.ends);
    const std::vector<std::string> err = Lines(output.err);
    ASSERT_GE(err.size(), 4u);
    EXPECT_EQ(std::string(kPrefix) +
                  "QUILM6283_Init: QUILM6283_Init ended the library's process with 0xC0000005 (access violation) in "
                  "a thread of the library",
              err[0]);
    EXPECT_EQ(std::string(kPrefix) + "3 runs: 2 passed, 0 failed, 1 ended by an exception, 0 timed out", err[1]);
    EXPECT_EQ(std::string(kPrefix) + "  pass rate: 66.66 %", err[2]);
    EXPECT_EQ(std::string(kPrefix) +
                  "  run 2 ended: QUILM6283_Init: QUILM6283_Init ended the library's process with 0xC0000005 "
                  "(access violation) in a thread of the library",
              err[3]);
}

// Its end while no call ran: said between which runs, counted, exit 3; the
// runs go on, and none is printed twice.
TEST(LibraryHost, EndBetweenRunsIsToldAndCounted) {
    Healthy();
    ScriptedHost host;
    host.endBeforeRun = 2;
    host.endBeforeRunAs.status = 0;
    Recorded recorded;
    cli::Platform platform = recorded.Platform();
    platform.host = &host;
    const cli::Output output = cli::Run({"--repeat", "3"}, platform);
    EXPECT_EQ(3, output.exitCode);
    EXPECT_EQ(3u, recorded.written.size());
    EXPECT_EQ(3, CallsOf(Operation::Done));
    const std::vector<std::string> err = Lines(output.err);
    ASSERT_GE(err.size(), 4u);
    EXPECT_EQ(std::string(kPrefix) + "the library's process ended with exit code 0 between runs 1 and 2", err[0]);
    EXPECT_EQ(std::string(kPrefix) + "3 runs: 3 passed, 0 failed, 0 ended by an exception, 0 timed out", err[1]);
    EXPECT_EQ(std::string(kPrefix) + "  pass rate: 100.00 %", err[2]);
    EXPECT_EQ(std::string(kPrefix) + "  between runs 1 and 2: the library's process ended with exit code 0", err[3]);
}

// Without --repeat, a host that ended before the first call: no texts, the
// end on stderr, exit 3.
TEST(LibraryHost, EndBeforeTheFirstCall) {
    Healthy();
    ScriptedHost host;
    host.endBeforeRun = 1;
    host.endBeforeRunAs.status = 0xC0000409;
    Recorded recorded;
    cli::Platform platform = recorded.Platform();
    platform.host = &host;
    const cli::Output output = cli::Run({}, platform);
    EXPECT_EQ(3, output.exitCode);
    EXPECT_EQ("", output.out);
    EXPECT_EQ(std::string(kPrefix) + "the library's process ended with 0xC0000409 (fast fail) before the first call\n",
              output.err);
    EXPECT_EQ(0, host.calls);
}

// A second Ctrl+C ends the call that runs: the run is interrupted, not
// ended by an exception; the repetition stops there, exit 5.
TEST(LibraryHost, SecondCtrlCInterruptsTheRun) {
    Healthy();
    ScriptedHost host;
    bool pressedTwice = false;
    host.endInCall = kCallsInARun + 6;  // run 2's ain0 Send, ended by the host's End
    host.duringCall = [&](int call) { pressedTwice = pressedTwice || call == kCallsInARun + 6; };
    Recorded recorded;
    cli::Platform platform = recorded.Platform();
    platform.host = &host;
    platform.stopRequested = [&] { return pressedTwice; };
    platform.interrupted = [&] { return pressedTwice; };
    const cli::Output output = cli::Run({"--repeat", "0"}, platform);
    EXPECT_EQ(5, output.exitCode);
    EXPECT_EQ(2u, recorded.written.size());
    const std::vector<std::string> err = Lines(output.err);
    ASSERT_GE(err.size(), 4u);
    EXPECT_EQ(std::string(kPrefix) + "interrupted while QUILM6283_Send (ain0) ran", err[0]);
    EXPECT_EQ(std::string(kPrefix) + "2 runs: 1 passed, 0 failed, 0 ended by an exception, 0 timed out, 1 interrupted",
              err[1]);
    EXPECT_EQ(std::string(kPrefix) + "  pass rate: 50.00 %", err[2]);
    EXPECT_EQ(std::string(kPrefix) + "  run 2 interrupted: interrupted while QUILM6283_Send (ain0) ran", err[3]);
}

// A call that times out ends its run; the next run gets a watchdog of its
// own and the runs go on; exit 5 at the end.
TEST(RepeatTimeout, EndsTheRunAndTheRunsGoOn) {
    Healthy().hang = LibraryScript::HangingCall{Operation::Init, 1};
    Recorded recorded;
    int endings = 0;
    const cli::Output output = cli::Run({"--repeat", "3", "--timeout", "0.2"}, recorded.Platform(), [&endings] {
        ++endings;
        ReleaseHungCall();
    });
    EXPECT_FALSE(HangWasBounded());
    EXPECT_EQ(1, endings);
    EXPECT_EQ(5, output.exitCode);
    ASSERT_EQ(3u, recorded.written.size());
    // Run 2 as far as it got: the version, then "-" for the rest, no status line.
    const std::vector<std::string> second = Lines(recorded.written[1]);
    ASSERT_EQ(6u, second.size());
    EXPECT_EQ("[run 2 2026-12-19T10:00:00.000Z] " + std::string(tests::Caption(0)) + ": 1.05", second[0]);
    EXPECT_EQ("[run 2 2026-12-19T10:00:00.000Z] " + std::string(tests::Caption(1)) + ": -", second[1]);
    EXPECT_EQ(3, CallsOf(Operation::Init));
    const std::vector<std::string> err = Lines(output.err);
    ASSERT_GE(err.size(), 4u);
    EXPECT_EQ(std::string(kPrefix) + "QUILM6283_Init did not return within 0.2 s", err[0]);
    EXPECT_EQ(std::string(kPrefix) + "3 runs: 2 passed, 0 failed, 0 ended by an exception, 1 timed out", err[1]);
    EXPECT_EQ(std::string(kPrefix) + "  pass rate: 66.66 %", err[2]);
    EXPECT_EQ(std::string(kPrefix) + "  run 2 timed out: QUILM6283_Init did not return within 0.2 s", err[3]);
}

// ---- The gate's observers ----------------------------------------------------------

// What an observer saw of the floating-point state as it heard of a call's end.
class FpuAtEnd final : public probe::gate::GateObserver {
public:
    void CallStarting(const probe::gate::GateCall&) override {}
    void CallEnded(const probe::gate::GateCall&, const probe::gate::GateOutcome& outcome) override {
        current = probe::ReadFpuState();
        left = outcome.left;
    }
    probe::FpuState current, left;
};

// An observer (the trace) hears of a call's end only once the program's
// state is back: a library that leaves every MXCSR exception unmasked
// cannot make the trace's own arithmetic trap; what it left is in the outcome.
TEST(GateObserver, HearsOfTheEndWithTheProgramsState) {
    Healthy().misbehaviour[static_cast<int>(Operation::Version)] = [] {
        Misbehaviour unmasked;
        unmasked.setsMxcsr = true;
        unmasked.mxcsr = 0x0000;
        unmasked.setsX87 = true;
        unmasked.x87ControlWord = 0x0260;
        return unmasked;
    }();
    FpuAtEnd observer;
    probe::gate::ObserveCalls(&observer);
    uint32_t version = 0;
    probe::gate::Version(&version);
    probe::gate::ObserveCalls(nullptr);
    EXPECT_EQ(probe::kProgramMxcsr, observer.current.mxcsr & ~0x3Fu);
    EXPECT_EQ(probe::kProgramX87ControlWord, observer.current.x87Control);
#if defined(__SSE__)
    EXPECT_EQ(0x0000u, observer.left.mxcsr & ~0x3Fu);
#endif
    EXPECT_EQ(0x0260u, observer.left.x87Control);
}

// ---- The link's setup, Done's result, the library text whole ---------------------------

// --settings and --init-params are what the library is sent; JSON's `link`
// shows them with what GetConfig read back. Without them, no `link`.
TEST(LinkSetup, SentAsGivenAndShownWithTheReadBack) {
    LibraryScript& script = Healthy();
    script.readBack[0] = 19200;
    script.readBack[1] = 50;
    script.readBack[2] = -1;
    Recorded recorded;
    const cli::Output output =
        cli::Run({"--json", "--settings", "19200,0x32,-1", "--init-params", "7,0xFFFFFFFF"}, recorded.Platform());
    EXPECT_EQ(0, output.exitCode) << output.err;
    const auto init = std::find_if(RecordedCalls().begin(), RecordedCalls().end(),
                                   [](const RecordedCall& call) { return call.operation == Operation::Init; });
    const auto set = std::find_if(RecordedCalls().begin(), RecordedCalls().end(),
                                  [](const RecordedCall& call) { return call.operation == Operation::SetConfig; });
    ASSERT_NE(RecordedCalls().end(), init);
    ASSERT_NE(RecordedCalls().end(), set);
    std::vector<int32_t> words(16, 0);
    words[0] = 7;
    words[1] = -1;
    EXPECT_EQ(words, std::vector<int32_t>(init->initParams, init->initParams + 16));
    EXPECT_EQ(std::vector<int32_t>({19200, 50, -1}), std::vector<int32_t>(set->settings, set->settings + 3));
    const json link = json::parse(output.out).at("link");
    EXPECT_EQ(json({{"settings", {19200, 50, -1}}, {"init_params", words}, {"read_back", {19200, 50, -1}}}), link);

    Healthy();
    const cli::Output plain = cli::Run({"--json"}, recorded.Platform());
    EXPECT_FALSE(json::parse(plain.out).contains("link"));
    const auto defaults = std::find_if(RecordedCalls().begin(), RecordedCalls().end(),
                                       [](const RecordedCall& call) { return call.operation == Operation::SetConfig; });
    ASSERT_NE(RecordedCalls().end(), defaults);
    EXPECT_EQ(std::vector<int32_t>({9600, 100, 2}), std::vector<int32_t>(defaults->settings, defaults->settings + 3));
}

// GetConfig refused: nothing was read back.
TEST(LinkSetup, NoReadBackWhenGetConfigFails) {
    Healthy().getConfigResult = 6;
    Recorded recorded;
    const cli::Output output = cli::Run({"--json", "--settings", "1,2,3"}, recorded.Platform());
    EXPECT_EQ(1, output.exitCode);
    EXPECT_EQ(json(nullptr), json::parse(output.out).at("link").at("read_back"));
}

// A nonzero result of QUILM6283_Done: a warning on stderr and `done_result`,
// the texts and the exit code as they were.
TEST(DoneResult, WarnedNotJudged) {
    Healthy().doneResult = 7;
    Recorded recorded;
    const cli::Output text = cli::Run({}, recorded.Platform());
    EXPECT_EQ(0, text.exitCode);
    EXPECT_EQ("Quilm6283ProbeCli: warning: QUILM6283_Done returned 7; the link may still be open\n", text.err);
    Healthy().doneResult = 7;
    const cli::Output document = cli::Run({"--json"}, recorded.Platform());
    EXPECT_EQ(json(7), json::parse(document.out).at("done_result"));
    Healthy();
    const cli::Output clean = cli::Run({"--json"}, recorded.Platform());
    EXPECT_EQ("", clean.err);
    EXPECT_FALSE(json::parse(clean.out).contains("done_result"));
    Healthy().doneResult = 9;
    const cli::Output repeated = cli::Run({"--repeat", "2"}, recorded.Platform());
    EXPECT_EQ(0, repeated.exitCode);
    EXPECT_EQ(0u, repeated.err.find("Quilm6283ProbeCli: run 1: warning: QUILM6283_Done returned 9; the link may "
                                    "still be open\nQuilm6283ProbeCli: run 2: warning: QUILM6283_Done returned 9"))
        << repeated.err;
}

// The library's text whole beside the one the status line shows, cut at
// 100 characters there, and whether it was.
TEST(FailureText, WholeBesideTheShownOne) {
    const struct {
        size_t length;
        bool truncated;
    } rows[] = {{99, false}, {100, false}, {101, true}, {1024, true}};
    for (const auto& row : rows) {
        LibraryScript& script = Healthy();
        script.sendResult[0] = 8;
        script.rawText.assign(row.length, 'a');
        Recorded recorded;
        const cli::Output output = cli::Run({"--json"}, recorded.Platform());
        const json failure = json::parse(output.out).at("failure");
        EXPECT_EQ(json(std::string(std::min<size_t>(row.length, 100), 'a')), failure.at("text")) << row.length;
        EXPECT_EQ(json(std::string(row.length, 'a')), failure.at("whole_text")) << row.length;
        EXPECT_EQ(json(row.truncated), failure.at("text_truncated")) << row.length;
    }
}

// A reply word above 255 where the binding expects a byte: warned on
// stderr and in JSON's `warnings`, the texts as the probe makes them.
TEST(ReplyBytes, OutOfRangeWarnedTextsUnchanged) {
    LibraryScript& script = Healthy();
    script.single[2] = {0x100, 0x100, 0, 0, 0};     // DIN
    script.identity[1] = {69, 70, 71, 0x1FF, 0};   // the second identity reply
    Recorded recorded;
    const cli::Output text = cli::Run({}, recorded.Platform());
    EXPECT_EQ(0, text.exitCode);
    EXPECT_NE(std::string::npos, text.out.find(": 00010100h\n")) << text.out;
    EXPECT_EQ("Quilm6283ProbeCli: warning: QUILM6283_Send1 (identity1): Byte3 is 511, not a byte\n"
              "Quilm6283ProbeCli: warning: QUILM6283_Send (din): Byte0 is 256, not a byte\n"
              "Quilm6283ProbeCli: warning: QUILM6283_Send (din): Byte1 is 256, not a byte\n",
              text.err);
    LibraryScript& again = Healthy();
    again.single[2] = {0x100, 0x100, 0, 0, 0};
    const cli::Output document = cli::Run({"--json"}, recorded.Platform());
    EXPECT_EQ(json({"QUILM6283_Send (din): Byte0 is 256, not a byte", "QUILM6283_Send (din): Byte1 is 256, not a byte"}),
              json::parse(document.out).at("warnings"));
    Healthy();
    EXPECT_FALSE(json::parse(cli::Run({"--json"}, recorded.Platform()).out).contains("warnings"));
}

// A soak of 1000 runs against the scripted library: GetConfig takes the
// run's number of microseconds, Version 7 us; CNT0 refused every 7th run,
// Done nonzero every 3rd; AIN0 0.1 each run, whose plain sum over 1000 runs
// is 99.9999999999986 (a mean below 0.1). The summary, in JSON and text,
// holds what the script did.
TEST(RepeatSummary, ThousandRunsAsTheLibraryWasScripted) {
    LibraryScript& script = Healthy();
    script.single[0] = ReplyOf(1, 0, 0, 1);  // 0.1
    script.callMicroseconds[static_cast<int>(Operation::Version)] = 7;
    script.eachRun = [](LibraryScript& each, int run) {
        each.callMicroseconds[static_cast<int>(Operation::GetConfig)] = static_cast<uint32_t>(run);
        each.sendResult[1] = run % 7 == 0 ? 5 : 0;
        each.doneResult = run % 3 == 0 ? 4 : 0;
    };
    Recorded recorded;
    const cli::Output output = cli::Run({"--repeat", "1000", "--json"}, recorded.Platform());
    EXPECT_EQ(1, output.exitCode);  // the failures; Done's results change nothing
    ASSERT_EQ(1001u, recorded.written.size());
    const json summary = json::parse(recorded.written.back()).at("summary");
    EXPECT_EQ(json({{"min", 0.1}, {"max", 0.1}, {"mean", 0.1}}), summary.at("ain0"));

    const json calls = summary.at("calls");
    EXPECT_EQ(json({{"count", 1000}, {"min_us", 7.0}, {"mean_us", 7.0}, {"max_us", 7.0}, {"p99_us", 7.0}}),
              calls.at("QUILM6283_Version"));
    json getConfig = calls.at("QUILM6283_GetConfig");
    // The 99th percentile of 1, 2, ..., 1000 is 990; the histogram's
    // buckets put it within 2 % above.
    const double p99 = getConfig.at("p99_us").get<double>();
    EXPECT_LE(990.0, p99);
    EXPECT_GE(990.0 * 1.02, p99);
    getConfig.erase("p99_us");
    EXPECT_EQ(json({{"count", 1000}, {"min_us", 1.0}, {"mean_us", 500.5}, {"max_us", 1000.0}}), getConfig);
    EXPECT_EQ(json(1000 * 4 - 142 * 2), calls.at("QUILM6283_Send").at("count"));

    std::vector<uint64_t> sevenths, thirds;
    for (uint64_t run = 7; sevenths.size() < 20; run += 7) sevenths.push_back(run);
    for (uint64_t run = 3; thirds.size() < 20; run += 3) thirds.push_back(run);
    EXPECT_EQ(json::array({{{"operation", "QUILM6283_Send"}, {"request", "cnt0"}, {"request_status", false},
                            {"code", 5}, {"runs", 142}, {"run_numbers", sevenths}, {"run_numbers_more", 122}}}),
              summary.at("failures"));
    EXPECT_EQ(json({{"runs", 333}, {"run_numbers", thirds}, {"run_numbers_more", 313}}), summary.at("done_nonzero"));
    EXPECT_EQ(json(0.858), summary.at("pass_rate"));

    const std::vector<std::string> err = Lines(output.err);
    const auto has = [&err](const std::string& line) {
        return std::find(err.begin(), err.end(), kPrefix + line) != err.end();
    };
    EXPECT_TRUE(has("1000 runs: 858 passed, 142 failed, 0 ended by an exception, 0 timed out")) << output.err;
    EXPECT_TRUE(has("  pass rate: 85.80 %")) << output.err;
    EXPECT_TRUE(has("  failed: QUILM6283_Send (cnt0) code 5: 142 runs (7, 14, 21, 28, 35, 42, 49, 56, 63, 70, 77, "
                    "84, 91, 98, 105, 112, 119, 126, 133, 140 and 122 more)"))
        << output.err;
    EXPECT_TRUE(has("  QUILM6283_Done returned nonzero: 333 runs (3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 33, 36, 39, "
                    "42, 45, 48, 51, 54, 57, 60 and 313 more)"))
        << output.err;
    EXPECT_TRUE(has("  ain0: min 0.100000, max 0.100000, mean 0.100000")) << output.err;
    EXPECT_TRUE(has("  QUILM6283_Version: 1000 calls, min 7.0 us, mean 7.0 us, max 7.0 us, p99 7.0 us")) << output.err;
    char getConfigLine[160];
    std::snprintf(getConfigLine, sizeof getConfigLine,
                  "  QUILM6283_GetConfig: 1000 calls, min 1.0 us, mean 500.5 us, max 1000.0 us, p99 %.1f us", p99);
    EXPECT_TRUE(has(getConfigLine)) << output.err;
}

// Done's nonzero result, counted with the runs' numbers; one run is "1 run".
TEST(RepeatSummary, CountsTheRunsWhoseDoneReturnedNonzero) {
    Healthy().eachRun = [](LibraryScript& each, int run) { each.doneResult = run == 2 ? 9 : 0; };
    Recorded recorded;
    const cli::Output output = cli::Run({"--repeat", "3", "--json"}, recorded.Platform());
    EXPECT_EQ(0, output.exitCode);
    EXPECT_EQ(json({{"runs", 1}, {"run_numbers", {2}}, {"run_numbers_more", 0}}),
              json::parse(recorded.written.back()).at("summary").at("done_nonzero"));
    const std::vector<std::string> err = Lines(output.err);
    EXPECT_NE(err.end(), std::find(err.begin(), err.end(), kPrefix + std::string("  QUILM6283_Done returned nonzero: 1 run (2)")))
        << output.err;
    Healthy();
    const cli::Output clean = cli::Run({"--repeat", "2", "--json"}, recorded.Platform());
    EXPECT_EQ(std::string::npos, clean.err.find("QUILM6283_Done returned")) << clean.err;
    EXPECT_EQ(json({{"runs", 0}, {"run_numbers", json::array()}, {"run_numbers_more", 0}}),
              json::parse(recorded.written.back()).at("summary").at("done_nonzero"));
}

}  // namespace
