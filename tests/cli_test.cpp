// The console program's logic against the scripted library double: the text
// and JSON output and the exit code for every way a run can end, and the
// command line.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "cli/utf8_text.h"
#include "probe/decode.h"
#include "probe/fpu.h"
#include "tests/library_double.h"
#include "probe/fields.h"
#include "qprobe_version.h"
#include "tests/latin1.h"
#include "tests/row_name.h"
#include "tests/window_design.h"

using probe::DecodeDecimal;
using probe::FieldAt;
using probe::FieldJsonName;
using probe::ProbeField;
using probe::LoadProgramFpuState;
using probe::kProbeValueCount;

using tests::Caption;
using tests::kFieldCount;

using nlohmann::json;

namespace {

// Fixes the two things that would otherwise depend on the machine, the decimal separator and the
// conversion from the ANSI code page, so that the expected texts hold on any host. The separator
// is captured by copy, because the lambda outlives this call's parameter. Members not named here,
// such as writeOut, keep their defaults.
cli::Platform TestPlatform(char localeSeparator = '.') {
    return {[localeSeparator] { return localeSeparator; }, Latin1ToUtf8};
}

// The healthy module's texts, in field order.
const char* const kFullTexts[] = {"1.05", "ABCDEFGHv.0102", "12.345000", "305419896", "0000A5F0h", "FFFFFFFFh"};
// ExpectedLines and ExpectedTextsAndValues index this array by field number. A value field added
// without its text would make them read past the end; here it stops the build instead.
static_assert(std::size(kFullTexts) == kProbeValueCount, "a text for every value field");

// A module that answers everything; the text for code 0 is not ASCII.
LibraryScript& HealthyModule() {
    // A reference to the double's own script, not a copy: what a test writes through it after this
    // call is what the next run meets. The reset comes first, so changes made by an earlier test
    // or run do not carry over.
    LibraryScript& script = ResetToHealthyModule();
    // One Latin-1 byte that must come out as the two bytes C3 A8. A run that skipped the
    // platform's conversion would show up in each expected status line for code 0.
    script.texts[0] = "OK \xE8";                         // Latin-1 e with grave
    script.texts[2] = "Modul neodpovida";
    return script;
}

// The raw values of the healthy module, as --json gives them.
json FullValues() {
    // The same values as kFullTexts before formatting: 65 to 72 are "ABCDEFGH", 48, 49, 48, 50 are
    // "0102", 0xA5F0 is "0000A5F0h" and 4294967295 is "FFFFFFFFh". A braced list becomes a JSON
    // object when each element is a pair that starts with a string; the lists under identity start
    // with numbers and so stay arrays.
    return {{"library_version", 105},
            {"identity", {{65, 66, 67, 68}, {69, 70, 71, 72}, {48, 49, 48, 50}}},
            {"ain0", 12.345},
            {"cnt0", 305419896u},
            {"din", 0xA5F0u},
            {"dout", 4294967295u}};
}
// Same order as kFullTexts, since one field number picks from both. The names are spelled out here
// rather than taken from the probe, so a renamed key in the JSON output makes the tests fail.
const char* const kValueNames[6] = {"library_version", "identity", "ain0", "cnt0", "din", "dout"};

// The text output of a run that reached the first `reached` values: the
// caption lines, then the status line unless it is null.
std::string ExpectedLines(int reached, const char* statusLine) {
    // With reached = 2 the version and identity lines carry their texts, the other four captions
    // are followed by "-", and the status line comes last.
    std::string lines;
    // The comparison with `reached` also guards the index: kFullTexts is read for reached fields
    // alone.
    for (int field = 0; field < kFieldCount; ++field)
        lines += std::string(Caption(field)) + ": " + (field < reached ? kFullTexts[field] : "-") + "\n";
    // A status line that was not written leaves no line at all here, not an empty one. The JSON
    // output differs: there the key stays, with an empty string.
    if (statusLine) lines += std::string(statusLine) + "\n";
    return lines;
}

// `texts` and `values` of the JSON output of such a run: every key, always.
json ExpectedTextsAndValues(int reached, const char* statusLine) {
    // The keys come from FieldJsonName, the probe's own function, so this part checks the texts
    // under whatever names the program uses. The keys of `values` are literals.
    json texts = json::object();
    for (int field = 0; field < kProbeValueCount; ++field)
        texts[FieldJsonName(FieldAt(field))] = field < reached ? kFullTexts[field] : "-";
    // The status line is a text without a raw value, so it is set apart from the loop and has no
    // counterpart in `values`.
    texts[FieldJsonName(ProbeField::StatusLine)] = statusLine ? statusLine : "";
    json values = json::object();
    const json full = FullValues();
    // A value that was not reached is null, while its text is "-". A script can so tell a missing
    // number from a zero.
    for (int field = 0; field < kProbeValueCount; ++field)
        values[kValueNames[field]] = field < reached ? full.at(kValueNames[field]) : json();
    return {{"texts", texts}, {"values", values}};
}

// A run of the probe and how it ends, built by name: Row(name, inject),
// then Reaching(fields, status line), Exiting(code), and where it applies
// FailingIn(operation, code), AtRequest(request, its own status or not) and
// Raising(message, operation, exception code).
struct RunCase {
    // Doubles as the test's name in gtest, so it has to be unique in the table and made of
    // letters, digits and underscores.
    const char* name = nullptr;
    // A plain function pointer, which a lambda without captures converts to. It must be set,
    // because CliRun calls it without a check; a healthy run passes an empty lambda.
    void (*inject)(LibraryScript&) = nullptr;
    int reached = 0;                    // value fields that hold their result
    const char* statusLine = nullptr;   // null: never written
    int exitCode = 0;
    const char* operation = nullptr;    // the failed step; null for none
    // The request that `failure` names, or null where the failed call has none to name, as with
    // Init or SetConfig.
    const char* request = nullptr;
    // Tells two kinds of failure apart. True: the call returned normally but the reply's own
    // status was bad (sendStatus, identity[2].Status). False: the call itself returned an error
    // code (sendResult).
    bool requestStatus = false;
    // The number that the status line shows as well, for example 3 in "Chyba QUILM6283_Version: 3
    // - text 3".
    uint32_t code = 0;
    const char* exception = nullptr;    // the library's exception message in UTF-8, or null
    const char* exceptionIn = nullptr;  // the operation it ended
    const char* exceptionRequest = nullptr;  // the request that call carried, or null
    uint32_t exceptionCode = 0;

    // Like the other steps of the chain, this changes a copy and returns it by value. Each step
    // sets members of its own, so their order in a row makes no difference, and a step left out
    // keeps the defaults.
    RunCase Reaching(int fields, const char* line) const {
        RunCase c = *this;
        c.reached = fields;
        c.statusLine = line;
        return c;
    }
    // The rows use 0 for a good run, 1 for a failure the library reported and 3 for an exception.
    // If a failure is followed by an exception, 3 wins, as in ExceptionWhileReadingTheErrorText.
    RunCase Exiting(int exit) const {
        RunCase c = *this;
        c.exitCode = exit;
        return c;
    }
    // Setting the operation is what makes JsonOutput expect a `failure` object. A row without this
    // step expects the key to be absent.
    RunCase FailingIn(const char* failed, uint32_t failure) const {
        RunCase c = *this;
        c.operation = failed;
        c.code = failure;
        return c;
    }
    // Completes FailingIn and has no effect without it, since both members are looked at only when
    // an operation is set.
    RunCase AtRequest(const char* requestName, bool ownStatus) const {
        RunCase c = *this;
        c.request = requestName;
        c.requestStatus = ownStatus;
        return c;
    }
    // Keeps the exception's operation and request apart from those of the failure, because one run
    // can have both: a failed DIN send (request "din") followed by an exception in
    // QUILM6283_Error, which carries no request.
    RunCase Raising(const char* message, const char* in, uint32_t raised, const char* sentRequest = nullptr) const {
        RunCase c = *this;
        c.exception = message;
        c.exceptionIn = in;
        c.exceptionRequest = sentRequest;
        c.exceptionCode = raised;
        return c;
    }
};

// Starts a row that has reached nothing, exits with 0 and has neither failure nor exception. The
// chained steps then state what differs.
RunCase Row(const char* name, void (*inject)(LibraryScript&)) {
    RunCase c;
    c.name = name;
    c.inject = inject;
    return c;
}

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of RunCase.
// Without it a failing row would be printed as a dump of its bytes.
void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }


// An exception code raised inside the library, and the gate's message for it.
const uint32_t kRaised = 0xE0001234;
// Holds the hexadecimal digits of kRaised, so the two constants have to change together.
const char kFault[] = "External exception E0001234";

// Applies to the operation as a whole. With Operation::Send the very first send raises, so the run
// stops at AIN0 with two values reached, unless raiseInSend picks another send.
void Raise(LibraryScript& script, Operation operation) {
    script.misbehaviour[static_cast<int>(operation)].raiseCode = kRaised;
}

// Raised by the run's `send`-th QUILM6283_Send (0: AIN0 ... 3: DOUT) alone.
void RaiseInSend(LibraryScript& script, int send) {
    // Picks the send, while Raise still supplies the code. The sends before it answer normally, so
    // the run reaches 2 + send values: send 1 (CNT0) leaves version, identity and AIN0, three in
    // all.
    script.raiseInSend = send;
    Raise(script, Operation::Send);
}

// Wine's stub for a missing export, for a DLL whose name is not ASCII: its
// message comes out converted from the ANSI code page (Latin-1 here).
const uint32_t kWineStub = 0x80000100;
// The name in UTF-8, C3 A8 for the single byte E8 that LackDone puts into the script. The full
// stop after the escape is no hexadecimal digit, so the escape ends where it should.
const char kMissingDone[] = "Quilm\xC3\xA8.dll lacks the operation QUILM6283_Done";

// Gives the raised code its two strings as well, the DLL's name and the export's name. The
// expected message is put together from both, so a lost or swapped one shows.
void LackDone(LibraryScript& script) {
    Misbehaviour& done = script.misbehaviour[static_cast<int>(Operation::Done)];
    done.raiseCode = kWineStub;
    done.missingExport[0] = "Quilm\xE8.dll";
    done.missingExport[1] = "QUILM6283_Done";
}

// Rows follow the order of the run: version, link setup, identity, the four sends, error text,
// Done. A bad return code is worded "Chyba <call>: <code> - <text>", a bad reply status "Status
// komunikace: <code> - <text>". For a failed Send1 the status line says QUILM6283_Send, whereas
// the JSON failure says QUILM6283_Send1. The largest code, 4294967295, checks that codes are
// printed unsigned.
const RunCase kRunCases[] = {
    Row("Success", [](LibraryScript&) {}).Reaching(6, "Status komunikace: 0 - OK \xC3\xA8").Exiting(0),
    Row("VersionFails", [](LibraryScript& s) { s.versionResult = 3; })
        .Reaching(0, "Chyba QUILM6283_Version: 3 - text 3").Exiting(1)
        .FailingIn("QUILM6283_Version", 3),
    Row("InitFailsWithTheLargestCode", [](LibraryScript& s) { s.initResult = 4294967295u; })
        .Reaching(1, "Chyba QUILM6283_Init: 4294967295 - text 4294967295").Exiting(1)
        .FailingIn("QUILM6283_Init", 4294967295u),
    Row("SetConfigFails", [](LibraryScript& s) { s.setConfigResult = 5; })
        .Reaching(1, "Chyba QUILM6283_SetConfig: 5 - text 5").Exiting(1)
        .FailingIn("QUILM6283_SetConfig", 5),
    Row("GetConfigFails", [](LibraryScript& s) { s.getConfigResult = 6; })
        .Reaching(1, "Chyba QUILM6283_GetConfig: 6 - text 6").Exiting(1)
        .FailingIn("QUILM6283_GetConfig", 6),
    Row("Send1Fails", [](LibraryScript& s) { s.send1Result = 7; })
        .Reaching(1, "Chyba QUILM6283_Send: 7 - text 7").Exiting(1)
        .FailingIn("QUILM6283_Send1", 7),
    Row("Identity2Status", [](LibraryScript& s) { s.identity[2].Status = 2; })
        .Reaching(1, "Status komunikace: 2 - Modul neodpovida").Exiting(1)
        .FailingIn("QUILM6283_Send1", 2).AtRequest("identity2", true),
    Row("Ain0SendFails", [](LibraryScript& s) { s.sendResult[0] = 8; })
        .Reaching(2, "Chyba QUILM6283_Send: 8 - text 8").Exiting(1)
        .FailingIn("QUILM6283_Send", 8).AtRequest("ain0", false),
    Row("Cnt0Status", [](LibraryScript& s) { s.sendStatus[1] = 2; })
        .Reaching(3, "Status komunikace: 2 - Modul neodpovida").Exiting(1)
        .FailingIn("QUILM6283_Send", 2).AtRequest("cnt0", true),
    Row("DinSendFails", [](LibraryScript& s) { s.sendResult[2] = 9; })
        .Reaching(4, "Chyba QUILM6283_Send: 9 - text 9").Exiting(1)
        .FailingIn("QUILM6283_Send", 9).AtRequest("din", false),
    Row("DoutStatusWithTheLargestCode", [](LibraryScript& s) { s.sendStatus[3] = 4294967295u; })
        .Reaching(5, "Status komunikace: 4294967295 - text 4294967295").Exiting(1)
        .FailingIn("QUILM6283_Send", 4294967295u).AtRequest("dout", true),
    Row("ExceptionInVersion", [](LibraryScript& s) { Raise(s, Operation::Version); })
        .Reaching(0, nullptr).Exiting(3)
        .Raising(kFault, "QUILM6283_Version", kRaised),
    // An exception in a Send is named with its request, as a timeout is.
    Row("ExceptionInTheAin0Send", [](LibraryScript& s) { Raise(s, Operation::Send); })
        .Reaching(2, nullptr).Exiting(3)
        .Raising(kFault, "QUILM6283_Send", kRaised, "ain0"),
    Row("ExceptionInTheCnt0Send", [](LibraryScript& s) { RaiseInSend(s, 1); })
        .Reaching(3, nullptr).Exiting(3)
        .Raising(kFault, "QUILM6283_Send", kRaised, "cnt0"),
    Row("ExceptionInTheDinSend", [](LibraryScript& s) { RaiseInSend(s, 2); })
        .Reaching(4, nullptr).Exiting(3)
        .Raising(kFault, "QUILM6283_Send", kRaised, "din"),
    Row("ExceptionInTheDoutSend", [](LibraryScript& s) { RaiseInSend(s, 3); })
        .Reaching(5, nullptr).Exiting(3)
        .Raising(kFault, "QUILM6283_Send", kRaised, "dout"),
    // Send1 carries no request the probe names, as for its timeout.
    Row("ExceptionInSend1", [](LibraryScript& s) { Raise(s, Operation::Send1); })
        .Reaching(1, nullptr).Exiting(3)
        .Raising(kFault, "QUILM6283_Send1", kRaised),
    // The failure's status line is never written; the failure has no text.
    Row("ExceptionWhileReadingTheErrorText",
        [](LibraryScript& s) { s.sendResult[2] = 9; Raise(s, Operation::Error); })
        .Reaching(4, nullptr).Exiting(3)
        .FailingIn("QUILM6283_Send", 9).AtRequest("din", false)
        .Raising(kFault, "QUILM6283_Error", kRaised),
    Row("ExceptionWhileReadingTheFinalStatusText", [](LibraryScript& s) { Raise(s, Operation::Error); })
        .Reaching(6, nullptr).Exiting(3)
        .Raising(kFault, "QUILM6283_Error", kRaised),
    // After the final status line, as the window shows it.
    Row("MissingDoneOfADllNamedInAnsi", LackDone)
        .Reaching(6, "Status komunikace: 0 - OK \xC3\xA8").Exiting(3)
        .Raising(kMissingDone, "QUILM6283_Done", kWineStub),
};

// "Quilm6283ProbeCli: <operation> (<request>): <message>" after an exception.
std::string ExpectedErr(const RunCase& c) {
    // A failure the library reports by a code is told in the status line and the exit code; stderr
    // stays empty for it.
    if (!c.exception) return "";
    // For the CNT0 row this gives "Quilm6283ProbeCli: QUILM6283_Send (cnt0): External exception
    // E0001234". The parentheses are left out where the call carried no request, as for Send1.
    return "Quilm6283ProbeCli: " + std::string(c.exceptionIn) +
           (c.exceptionRequest ? std::string(" (") + c.exceptionRequest + ")" : "") + ": " + c.exception + "\n";
}

// Runs each row of kRunCases twice, once per output form, so that text and JSON are held to one
// description of how the run ends.
class CliRun : public ::testing::TestWithParam<RunCase> {
protected:
    // Resets the double before the row's change is applied. In the other order the reset would
    // wipe out the injected fault and each row would end in success.
    cli::Output RunWith(const std::vector<std::string>& arguments) {
        GetParam().inject(HealthyModule());
        return cli::Run(arguments, TestPlatform());
    }
};

// Compares the whole of stdout and stderr, not a part of them, so a surplus line or a message on
// the wrong stream fails the row.
TEST_P(CliRun, TextOutput) {
    const RunCase& c = GetParam();
    const cli::Output output = RunWith({});

    EXPECT_EQ(ExpectedLines(c.reached, c.statusLine), output.out);
    EXPECT_EQ(ExpectedErr(c), output.err);
    EXPECT_EQ(c.exitCode, output.exitCode);
}

// Expects the same exit code and the same stderr as the text form: --json changes what stdout
// holds and nothing else.
TEST_P(CliRun, JsonOutput) {
    const RunCase& c = GetParam();
    const cli::Output output = RunWith({"--json"});
    EXPECT_EQ(c.exitCode, output.exitCode);
    EXPECT_EQ(ExpectedErr(c), output.err);

    // The whole document: `failure` and `exception` are there exactly when
    // they apply.
    json expected = ExpectedTextsAndValues(c.reached, c.statusLine);
    // The base document has just `texts` and `values`. Adding `failure` under this condition means
    // that a run which writes the key without a failure is caught by the comparison below.
    if (c.operation) {
        // The failure's text is cut out of the status line: in "Chyba QUILM6283_Init: 4294967295 -
        // text 4294967295" the first " - " is found and the three characters are skipped, leaving
        // "text 4294967295". A row with a failure and a status line must therefore contain " - ".
        // Without a status line both texts are null.
        const std::string line = c.statusLine ? c.statusLine : "";
        // These texts are short, so text and whole_text are equal and text_truncated is false in
        // each row.
        expected["failure"] = {{"operation", c.operation},
                               {"request", c.request ? json(c.request) : json()},
                               {"request_status", c.requestStatus},
                               {"code", c.code},
                               {"text", c.statusLine ? json(line.substr(line.find(" - ") + 3)) : json()},
                               {"whole_text", c.statusLine ? json(line.substr(line.find(" - ") + 3)) : json()},
                               {"text_truncated", false}};
    }
    // Independent of the failure above: a run that fails and then meets an exception while
    // fetching the error text has both objects.
    if (c.exception)
        expected["exception"] = {{"operation", c.exceptionIn},
                                 {"request", c.exceptionRequest ? json(c.exceptionRequest) : json()},
                                 {"message", c.exception},
                                 {"code", c.exceptionCode},
                                 {"thread", "probe"}};
    // Parsed documents are compared, so spacing and the order of keys do not matter, but a missing
    // or additional key does.
    EXPECT_EQ(expected, json::parse(output.out));
}

// gtest builds the test names from the row names, for example
// EveryEnd/CliRun.TextOutput/Cnt0Status, so that a single row can be selected with a filter.
INSTANTIATE_TEST_SUITE_P(EveryEnd, CliRun, ::testing::ValuesIn(kRunCases),
                         [](const ::testing::TestParamInfo<RunCase>& row) { return row.param.name; });

// A library call that does not return, with --timeout: the watchdog ends the
// run while the call still waits, with the texts written until then.
struct HangCase {
    const char* name;
    Operation operation;  // the call that hangs: this operation's
    int occurrence;       // occurrence-th call, from 0
    // May be null here, unlike in RunCase; most rows need no change besides the hang.
    void (*inject)(LibraryScript&);
    // Value fields that were filled before the call that hangs; the output of a timed-out run
    // still shows them.
    int reached;
    const char* statusLine;  // null: never written
    const char* stderrCall;  // the call as stderr names it
    // Null for calls that carry no named request. It must agree with the part of stderrCall in
    // parentheses, since the JSON test takes the request from here and the text test takes it from
    // there.
    const char* request;     // the timeout's request, or null
    bool failed;             // a failure was reported before (DIN's status 2)
};

void PrintTo(const HangCase& c, std::ostream* out) { *out << c.name; }

// A bad status in the third reply makes the run ask QUILM6283_Error for a text early, after four
// values. That brings the Error call into the failure path instead of the final status.
void DinStatus(LibraryScript& s) { s.sendStatus[2] = 2; }

// Both Error rows hang the first Error call; DinStatus decides which one that is. With it the call
// serves the failure after four values, without it the final status after six. In the Done row the
// status line is already written when the call hangs, so it appears in the output.
const HangCase kHangCases[] = {
    {"Version", Operation::Version, 0, nullptr, 0, nullptr, "QUILM6283_Version", nullptr, false},
    {"Init", Operation::Init, 0, nullptr, 1, nullptr, "QUILM6283_Init", nullptr, false},
    {"GetConfig", Operation::GetConfig, 0, nullptr, 1, nullptr, "QUILM6283_GetConfig", nullptr, false},
    {"Send1", Operation::Send1, 0, nullptr, 1, nullptr, "QUILM6283_Send1", nullptr, false},
    {"Ain0Send", Operation::Send, 0, nullptr, 2, nullptr, "QUILM6283_Send (ain0)", "ain0", false},
    {"Cnt0Send", Operation::Send, 1, nullptr, 3, nullptr, "QUILM6283_Send (cnt0)", "cnt0", false},
    {"DoutSend", Operation::Send, 3, nullptr, 5, nullptr, "QUILM6283_Send (dout)", "dout", false},
    {"ErrorForAFailure", Operation::Error, 0, DinStatus, 4, nullptr, "QUILM6283_Error", nullptr, true},
    {"ErrorForTheFinalStatus", Operation::Error, 0, nullptr, 6, nullptr, "QUILM6283_Error", nullptr, false},
    {"Done", Operation::Done, 0, nullptr, 6, "Status komunikace: 0 - OK \xC3\xA8", "QUILM6283_Done", nullptr,
     false},
};

// How often the watchdog ended the call, and whether the call was still
// waiting then.
struct Ending {
    // A count rather than a flag, so that a watchdog ending the run twice is noticed.
    int endings = 0;
    // Distinguishes an ending that came during the call from one that came too late, after the
    // call had returned by itself.
    bool callWaited = false;
};

// The callback handed to Run stands in for ending the process. It notes the state and lets the
// call go, so the test can look at the output that a timed-out run leaves behind.
class CliHang : public ::testing::TestWithParam<HangCase> {
protected:
    // Runs with a hanging call; ending it lets the call return, so that Run
    // returns too, with the output of a run that timed out.
    cli::Output RunWith(const std::vector<std::string>& arguments) {
        // The script is reset, then changed by the row, then given its hang. The reset has to come
        // first, or it would undo the other two.
        const HangCase& c = GetParam();
        LibraryScript& script = HealthyModule();
        if (c.inject) c.inject(script);
        script.hang = LibraryScript::HangingCall{c.operation, c.occurrence};
        // The callback captures the fixture, which stays alive throughout since Run returns before
        // RunWith does. If the callback did not release the call, the run would have nothing to
        // wake it.
        const cli::Output output = cli::Run(arguments, TestPlatform(), [this] {
            ++ending_.endings;
            // Has to be read before ReleaseHungCall, after which the call no longer waits and the
            // answer would say nothing about the moment of the timeout.
            ending_.callWaited = CallIsHanging();
            ReleaseHungCall();
        });
        // Checked after Run has returned, along with the two notes of the callback. Together they
        // exclude a run that ended because the call came back for another reason than the
        // watchdog.
        EXPECT_FALSE(HangWasBounded()) << "the watchdog never ended the run";
        EXPECT_EQ(1, ending_.endings);
        EXPECT_TRUE(ending_.callWaited) << "the run was ended after the call had returned";
        return output;
    }

    // gtest makes a new fixture for each test, so the count starts at 0 for each row and the
    // expected 1 does not depend on earlier rows.
    Ending ending_;
};

// Gives the limit as a separate argument, while JsonOutput joins it with "=", so that both
// spellings go through a real timeout.
TEST_P(CliHang, TextOutput) {
    const HangCase& c = GetParam();
    const cli::Output output = RunWith({"--timeout", "0.2"});
    // A timeout has an exit code of its own, also in the row where DIN's status was already
    // reported as a failure.
    EXPECT_EQ(5, output.exitCode);
    EXPECT_EQ(ExpectedLines(c.reached, c.statusLine), output.out);
    // The limit is quoted in seconds the way it was meant, "0.2 s", not as 200 milliseconds.
    EXPECT_EQ("Quilm6283ProbeCli: " + std::string(c.stderrCall) + " did not return within 0.2 s\n", output.err);
}

// The JSON document of a run that timed out is still complete: the values reached so far, nulls
// for the others, and a `timeout` object.
TEST_P(CliHang, JsonOutput) {
    const HangCase& c = GetParam();
    const cli::Output output = RunWith({"--json", "--timeout=0.2"});
    EXPECT_EQ(5, output.exitCode);
    json expected = ExpectedTextsAndValues(c.reached, c.statusLine);
    // The failure is known but its text is not, because the call that would have supplied it is
    // the one that hangs. Both texts are therefore null, while operation, request and code are
    // filled in.
    if (c.failed) {
        expected["failure"] = {{"operation", "QUILM6283_Send"}, {"request", "din"}, {"request_status", true},
                               {"code", 2}, {"text", nullptr}, {"whole_text", nullptr}, {"text_truncated", false}};
    }
    // Cuts the name at the blank: "QUILM6283_Send (ain0)" gives "QUILM6283_Send". A name without a
    // blank makes find return npos, and substr then takes the whole string.
    const std::string call = c.stderrCall;
    expected["timeout"] = {{"operation", call.substr(0, call.find(' '))},
                           {"request", c.request ? json(c.request) : json()},
                           {"seconds", 0.2}};
    EXPECT_EQ(expected, json::parse(output.out));
}

INSTANTIATE_TEST_SUITE_P(EveryCall, CliHang, ::testing::ValuesIn(kHangCases), RowName());

// The limit is for each call: calls that each return in time do not end
// the run, however long they take together; nor does a run without a limit.
TEST(CliTimeout, BoundsEachCallNotTheRun) {
    // The same slow module runs once with a limit and once without. The outputs must be alike, and
    // the callback must stay uncalled in both.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--timeout", "0.5"}, std::vector<std::string>{}}) {
        // Each call takes 60 ms and so stays well within 0.5 s, but the eleven together exceed it.
        // A watchdog that timed the whole run would end this one.
        HealthyModule().delayMs = 60;  // 11 calls: 660 ms
        int endings = 0;
        const cli::Output output =
            cli::Run(arguments, TestPlatform(), [&endings] { ++endings; });
        EXPECT_EQ(0, endings);
        EXPECT_EQ(0, output.exitCode);
        EXPECT_EQ(ExpectedLines(6, "Status komunikace: 0 - OK \xC3\xA8"), output.out);
        // Version, Init, SetConfig, GetConfig and Send1, then four Sends, Error and Done. The
        // count holds in the second pass too because HealthyModule starts the recording afresh.
        EXPECT_EQ(11u, RecordedCalls().size());
    }
}

// Whole seconds are a whole number in the JSON.
TEST(CliTimeout, WholeSecondsInTheJson) {
    // Hanging the second call is enough here: the test is about how the limit is written, not
    // about where the run stops.
    LibraryScript& script = HealthyModule();
    script.hang = LibraryScript::HangingCall{Operation::Init, 0};
    const cli::Output output =
        cli::Run({"--json", "--timeout", "1"}, TestPlatform(), [] { ReleaseHungCall(); });
    const json timeout = json::parse(output.out).at("timeout");
    EXPECT_EQ(json({{"operation", "QUILM6283_Init"}, {"request", nullptr}, {"seconds", 1}}), timeout);
    // Needed besides the comparison above, because nlohmann::json treats the integer 1 and the
    // floating-point 1.0 as equal.
    EXPECT_TRUE(timeout.at("seconds").is_number_integer()) << timeout;
    EXPECT_EQ("Quilm6283ProbeCli: QUILM6283_Init did not return within 1 s\n", output.err);
}

// One command line and what is read from it. For a usage error the start of the message is
// compared; for the other actions `json` and the separator are.
struct ArgumentCase {
    const char* name;
    std::vector<std::string> arguments;
    cli::Options::Action action;
    bool json;
    // NUL can serve as "none given" because control characters are refused as separators anyway.
    char separator;          // 0: none given
    const char* errorStart;  // the usage error's message starts so
};

void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.name; }

using Action = cli::Options::Action;

// Arguments are read from the left and the first thing that settles the matter wins: "--help
// --bogus" is help, "--bogus --help" an error, "--json --json --help" an error about the repeat.
// Most refused rows give just the start of the message; the longer ones fix how the refused value
// is quoted. Note that "5." is refused as a timeout although ".5" is accepted.
const ArgumentCase kArgumentCases[] = {
    {"None", {}, Action::Probe, false, 0, ""},
    {"Json", {"--json"}, Action::Probe, true, 0, ""},
    {"SeparatorAsNextArgument", {"--decimal-separator", ","}, Action::Probe, false, ',', ""},
    {"SeparatorAfterEquals", {"--json", "--decimal-separator=;"}, Action::Probe, true, ';', ""},
    {"SeparatorTilde", {"--decimal-separator", "~"}, Action::Probe, false, '~', ""},
    {"SeparatorSpace", {"--decimal-separator= "}, Action::Probe, false, ' ', ""},
    {"TimeoutAsNextArgument", {"--timeout", "5"}, Action::Probe, false, 0, ""},
    {"TimeoutAfterEquals", {"--timeout=0.5", "--json"}, Action::Probe, true, 0, ""},
    {"HelpEndsTheReading", {"--help", "--bogus"}, Action::Help, false, 0, ""},
    {"Version", {"--json", "--version"}, Action::Version, true, 0, ""},
    {"UnknownOption", {"--bogus", "--help"}, Action::UsageError, false, 0, "unknown argument '--bogus'"},
    {"ShortOption", {"-j"}, Action::UsageError, false, 0, "unknown argument '-j'"},
    {"Operand", {"COM1"}, Action::UsageError, false, 0, "unknown argument 'COM1'"},
    {"SeparatorMissing", {"--decimal-separator"}, Action::UsageError, false, 0, "--decimal-separator needs"},
    {"SeparatorEmpty", {"--decimal-separator="}, Action::UsageError, false, 0, "--decimal-separator needs one"},
    {"SeparatorTooLong", {"--decimal-separator", ",,"}, Action::UsageError, false, 0, "--decimal-separator needs one"},
    {"SeparatorNotAscii", {"--decimal-separator", "\xC2\xB7"}, Action::UsageError, false, 0,
     "--decimal-separator needs one"},
    {"SeparatorControlCharacter", {"--decimal-separator", "\t"}, Action::UsageError, false, 0,
     "--decimal-separator needs one"},
    {"SeparatorDelete", {"--decimal-separator", "\x7F"}, Action::UsageError, false, 0,
     "--decimal-separator needs one"},
    // Characters that a number holds: "1502" would be 15.02 with "0".
    {"SeparatorDigit", {"--decimal-separator", "5"}, Action::UsageError, false, 0,
     "--decimal-separator needs one printable ASCII character other than a digit, '+', '-', 'E' and "
     "'e', not '5'"},
    {"SeparatorZeroAfterEquals", {"--decimal-separator=0"}, Action::UsageError, false, 0,
     "--decimal-separator needs one"},
    {"SeparatorPlus", {"--decimal-separator", "+"}, Action::UsageError, false, 0, "--decimal-separator needs one"},
    {"SeparatorMinus", {"--decimal-separator", "-"}, Action::UsageError, false, 0, "--decimal-separator needs one"},
    {"SeparatorCapitalE", {"--decimal-separator", "E"}, Action::UsageError, false, 0,
     "--decimal-separator needs one"},
    {"SeparatorSmallE", {"--decimal-separator", "e"}, Action::UsageError, false, 0, "--decimal-separator needs one"},
    {"SeparatorLooksLikeAnOption", {"--decimal-separator", "--json"}, Action::UsageError, false, 0,
     "--decimal-separator needs one printable ASCII character other than a digit, '+', '-', 'E' and "
     "'e', not '--json'"},
    {"SeparatorGivenTwice", {"--decimal-separator", ",", "--decimal-separator", "."}, Action::UsageError, false, 0,
     "--decimal-separator is given more than once"},
    {"SeparatorGivenTwiceAlike", {"--decimal-separator=,", "--decimal-separator", ","}, Action::UsageError, false,
     0, "--decimal-separator is given more than once"},
    {"JsonGivenTwice", {"--json", "--json"}, Action::UsageError, false, 0, "--json is given more than once"},
    {"TimeoutGivenTwice", {"--timeout", "5", "--timeout=5"}, Action::UsageError, false, 0,
     "--timeout is given more than once"},
    {"RepeatBeforeHelp", {"--json", "--json", "--help"}, Action::UsageError, false, 0,
     "--json is given more than once"},
    {"HelpEndsTheReadingBeforeARepeat", {"--help", "--help"}, Action::Help, false, 0, ""},
    {"JsonTakesNoValue", {"--json=yes"}, Action::UsageError, false, 0, "--json takes no value"},
    {"HelpTakesNoValue", {"--help="}, Action::UsageError, false, 0, "--help takes no value"},
    {"TimeoutMissing", {"--json", "--timeout"}, Action::UsageError, false, 0, "--timeout needs a number of seconds"},
    {"TimeoutNotANumber", {"--timeout", "soon"}, Action::UsageError, false, 0,
     "--timeout needs a positive number of seconds, at most 86400 with at most three decimals (5, 0.5), "
     "not 'soon'"},
    {"TimeoutZero", {"--timeout=0"}, Action::UsageError, false, 0, "--timeout needs a positive number"},
    {"TimeoutFourDecimals", {"--timeout", "1.0005"}, Action::UsageError, false, 0, "--timeout needs a positive number"},
    // Seconds whose milliseconds would wrap a 64-bit count.
    {"TimeoutWraps", {"--timeout", "18446744073709552"}, Action::UsageError, false, 0,
     "--timeout needs a positive number"},
    {"TimeoutPointFirst", {"--timeout", ".5"}, Action::Probe, false, 0, ""},
    {"TimeoutPointLast", {"--timeout", "5."}, Action::UsageError, false, 0, "--timeout needs a positive number"},
    {"UnknownOptionWithAValue", {"--bogus=1"}, Action::UsageError, false, 0, "unknown argument '--bogus=1'"},
    {"CheckLibraryPathAfterEquals", {"--check-library=C:\\x.dll", "--json"}, Action::CheckLibrary, true, 0, ""},
    {"CheckLibraryGivenTwice", {"--check-library", "--check-library"}, Action::UsageError, false, 0,
     "--check-library is given more than once"},
    {"CheckLibraryEmptyAfterEquals", {"--check-library="}, Action::UsageError, false, 0,
     "--check-library needs a path, not an empty argument"},
    // As a Windows user types them.
    {"ShortHelp", {"-h"}, Action::Help, false, 0, ""},
    {"SlashQuestionMark", {"/?", "--bogus"}, Action::Help, false, 0, ""},
    // --timeout bounds the check's load of the library; an option that
    // runs the probe means nothing to the check.
    {"CheckLibraryWithTimeout", {"--check-library", "--timeout", "5"}, Action::CheckLibrary, false, 0, ""},
    {"CheckLibraryWithSeparator", {"--check-library", "--json", "--decimal-separator", ","}, Action::UsageError,
     false, 0, "--decimal-separator has no meaning with --check-library"},
    // Options that mean something only with another.
    {"IntervalWithoutRepeat", {"--interval", "1"}, Action::UsageError, false, 0,
     "--interval has no meaning without --repeat"},
    {"TraceFormatWithoutTrace", {"--json", "--trace-format=jsonl"}, Action::UsageError, false, 0,
     "--trace-format has no meaning without --trace"},
    {"IntervalWithRepeatAfterIt", {"--interval", "1", "--repeat", "2"}, Action::Probe, false, 0, ""},
    {"TraceFormatWithTrace", {"--trace-format", "text", "--trace", "-"}, Action::Probe, false, 0, ""},

    {"CheckLibraryWithRepeat", {"--repeat=2", "--check-library=x.dll"}, Action::UsageError, false, 0,
     "--repeat has no meaning with --check-library"},
    {"Trace", {"--trace", "-", "--trace-format", "jsonl"}, Action::Probe, false, 0, ""},
    {"TraceEmpty", {"--trace="}, Action::UsageError, false, 0,
     "--trace needs a file, or '-' for stderr, not an empty argument"},
    {"TraceFormatUnknown", {"--trace-format", "csv"}, Action::UsageError, false, 0,
     "--trace-format needs 'text' or 'jsonl', not 'csv'"},
    {"RepeatUntilStopped", {"--repeat", "0", "--interval", "1.5"}, Action::Probe, false, 0, ""},
    {"RepeatNotANumber", {"--repeat", "-1"}, Action::UsageError, false, 0,
     "--repeat needs a whole number of runs (0: until stopped), not '-1'"},
    // 2^64 does not fit: refused, not wrapped to 0 (until stopped).
    {"RepeatWraps", {"--repeat", "18446744073709551616"}, Action::UsageError, false, 0, "--repeat needs a whole"},
    {"IntervalTooLong", {"--interval", "86400.001"}, Action::UsageError, false, 0,
     "--interval needs a number of seconds, 0 to 86400 with at most three decimals (1, 0.25), not '86400.001'"},
    {"IntervalFourDecimals", {"--interval", "0.0005"}, Action::UsageError, false, 0, "--interval needs a number"},
    // Quoted arguments keep the message on one line and out of the
    // terminal's control.
    {"ArgumentWithALineFeed", {"COM1\nCOM2"}, Action::UsageError, false, 0, "unknown argument 'COM1\\nCOM2'"},
    {"ArgumentWithAnEscapeSequence", {"\x1B[2J"}, Action::UsageError, false, 0, "unknown argument '\\x1B[2J'"},
    {"ValueWithATab", {"--timeout", "5\t"}, Action::UsageError, false, 0,
     "--timeout needs a positive number of seconds, at most 86400 with at most three decimals (5, 0.5), "
     "not '5\\t'"},
};

// Needs no setup, because ParseArguments is called directly and no run of the probe is started.
class CliArguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(CliArguments, AreReadLeftToRight) {
    const ArgumentCase& c = GetParam();
    const cli::Options options = cli::ParseArguments(c.arguments);
    EXPECT_EQ(c.action, options.action);
    // After a usage error the remaining options carry no promise, so the test stops at the
    // message.
    if (c.action == Action::UsageError) {
        // rfind with position 0 tries just the beginning of the string, so the result is 0 exactly
        // when the message starts with the expected text.
        EXPECT_EQ(0u, options.error.rfind(c.errorStart, 0)) << options.error;
        return;
    }
    EXPECT_EQ(c.json, options.json);
    EXPECT_EQ(c.separator != 0, options.separatorGiven);
    // When no separator was given, the value of decimalSeparator is left unchecked; separatorGiven
    // is what counts, and the locale's separator applies then.
    if (c.separator) {
        EXPECT_EQ(c.separator, options.decimalSeparator);
    }
}

// A word of --settings and --init-params.
TEST(CliWord, DecimalOrHexWithin32Bits) {
    // Decimal words run from -2147483648 to 4294967295. Those above INT32_MAX keep their 32 bits
    // and come out negative, so 4294967295 and 0xFFFFFFFF are both -1. Hexadecimal takes no sign.
    // Leading zeros do not count towards the size, hence "0x000000000001" is 1 while "0x100000000"
    // is refused.
    const struct {
        const char* text;
        std::optional<int32_t> word;
    } rows[] = {
        {"9600", 9600},
        {"0", 0},
        {"-1", -1},
        {"-2147483648", INT32_MIN},
        {"2147483647", INT32_MAX},
        {"4294967295", -1},
        {"0x10", 16},
        {"0XfF", 255},
        {"0xFFFFFFFF", -1},
        {"0x000000000001", 1},
        {"000000000000009600", 9600},
        {"4294967296", std::nullopt},
        {"-2147483649", std::nullopt},
        {"0x100000000", std::nullopt},
        {"0x", std::nullopt},
        {"-0x1", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"+5", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"1e3", std::nullopt},
        {"0x1G", std::nullopt},
    };
    // The quotes in the message make rows such as " 5", "5 " and the empty text recognisable when
    // they fail.
    for (const auto& row : rows) EXPECT_EQ(row.word, cli::ParseWord(row.text)) << "'" << row.text << "'";
}

TEST(CliWords, CommaSeparatedUpToTheMost) {
    // Decimal, negative and hexadecimal words may be mixed in one list, and a list as long as the
    // maximum is still accepted.
    EXPECT_EQ(std::optional<std::vector<int32_t>>(std::vector<int32_t>{1, -2, 0x30}), cli::ParseWords("1,-2,0x30", 3));
    EXPECT_EQ(std::optional<std::vector<int32_t>>(std::vector<int32_t>{7}), cli::ParseWords("7", 16));
    // One word too many refuses the whole list; it is not cut down to the first three.
    EXPECT_EQ(std::nullopt, cli::ParseWords("1,2,3,4", 3));
    // An empty word is refused in the middle, at the end and at the start, and an empty text is
    // not a list of no words.
    EXPECT_EQ(std::nullopt, cli::ParseWords("1,,3", 3));
    EXPECT_EQ(std::nullopt, cli::ParseWords("1,2,", 3));
    EXPECT_EQ(std::nullopt, cli::ParseWords(",1", 3));
    EXPECT_EQ(std::nullopt, cli::ParseWords("", 3));
}

// --settings, --init-params and --library as the options carry them;
// what they refuse.
TEST(CliArgumentValues, LinkSetupAndLibrary) {
    // Three values of each option, with one hexadecimal word in both lists, to show that the two
    // options share the notation of ParseWord.
    const cli::Options options = cli::ParseArguments(
        {"--settings", "19200,0x32,-1", "--init-params=1,2,0x3", "--library", "D:\\vendor\\Quilm6283.dll"});
    ASSERT_EQ(Action::Probe, options.action) << options.error;
    EXPECT_TRUE(options.settingsGiven);
    EXPECT_EQ(std::vector<int32_t>({19200, 0x32, -1}), std::vector<int32_t>(options.settings, options.settings + 3));
    EXPECT_TRUE(options.initParamsGiven);
    // The options hold all sixteen parameters even if fewer are given. "1,2,0x3" fills the first
    // three and the other thirteen must be 0.
    std::vector<int32_t> init(16, 0);
    init[0] = 1;
    init[1] = 2;
    init[2] = 3;
    EXPECT_EQ(init, std::vector<int32_t>(options.initParams, options.initParams + 16));
    EXPECT_EQ(std::optional<std::string>("D:\\vendor\\Quilm6283.dll"), options.libraryPath);

    // The defaults are tested together with settingsGiven, since a user who types the default
    // settings could not be told from one who gave none by the values alone.
    const cli::Options defaults = cli::ParseArguments({});
    EXPECT_FALSE(defaults.settingsGiven);
    EXPECT_EQ(std::vector<int32_t>({9600, 100, 2}), std::vector<int32_t>(defaults.settings, defaults.settings + 3));
    EXPECT_EQ(std::vector<int32_t>(16, 0), std::vector<int32_t>(defaults.initParams, defaults.initParams + 16));

    // The library may be named by --library instead of by --check-library's own value. Both end up
    // in libraryPath, which is why naming it twice is refused below, in either order.
    const cli::Options checked = cli::ParseArguments({"--library", "v.dll", "--check-library"});
    EXPECT_EQ(Action::CheckLibrary, checked.action) << checked.error;
    EXPECT_EQ(std::optional<std::string>("v.dll"), checked.libraryPath);

    // Wrong counts (two and four settings, seventeen parameters), words that do not parse or do
    // not fit 32 bits, empty values and contradictory options. Each must name its option at the
    // start of the message.
    const struct {
        std::vector<std::string> arguments;
        const char* error;
    } refused[] = {
        {{"--settings", "9600,100"}, "--settings needs three 32-bit integers"},
        {{"--settings", "9600,100,2,1"}, "--settings needs three 32-bit integers"},
        {{"--settings", "9600,100,x"}, "--settings needs three 32-bit integers"},
        {{"--init-params", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17"}, "--init-params needs 1 to 16"},
        {{"--init-params", ""}, "--init-params needs 1 to 16"},
        {{"--init-params", "1,,2"}, "--init-params needs 1 to 16"},
        {{"--init-params", "4294967296"}, "--init-params needs 1 to 16"},
        {{"--settings", "0x100000000,1,2"}, "--settings needs three 32-bit integers"},
        {{"--library", ""}, "--library needs a path"},
        {{"--library", "a.dll", "--check-library", "b.dll"}, "--library and --check-library PATH both name a DLL"},
        {{"--check-library", "b.dll", "--library", "a.dll"}, "--library and --check-library PATH both name a DLL"},
        {{"--check-library", "--settings", "1,2,3"}, "--settings has no meaning with --check-library"},
    };
    // The arguments are printed on failure because these rows have no names.
    for (const auto& row : refused) {
        const cli::Options parsed = cli::ParseArguments(row.arguments);
        EXPECT_EQ(Action::UsageError, parsed.action) << ::testing::PrintToString(row.arguments);
        EXPECT_EQ(0u, parsed.error.rfind(row.error, 0)) << parsed.error;
    }
}

// Every option that goes only with another, or means nothing with another:
// refused with both named, whichever comes first; accepted in its pairing.
TEST(CliArgumentPairings, EachRefusedCombination) {
    // Where several complaints apply, the table fixes which one is made. A missing partner comes
    // before the clash with --check-library, and "--repeat 2 --interval 1" is reported for
    // --repeat, since the interval has its partner there.
    const struct {
        std::vector<std::string> arguments;
        const char* error;  // null: accepted
    } rows[] = {
        {{"--interval", "1"}, "--interval has no meaning without --repeat"},
        {{"--interval", "1", "--repeat", "2"}, nullptr},
        {{"--trace-format", "jsonl"}, "--trace-format has no meaning without --trace"},
        {{"--trace-format", "jsonl", "--trace", "t"}, nullptr},
        {{"--decimal-separator", ",", "--check-library"}, "--decimal-separator has no meaning with --check-library"},
        {{"--check-library", "--trace", "t"}, "--trace has no meaning with --check-library"},
        {{"--check-library", "--trace", "t", "--trace-format", "text"},
         "--trace has no meaning with --check-library"},
        {{"--check-library", "--repeat", "2"}, "--repeat has no meaning with --check-library"},
        {{"--check-library", "--repeat", "2", "--interval", "1"}, "--repeat has no meaning with --check-library"},
        // Without the option they go with, that is said first.
        {{"--check-library", "--trace-format", "text"}, "--trace-format has no meaning without --trace"},
        {{"--check-library", "--interval", "1"}, "--interval has no meaning without --repeat"},
        {{"--check-library", "--settings", "1,2,3"}, "--settings has no meaning with --check-library"},
        {{"--init-params", "1", "--check-library=x.dll"}, "--init-params has no meaning with --check-library"},
        // What goes with --check-library.
        {{"--check-library", "--json", "--timeout", "5", "--library", "x.dll"}, nullptr},
    };
    for (const auto& row : rows) {
        const cli::Options options = cli::ParseArguments(row.arguments);
        // Accepted rows differ in their action, Probe or CheckLibrary, so the test asks just that
        // it is not a usage error.
        if (!row.error) {
            EXPECT_NE(Action::UsageError, options.action) << ::testing::PrintToString(row.arguments) << options.error;
            continue;
        }
        EXPECT_EQ(Action::UsageError, options.action) << ::testing::PrintToString(row.arguments);
        // The whole message is compared here, not just its start, so nothing may follow the second
        // option's name.
        EXPECT_EQ(row.error, options.error) << ::testing::PrintToString(row.arguments);
    }
}

// Counts take leading zeros as the other numbers do.
TEST(CliArgumentValues, RepeatTakesLeadingZeros) {
    // The first text has 21 characters, more than the 20 digits of the largest 64-bit number, and
    // the second has 22. The limit therefore has to rest on the value and not on the length.
    EXPECT_EQ(std::optional<uint64_t>(5), cli::ParseCount("000000000000000000005"));
    EXPECT_EQ(std::optional<uint64_t>(18446744073709551615u), cli::ParseCount("0018446744073709551615"));
    // One above the largest count, 2^64. It must be refused, since wrapping would turn it into 0,
    // which stands for "until stopped".
    EXPECT_EQ(std::nullopt, cli::ParseCount("18446744073709551616"));
    // On the command line, 21 characters, as --timeout takes them.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--repeat", "000000000000000000005", "--timeout", "000000000000000000005"},
          std::vector<std::string>{"--repeat=000000000000000000005", "--timeout=000000000000000000005"}}) {
        // Both spellings of an option's value, as the next argument and after "=", must take the
        // same long number.
        const cli::Options options = cli::ParseArguments(arguments);
        ASSERT_EQ(Action::Probe, options.action) << options.error;
        EXPECT_EQ(std::optional<uint64_t>(5), options.repeat);
        // An assertion that stops the test, because the next line dereferences the timeout.
        ASSERT_TRUE(options.timeout.has_value());
        EXPECT_EQ(5000u, options.timeout->milliseconds);
    }
}

// The values the new options carry.
TEST(CliArgumentValues, RepeatIntervalAndTrace) {
    // The largest count that fits into 64 bits, together with an interval that is no whole number
    // of seconds: 0.25 s is kept as 250 milliseconds.
    const cli::Options options = cli::ParseArguments(
        {"--repeat", "18446744073709551615", "--interval=0.25", "--trace", "t.txt", "--trace-format", "jsonl"});
    ASSERT_EQ(Action::Probe, options.action) << options.error;
    EXPECT_EQ(std::optional<uint64_t>(18446744073709551615u), options.repeat);
    EXPECT_EQ(250u, options.intervalMilliseconds);
    EXPECT_EQ(std::optional<std::string>("t.txt"), options.tracePath);
    EXPECT_EQ(cli::TraceFormat::JsonLines, options.traceFormat);
    const cli::Options defaults = cli::ParseArguments({});
    // No --repeat leaves the option empty instead of 0, because 0 is a count a user can give,
    // meaning until stopped.
    EXPECT_EQ(std::nullopt, defaults.repeat);
    EXPECT_EQ(0u, defaults.intervalMilliseconds);
    EXPECT_EQ(cli::TraceFormat::Text, defaults.traceFormat);
}

INSTANTIATE_TEST_SUITE_P(Table, CliArguments, ::testing::ValuesIn(kArgumentCases),
                         [](const ::testing::TestParamInfo<ArgumentCase>& row) { return row.param.name; });

// --check-library's path, given or left out.
TEST(CliArgument, CheckLibraryPath) {
    // `path` is empty when the option stands without a value; the action is CheckLibrary all the
    // same.
    struct Case {
        std::vector<std::string> arguments;
        std::optional<std::string> path;
    };
    // The value is optional, so a next argument is taken as the path unless it looks like an
    // option: "x.dll" is taken, "--json" is left to be read by itself. An option that requires its
    // value, such as --decimal-separator, does take "--json" and then refuses it.
    const Case cases[] = {
        {{"--check-library=C:\\x.dll"}, "C:\\x.dll"},
        {{"--check-library", "x.dll", "--json"}, "x.dll"},
        {{"--check-library", "--json"}, std::nullopt},
        {{"--check-library"}, std::nullopt},
    };
    for (const Case& c : cases) {
        const cli::Options options = cli::ParseArguments(c.arguments);
        EXPECT_EQ(Action::CheckLibrary, options.action) << c.arguments[0] << " " << options.error;
        EXPECT_EQ(c.path, options.libraryPath) << c.arguments.size() << " arguments";
    }
}

struct TimeoutCase {
    const char* name;
    const char* text;
    uint32_t milliseconds;  // 0: not a timeout
    // The seconds in their shortest form, without superfluous zeros: "2.50" becomes "2.5", "007"
    // becomes "7" and ".5" becomes "0.5".
    const char* shown;
};

void PrintTo(const TimeoutCase& c, std::ostream* out) { *out << c.name; }

// Accepted values run from 1 to 86400000 milliseconds, and both ends are in the table together
// with the next value outside. The decimal point is required whatever the locale, so "0,5" is
// refused.
const TimeoutCase kTimeoutCases[] = {
    {"WholeSeconds", "5", 5000, "5"},
    {"Half", "0.5", 500, "0.5"},
    {"NoLeadingDigit", ".5", 500, "0.5"},
    {"Thousandths", "0.125", 125, "0.125"},
    {"TrailingZeros", "2.50", 2500, "2.5"},
    {"LeadingZeros", "007", 7000, "7"},
    {"Smallest", "0.001", 1, "0.001"},
    {"Largest", "86400.000", 86400000, "86400"},
    {"Zero", "0", 0, ""},
    {"ZeroWithDecimals", "0.000", 0, ""},
    {"TooFine", "0.0005", 0, ""},
    {"JustAboveTheLargest", "86400.001", 0, ""},
    {"TooLarge", "100000", 0, ""},
    {"ManyDigits", "99999999999999999999999", 0, ""},
    {"PointWithoutDecimals", "5.", 0, ""},
    {"PointAlone", ".", 0, ""},
    {"Empty", "", 0, ""},
    {"Negative", "-1", 0, ""},
    {"Signed", "+5", 0, ""},
    {"Exponent", "1e3", 0, ""},
    {"Unit", "5s", 0, ""},
    {"LeadingBlank", " 5", 0, ""},
    {"CommaAsSeparator", "0,5", 0, ""},
    {"TwoPoints", "1.2.3", 0, ""},
};

class CliTimeoutValue : public ::testing::TestWithParam<TimeoutCase> {};

TEST_P(CliTimeoutValue, IsReadToTheMillisecond) {
    const TimeoutCase& c = GetParam();
    const std::optional<cli::CallTimeout> timeout = cli::ParseTimeout(c.text);
    // Zero milliseconds can mark a refused text because zero itself is refused. The assertion also
    // stops the test before a timeout that is not there would be read.
    ASSERT_EQ(c.milliseconds != 0, timeout.has_value());
    if (!timeout) return;
    EXPECT_EQ(c.milliseconds, timeout->milliseconds);
    // The text form is checked separately from the milliseconds, as it is kept beside them and
    // does not follow from a correct number.
    EXPECT_EQ(c.shown, timeout->seconds);
}

INSTANTIATE_TEST_SUITE_P(Table, CliTimeoutValue, ::testing::ValuesIn(kTimeoutCases), RowName());

// Usage errors, --help and --version: their output, and no call.
struct NoProbeCase {
    const char* name;
    std::vector<std::string> arguments;
    int exitCode;
    // The start that stdout must have; empty means that stdout must be empty. errStart works the
    // same way for stderr.
    std::string outStart;
    std::string errStart;
};

void PrintTo(const NoProbeCase& c, std::ostream* out) { *out << c.name; }

// The second row quotes terminal controls and a line break: the bytes come back as \x1B, \x07, \r
// and \n in readable form, so the message stays on one line and the hint follows on the next. Help
// and version go to stdout, usage errors to stderr with exit code 2.
const NoProbeCase kNoProbeCases[] = {
    {"UnknownArgument", {"--bogus"}, 2, "", "Quilm6283ProbeCli: unknown argument '--bogus'\n"},
    {"UnknownArgumentWithControls", {"\x1B]0;x\x07\r\n"}, 2, "",
     "Quilm6283ProbeCli: unknown argument '\\x1B]0;x\\x07\\r\\n'\nTry 'Quilm6283ProbeCli --help' for more "
     "information.\n"},
    {"Help", {"--help"}, 0, "Usage: Quilm6283ProbeCli", ""},
    {"Version", {"--version"}, 0, "Quilm6283ProbeCli " QPROBE_VERSION_TEXT "\n", ""},
};

class CliNoProbe : public ::testing::TestWithParam<NoProbeCase> {};

TEST_P(CliNoProbe, UsageErrorHelpAndVersionRunNoProbe) {
    const NoProbeCase& c = GetParam();
    // Called for its reset, which empties the record of calls. Otherwise calls of an earlier test
    // could be counted below.
    HealthyModule();
    const cli::Output output = cli::Run(c.arguments, TestPlatform());
    EXPECT_EQ(c.exitCode, output.exitCode);
    EXPECT_EQ(0u, output.out.rfind(c.outStart, 0)) << output.out;
    // Each string starts with the empty text, so the prefix check alone would accept any output
    // where none is expected. Comparing the emptiness closes that gap.
    EXPECT_EQ(c.outStart.empty(), output.out.empty()) << output.out;
    EXPECT_EQ(0u, output.err.rfind(c.errStart, 0)) << output.err;
    EXPECT_EQ(c.errStart.empty(), output.err.empty()) << output.err;
    // The point of the test: the library must not be touched when the command line already decides
    // the outcome.
    EXPECT_TRUE(RecordedCalls().empty()) << RecordedCalls().size() << " calls";
}

INSTANTIATE_TEST_SUITE_P(Arguments, CliNoProbe, ::testing::ValuesIn(kNoProbeCases), RowName());

TEST(Cli, HelpListsTheExitCodes) {
    const std::string help = cli::Run({"--help"}, TestPlatform()).out;
    // Each pattern begins at a line start and has two blanks on either side of the digit, so a
    // digit elsewhere in the help cannot satisfy it.
    for (const char* line : {"\n  0  ", "\n  1  ", "\n  2  usage error", "\n  3  ", "\n  5  "})
        EXPECT_NE(std::string::npos, help.find(line)) << line;
}

// The option must win over the locale, so the second run keeps the comma locale and asks for a
// point; with a point as the locale's separator both sources would give the same text.
TEST(Cli, LocaleSeparatorUnlessOneIsGiven) {
    HealthyModule();
    const std::string localeOnly = cli::Run({}, TestPlatform(',')).out;
    EXPECT_NE(std::string::npos, localeOnly.find(std::string(Caption(0)) + ": 1,05\n")) << localeOnly;
    EXPECT_NE(std::string::npos, localeOnly.find(std::string(Caption(2)) + ": 12,345000\n")) << localeOnly;

    // A fresh script and record for the second run, so that it does not start from the state the
    // first one left.
    HealthyModule();
    const std::string given = cli::Run({"--decimal-separator", "."}, TestPlatform(',')).out;
    EXPECT_NE(std::string::npos, given.find(std::string(Caption(0)) + ": 1.05\n")) << given;
    EXPECT_NE(std::string::npos, given.find(std::string(Caption(2)) + ": 12.345000\n")) << given;
}

// Texts end at their first NUL character, as in the window; the raw words
// keep every bit. In the text output control characters are replaced so that
// each text stays on its line; JSON keeps them, escaped.
TEST(Cli, TextsAsTheWindowShowsThemRawValuesAsReturned) {
    LibraryScript& script = HealthyModule();
    // 0x100 has its low 8 bits clear and ends the text after "A". That cuts off the rest of this
    // reply and the two that follow, including the "v." before the last one.
    script.identity[0] = ReplyOf('A', 0x100, 'B', 'C');  // low 8 bits 0: a NUL character
    // 0x145 is 325, whose low 8 bits are the letter "E". The raw value must be 325 and not 69.
    script.identity[1] = ReplyOf(0x145, 'F', 'G', 'H');
    script.texts[0] = "one\ntwo\r\tend\x7F";

    const cli::Output text = cli::Run({}, TestPlatform());
    EXPECT_NE(std::string::npos, text.out.find("\n" + std::string(Caption(1)) + ": A\n")) << text.out;
    // U+FFFD in UTF-8. Each control character gets one of its own, so "\r\t" becomes two of them.
    const std::string replaced = "\xEF\xBF\xBD";
    EXPECT_NE(std::string::npos,
              text.out.find("\nStatus komunikace: 0 - one" + replaced + "two" + replaced + replaced + "end" +
                            replaced + "\n"));
    // Six captions and the status line. A line feed that got through from the library's text would
    // make it more.
    EXPECT_EQ(7, std::count(text.out.begin(), text.out.end(), '\n'));

    // A copy by value, because `script` refers to the double's own script, which the reset on the
    // next line replaces. Assigning from the reference would lose the changes made above.
    const LibraryScript saved = script;
    ResetLibraryDouble() = saved;
    const json document = json::parse(cli::Run({"--json"}, TestPlatform()).out);
    EXPECT_EQ("A", document["texts"]["module_identity"]);
    // The parser turns the JSON escapes back into characters, so this equality shows that nothing
    // of the text was lost.
    EXPECT_EQ("Status komunikace: 0 - one\ntwo\r\tend\x7F", document["texts"]["status_line"]);
    // All four words of each reply, including those behind the NUL character that the text leaves
    // out.
    EXPECT_EQ(json({{65, 256, 66, 67}, {325, 70, 71, 72}, {48, 49, 48, 50}}), document["values"]["identity"]);
}

const char kReplacement[] = "\xEF\xBF\xBD";

// The library's text for code 0 as the ANSI code page gives it, and how the
// text output's status line shows it.
struct ShownTextCase {
    const char* name;
    // Sequences of several bytes need the second way: converted as Latin-1, each of their bytes
    // would become a character of its own and the test would not see the separators U+2028 and
    // U+2029.
    bool latin1;           // converted as Latin-1; otherwise taken as UTF-8 already
    std::string library;   // bytes
    std::string shown;     // UTF-8, after "Status komunikace: 0 - "
};

void PrintTo(const ShownTextCase& c, std::ostream* out) { *out << c.name; }

// A std::string, so that it can be joined to literals with "+". It must stand above the tables
// that use it, since objects of one source file are initialised in the order of their definitions.
const std::string R = kReplacement;

// The characters 80 to 9F are replaced, while A0 next to them stays; U+2028 and U+2029 are
// replaced, while U+2027 and U+202A stay. The literal "a\x85" is split before "b" because a
// hexadecimal escape would otherwise swallow that letter as a digit. In the last row the broken
// pair E2 80 gives one replacement, not two.
const ShownTextCase kShownTextCases[] = {
    {"NextLineOfCodePage1252", true, "a\x85" "b", "a" + R + "b"},
    {"C1ControlOfCodePage1252", true, "\x8D", R},
    {"FirstAndLastC1Control", true, "\x80\x9F", R + R},
    {"LettersAroundTheC1Block", true, "~\xA0\xE8", "~\xC2\xA0\xC3\xA8"},
    {"LineSeparator", false, "x\xE2\x80\xA8y", "x" + R + "y"},
    {"ParagraphSeparator", false, "\xE2\x80\xA9", R},
    {"NeighboursOfTheSeparatorsStay", false, "\xE2\x80\xA7\xE2\x80\xAA", "\xE2\x80\xA7\xE2\x80\xAA"},
    {"MultiByteLettersStay", false, "\xC4\x8C\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC4\x8C\xE2\x82\xAC\xF0\x9F\x98\x80"},
    {"BytesThatAreNotUtf8", false, "a\xFF\xE2\x80" "b", "a" + R + R + "b"},
};

class CliShownText : public ::testing::TestWithParam<ShownTextCase> {};

TEST_P(CliShownText, StaysOnItsLine) {
    const ShownTextCase& c = GetParam();
    HealthyModule().texts[0] = c.library;
    // The choice compiles because the lambda captures nothing and can turn into a function pointer
    // like Latin1ToUtf8.
    const cli::Platform platform{[] { return '.'; },
                                 c.latin1 ? Latin1ToUtf8 : [](const std::string& text) { return text; }};
    const cli::Output output = cli::Run({}, platform);
    // The six value lines are expected unchanged and the row's status line is put behind them, so
    // a text that broke out of its line would shift the comparison.
    EXPECT_EQ(ExpectedLines(6, nullptr) + "Status komunikace: 0 - " + c.shown + "\n", output.out);
}

INSTANTIATE_TEST_SUITE_P(Table, CliShownText, ::testing::ValuesIn(kShownTextCases), RowName());

// The two ways of keeping a UTF-8 text on one line, side by side.
struct LineCase {
    const char* name;
    std::string text;
    // What OnOneLine gives: one U+FFFD for each character or malformed piece it takes out.
    std::string onOneLine;
    // What Escaped gives: the same places, but still readable as what they were.
    std::string escaped;
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

const LineCase kLineCases[] = {
    {"Plain", "COM1 9600", "COM1 9600", "COM1 9600"},
    {"Empty", "", "", ""},
    {"C0Controls", std::string("\n\r\t\x1B\0", 5), R + R + R + R + R, "\\n\\r\\t\\x1B\\x00"},
    {"Delete", "\x7F", R, "\\x7F"},
    {"C1Controls", "\xC2\x80\xC2\x85\xC2\x9F", R + R + R, "\\u0080\\u0085\\u009F"},
    {"Separators", "\xE2\x80\xA8\xE2\x80\xA9", R + R, "\\u2028\\u2029"},
    {"Letters", "\xC2\xA0\xC4\x8D\xE2\x82\xAC\xF4\x8F\xBF\xBF", "\xC2\xA0\xC4\x8D\xE2\x82\xAC\xF4\x8F\xBF\xBF",
     "\xC2\xA0\xC4\x8D\xE2\x82\xAC\xF4\x8F\xBF\xBF"},
    {"LoneContinuationByte", "a\x80z", "a" + R + "z", "a\\x80z"},
    {"TruncatedAtTheEnd", "a\xE2\x82", "a" + R, "a\\xE2\\x82"},
    {"TruncatedBeforeALetter", "\xF0\x9F\x98z", R + "z", "\\xF0\\x9F\\x98z"},
    {"OverlongSlash", "\xC0\xAF", R + R, "\\xC0\\xAF"},
    {"OverlongThreeBytes", "\xE0\x80\x8A", R + R + R, "\\xE0\\x80\\x8A"},
    {"Surrogate", "\xED\xA0\x80", R + R + R, "\\xED\\xA0\\x80"},
    {"AboveTheLastCodePoint", "\xF4\x90\x80\x80", R + R + R + R, "\\xF4\\x90\\x80\\x80"},
    {"NotALeadByte", "\xF8\xFF", R + R, "\\xF8\\xFF"},
    {"BackslashStays", "C:\\n", "C:\\n", "C:\\n"},
};

class Utf8Line : public ::testing::TestWithParam<LineCase> {};

// Both functions get the same text, so they cannot drift apart on what counts as a control
// character or as malformed.
TEST_P(Utf8Line, ReplacedAndEscaped) {
    const LineCase& c = GetParam();
    EXPECT_EQ(c.onOneLine, cli::OnOneLine(c.text));
    EXPECT_EQ(c.escaped, cli::Escaped(c.text));
}

INSTANTIATE_TEST_SUITE_P(Table, Utf8Line, ::testing::ValuesIn(kLineCases), RowName());

// A converter that hands back bytes that are not UTF-8 does not make the
// JSON output throw: those bytes become U+FFFD.
TEST(Cli, JsonReplacesBytesThatAreNotUtf8) {
    LibraryScript& script = HealthyModule();
    // Makes the first call fail, so that the text for code 4 is carried into the JSON failure.
    script.versionResult = 4;
    script.texts[4] = "bad \xE8\xFF";
    // Hands the bytes on as they are. E8 announces a sequence that FF does not continue, so
    // neither byte is valid.
    const cli::Platform passThrough{[] { return '.'; }, [](const std::string& text) { return text; }};
    // Declared outside the macro because ASSERT_NO_THROW takes a statement, and the result is
    // needed after it. By default nlohmann::json throws when it has to write a string that is not
    // UTF-8.
    cli::Output output;
    ASSERT_NO_THROW(output = cli::Run({"--json"}, passThrough));
    EXPECT_EQ(1, output.exitCode);
    const json document = json::parse(output.out);
    EXPECT_EQ("bad \xEF\xBF\xBD\xEF\xBF\xBD", document["failure"]["text"]);
}

TEST(Cli, RawValuesKeepTheirRangeAndSign) {
    LibraryScript& script = HealthyModule();
    script.version = 4294967295u;
    // The high bit of the third word is the sign, here with a magnitude of 0 and no decimals.
    script.single[0] = ReplyOf(0, 0, 0x80, 0);  // negative zero
    const json values = json::parse(cli::Run({"--json"}, TestPlatform()).out)["values"];
    // Read as 64 bits, so that a value written as -1 would not pass for the largest 32-bit number.
    EXPECT_EQ(4294967295u, values["library_version"].get<uint64_t>());
    const double ain0 = values["ain0"].get<double>();
    EXPECT_EQ(0.0, ain0);
    // 0.0 and -0.0 compare equal, so the line above cannot see the sign. The output has to be a
    // floating-point number as well: "-0" would be parsed as an integer and lose it.
    EXPECT_TRUE(std::signbit(ain0));
    EXPECT_EQ(4294967295u, values["dout"].get<uint64_t>());
}

// AIN0 in JSON is the module's digits read as a decimal, rounded once: a
// script comparing it with the value it expects finds it equal. The text
// stays as the window shows it. The summary's range and mean hold the same.
struct Ain0Case {
    const char* name;
    // The first word counts once, the second times 256, the low 7 bits of the third times 65536,
    // and its high bit is the sign. The low 7 bits of the fourth are the number of decimals. 0x39
    // and 0x30 give 57 + 48 * 256 = 12345, and 4 decimals make it 1.2345.
    Reply reply;
    double json;       // as a reader of the digits writes it
    const char* text;  // the window's text
};

void PrintTo(const Ain0Case& c, std::ostream* out) { *out << c.name; }

// Words are added at full width, not masked to a byte: the largest magnitude is 4294967295 * 257 +
// 127 * 65536 = 1103814917887, shown with 12 decimals as 1.103814917887. In 0x88 the high bit is
// ignored, leaving 8 decimals. 10^23 is the first power of ten that a double cannot hold exactly,
// and 127 is the most the 7 bits allow.
const Ain0Case kAin0Cases[] = {
    {"FourDecimals", ReplyOf(0x39, 0x30, 0, 4), 1.2345, "1.234500"},
    {"Negative", ReplyOf(0x39, 0x30, 0x80, 4), -1.2345, "-1.234500"},
    {"SevenDecimals", ReplyOf(0xFF, 0xFF, 0x7F, 7), 0.8388607, "0.838861"},
    {"EightDecimalsByte3sHighBitAside", ReplyOf(0x15, 0x75BCD, 0, 0x88), 1.23456789, "1.234568"},
    {"PowerBeyondTheExactOnes", ReplyOf(1, 0, 0, 23), 1e-23, "0.000000"},
    {"MostDivisions", ReplyOf(1, 0, 0, 127), 1e-127, "0.000000"},
    {"LargestMagnitude", ReplyOf(0xFFFFFFFF, 0xFFFFFFFF, 0x7F, 12), 1.103814917887, "1.103815"},
    {"NoDecimals", ReplyOf(0xFF, 0xFF, 0x7F, 0), 8388607, "8388607.000000"},
};

class CliAin0 : public ::testing::TestWithParam<Ain0Case> {};

// Takes each reply through three runs: JSON, text, and a repeated run with a summary. The script
// is reset and the reply set again before each of them.
TEST_P(CliAin0, InJsonTheDigitsRoundedOnce) {
    const Ain0Case& c = GetParam();
    HealthyModule().single[0] = c.reply;
    const json document = json::parse(cli::Run({"--json"}, TestPlatform()).out);
    // An exact comparison on purpose: dividing step by step would round several times and could
    // land on a neighbouring double, which a tolerance would hide.
    EXPECT_EQ(c.json, document.at("values").at("ain0").get<double>());
    EXPECT_EQ(json(c.text), document.at("texts").at("ain0"));
    HealthyModule().single[0] = c.reply;
    EXPECT_NE(std::string::npos, cli::Run({}, TestPlatform()).out.find(std::string(Caption(2)) + ": " + c.text + "\n"));
    HealthyModule().single[0] = c.reply;
    std::string written;
    cli::Platform platform = TestPlatform();
    // Collects what the repeated run writes as it goes along. The string is captured by reference
    // and outlives the run.
    platform.writeOut = [&written](const std::string& text) { written += text; };
    cli::Run({"--repeat", "2", "--json"}, platform);
    // Takes the last line. The text ends in a line feed, so the search starts one character before
    // it: in "a\nb\n" it starts at index 2, finds the line feed at 1, and the line begins at 2.
    // With a single line rfind gives npos, and npos + 1 is 0, the start.
    const json summary = json::parse(written.substr(written.rfind('\n', written.size() - 2) + 1)).at("summary");
    // Two runs with the same reply must give three equal figures, so a mean that picked up a
    // rounding error of its own would be seen.
    EXPECT_EQ(json({{"min", c.json}, {"max", c.json}, {"mean", c.json}}), summary.at("ain0"));
}

INSTANTIATE_TEST_SUITE_P(Replies, CliAin0, ::testing::ValuesIn(kAin0Cases), RowName());

}  // namespace

int main(int argc, char** argv) {
    // Called before gtest starts, so that the tests which compare doubles exactly begin from the
    // floating-point state this sets.
    LoadProgramFpuState();
    ::testing::InitGoogleTest(&argc, argv);
    // Not 0 if a test failed, which is how a build script learns of it.
    return RUN_ALL_TESTS();
}
