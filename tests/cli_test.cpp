// The console program's logic against the scripted library double: the text
// and JSON output and the exit code for every way a run can end, and the
// command line.

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli.h"
#include "decode.h"
#include "fpu.h"
#include "library_double.h"
#include "probe/fields.h"
#include "qprobe_version.h"

using nlohmann::json;

namespace {

// Stands in for the ANSI code page: Latin-1, every byte its own code point.
std::string Latin1ToUtf8(const std::string& text) {
    std::string out;
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

cli::Platform TestPlatform(char localeSeparator = '.') {
    return {[localeSeparator] { return localeSeparator; }, Latin1ToUtf8};
}

// The healthy module's texts, in field order.
const char* const kFullTexts[] = {"1.05", "ABCDEFGHv.0102", "12.345000", "305419896", "0000A5F0h", "FFFFFFFFh"};
static_assert(std::size(kFullTexts) == kProbeValueCount, "a text for every value field");

// A module that answers everything; the text for code 0 is not ASCII.
LibraryScript& HealthyModule() {
    LibraryScript& script = ResetToHealthyModule();
    script.texts[0] = "OK \xE8";                         // Latin-1 e with grave
    script.texts[2] = "Modul neodpovida";
    return script;
}

// The raw values of the healthy module, as --json gives them.
json FullValues() {
    return {{"library_version", 105},
            {"identity", {{65, 66, 67, 68}, {69, 70, 71, 72}, {48, 49, 48, 50}}},
            {"ain0", DecodeDecimal(ReplyOf(0x39, 0x30, 0, 3))},
            {"cnt0", 305419896u},
            {"din", 0xA5F0u},
            {"dout", 4294967295u}};
}
const char* const kValueNames[6] = {"library_version", "identity", "ain0", "cnt0", "din", "dout"};

struct RunCase {
    const char* name;
    void (*inject)(LibraryScript&);
    int reached;             // value fields that hold their result
    const char* statusLine;  // null: never written
    int exitCode;
    const char* operation;   // the failed step; null for none
    const char* request;
    bool requestStatus;
    uint32_t code;
    const char* exception;   // the library's exception message in UTF-8, or null
    const char* exceptionIn; // the operation it ended
    uint32_t exceptionCode;
};

void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }


// An exception code raised inside the library, and the gate's message for it.
const uint32_t kRaised = 0xE0001234;
const char kFault[] = "External exception E0001234";

void Raise(LibraryScript& script, Operation operation) {
    script.misbehaviour[static_cast<int>(operation)].raiseCode = kRaised;
}

// Wine's stub for a missing export, for a DLL whose name is not ASCII: its
// message comes out converted from the ANSI code page (Latin-1 here).
const uint32_t kWineStub = 0x80000100;
const char kMissingDone[] = "Quilm\xC3\xA8.dll lacks the operation QUILM6283_Done";

void LackDone(LibraryScript& script) {
    Misbehaviour& done = script.misbehaviour[static_cast<int>(Operation::Done)];
    done.raiseCode = kWineStub;
    done.missingExport[0] = "Quilm\xE8.dll";
    done.missingExport[1] = "QUILM6283_Done";
}

const RunCase kRunCases[] = {
    {"Success", [](LibraryScript&) {}, 6, "Status komunikace: 0 - OK \xC3\xA8", 0,
     nullptr, nullptr, false, 0, nullptr, nullptr, 0},
    {"VersionFails", [](LibraryScript& s) { s.versionResult = 3; }, 0,
     "Chyba QUILM6283_Version: 3 - text 3", 1, "QUILM6283_Version", nullptr, false, 3, nullptr, nullptr, 0},
    {"InitFailsWithTheLargestCode", [](LibraryScript& s) { s.initResult = 4294967295u; }, 1,
     "Chyba QUILM6283_Init: 4294967295 - text 4294967295", 1, "QUILM6283_Init", nullptr, false,
     4294967295u, nullptr, nullptr, 0},
    {"SetConfigFails", [](LibraryScript& s) { s.setConfigResult = 5; }, 1,
     "Chyba QUILM6283_SetConfig: 5 - text 5", 1, "QUILM6283_SetConfig", nullptr, false, 5, nullptr, nullptr, 0},
    {"GetConfigFails", [](LibraryScript& s) { s.getConfigResult = 6; }, 1,
     "Chyba QUILM6283_GetConfig: 6 - text 6", 1, "QUILM6283_GetConfig", nullptr, false, 6, nullptr, nullptr, 0},
    {"Send1Fails", [](LibraryScript& s) { s.send1Result = 7; }, 1,
     "Chyba QUILM6283_Send: 7 - text 7", 1, "QUILM6283_Send1", nullptr, false, 7, nullptr, nullptr, 0},
    {"Identity2Status", [](LibraryScript& s) { s.identity[2].Status = 2; }, 1,
     "Status komunikace: 2 - Modul neodpovida", 1, "QUILM6283_Send1", "identity2", true, 2, nullptr, nullptr, 0},
    {"Ain0SendFails", [](LibraryScript& s) { s.sendResult[0] = 8; }, 2,
     "Chyba QUILM6283_Send: 8 - text 8", 1, "QUILM6283_Send", "ain0", false, 8, nullptr, nullptr, 0},
    {"Cnt0Status", [](LibraryScript& s) { s.sendStatus[1] = 2; }, 3,
     "Status komunikace: 2 - Modul neodpovida", 1, "QUILM6283_Send", "cnt0", true, 2, nullptr, nullptr, 0},
    {"DinSendFails", [](LibraryScript& s) { s.sendResult[2] = 9; }, 4,
     "Chyba QUILM6283_Send: 9 - text 9", 1, "QUILM6283_Send", "din", false, 9, nullptr, nullptr, 0},
    {"DoutStatusWithTheLargestCode", [](LibraryScript& s) { s.sendStatus[3] = 4294967295u; }, 5,
     "Status komunikace: 4294967295 - text 4294967295", 1, "QUILM6283_Send", "dout", true,
     4294967295u, nullptr, nullptr, 0},
    {"ExceptionInVersion", [](LibraryScript& s) { Raise(s, Operation::Version); }, 0, nullptr, 3,
     nullptr, nullptr, false, 0, kFault, "QUILM6283_Version", kRaised},
    {"ExceptionInTheAin0Send", [](LibraryScript& s) { Raise(s, Operation::Send); }, 2, nullptr, 3,
     nullptr, nullptr, false, 0, kFault, "QUILM6283_Send", kRaised},
    // The failure's status line is never written, so there is no failure.
    {"ExceptionWhileReadingTheErrorText",
     [](LibraryScript& s) { s.sendResult[2] = 9; Raise(s, Operation::Error); }, 4, nullptr, 3,
     nullptr, nullptr, false, 0, kFault, "QUILM6283_Error", kRaised},
    // After the final status line, as the window shows it.
    {"MissingDoneOfADllNamedInAnsi", LackDone, 6, "Status komunikace: 0 - OK \xC3\xA8", 3, nullptr,
     nullptr, false, 0, kMissingDone, "QUILM6283_Done", kWineStub},
};

// "Quilm6283ProbeCli: <operation>: <message>" after an exception.
std::string ExpectedErr(const RunCase& c) {
    if (!c.exception) return "";
    return "Quilm6283ProbeCli: " + std::string(c.exceptionIn) + ": " + c.exception + "\n";
}

class CliRun : public ::testing::TestWithParam<RunCase> {
protected:
    cli::Output RunWith(const std::vector<std::string>& arguments) {
        GetParam().inject(HealthyModule());
        return cli::Run(arguments, TestPlatform());
    }
};

TEST_P(CliRun, TextOutput) {
    const RunCase& c = GetParam();
    const cli::Output output = RunWith({});

    std::string expected;
    for (int field = 0; field < kProbeValueCount; ++field)
        expected += std::string(FieldCaption(FieldAt(field))) + ": " +
                    (field < c.reached ? kFullTexts[field] : "-") + "\n";
    if (c.statusLine) expected += std::string(c.statusLine) + "\n";
    EXPECT_EQ(expected, output.out);
    EXPECT_EQ(ExpectedErr(c), output.err);
    EXPECT_EQ(c.exitCode, output.exitCode);
}

TEST_P(CliRun, JsonOutput) {
    const RunCase& c = GetParam();
    const cli::Output output = RunWith({"--json"});
    EXPECT_EQ(c.exitCode, output.exitCode);
    EXPECT_EQ(ExpectedErr(c), output.err);

    const json document = json::parse(output.out);
    json texts = json::object();
    for (int field = 0; field < kProbeValueCount; ++field)
        texts[FieldJsonName(FieldAt(field))] = field < c.reached ? kFullTexts[field] : "-";
    if (c.statusLine) texts[FieldJsonName(ProbeField::StatusLine)] = c.statusLine;
    EXPECT_EQ(texts, document.at("texts"));

    json values = json::object();
    const json full = FullValues();
    for (int field = 0; field < c.reached; ++field) values[kValueNames[field]] = full.at(kValueNames[field]);
    EXPECT_EQ(values, document.at("values"));

    if (c.operation) {
        const json failure = {{"operation", c.operation},
                              {"request", c.request ? json(c.request) : json()},
                              {"request_status", c.requestStatus},
                              {"code", c.code},
                              {"text", std::string(c.statusLine).substr(std::string(c.statusLine).find(" - ") + 3)}};
        EXPECT_EQ(failure, document.value("failure", json()));
    } else {
        EXPECT_FALSE(document.contains("failure"));
    }
    if (c.exception) {
        const json exception = {{"operation", c.exceptionIn}, {"message", c.exception}, {"code", c.exceptionCode}};
        EXPECT_EQ(exception, document.value("exception", json()));
    } else {
        EXPECT_FALSE(document.contains("exception"));
    }
}

INSTANTIATE_TEST_SUITE_P(EveryEnd, CliRun, ::testing::ValuesIn(kRunCases),
                         [](const ::testing::TestParamInfo<RunCase>& row) { return row.param.name; });

struct ArgumentCase {
    const char* name;
    std::vector<std::string> arguments;
    cli::Options::Action action;
    bool json;
    char separator;          // 0: none given
    const char* errorStart;  // the usage error's message starts so
};

void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.name; }

using Action = cli::Options::Action;

const ArgumentCase kArgumentCases[] = {
    {"None", {}, Action::Probe, false, 0, ""},
    {"Json", {"--json"}, Action::Probe, true, 0, ""},
    {"SeparatorAsNextArgument", {"--decimal-separator", ","}, Action::Probe, false, ',', ""},
    {"SeparatorAfterEquals", {"--json", "--decimal-separator=;"}, Action::Probe, true, ';', ""},
    {"LastSeparatorWins", {"--decimal-separator", ",", "--decimal-separator", "."}, Action::Probe, false, '.', ""},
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
};

class CliArguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(CliArguments, AreReadLeftToRight) {
    const ArgumentCase& c = GetParam();
    const cli::Options options = cli::ParseArguments(c.arguments);
    EXPECT_EQ(c.action, options.action);
    if (c.action == Action::UsageError) {
        EXPECT_EQ(0u, options.error.rfind(c.errorStart, 0)) << options.error;
        return;
    }
    EXPECT_EQ(c.json, options.json);
    EXPECT_EQ(c.separator != 0, options.separatorGiven);
    if (c.separator) {
        EXPECT_EQ(c.separator, options.decimalSeparator);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CliArguments, ::testing::ValuesIn(kArgumentCases),
                         [](const ::testing::TestParamInfo<ArgumentCase>& row) { return row.param.name; });

TEST(Cli, UsageErrorHelpAndVersionRunNoProbe) {
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string outStart;
        std::string errStart;
    };
    const Case cases[] = {
        {{"--bogus"}, 2, "", "Quilm6283ProbeCli: unknown argument '--bogus'\n"},
        {{"--help"}, 0, "Usage: Quilm6283ProbeCli", ""},
        {{"--version"}, 0, "Quilm6283ProbeCli " QPROBE_VERSION_TEXT "\n", ""},
    };
    for (const Case& c : cases) {
        HealthyModule();
        const cli::Output output = cli::Run(c.arguments, TestPlatform());
        EXPECT_EQ(c.exitCode, output.exitCode) << c.arguments[0];
        EXPECT_EQ(0u, output.out.rfind(c.outStart, 0)) << output.out;
        EXPECT_EQ(c.outStart.empty(), output.out.empty()) << c.arguments[0];
        EXPECT_EQ(0u, output.err.rfind(c.errStart, 0)) << output.err;
        EXPECT_EQ(c.errStart.empty(), output.err.empty()) << c.arguments[0];
        EXPECT_TRUE(RecordedCalls().empty()) << c.arguments[0];
    }
}

TEST(Cli, HelpListsTheExitCodes) {
    const std::string help = cli::Run({"--help"}, TestPlatform()).out;
    for (const char* line : {"\n  0  ", "\n  1  ", "\n  2  usage error", "\n  3  "})
        EXPECT_NE(std::string::npos, help.find(line)) << line;
}

TEST(Cli, LocaleSeparatorUnlessOneIsGiven) {
    HealthyModule();
    const std::string localeOnly = cli::Run({}, TestPlatform(',')).out;
    EXPECT_NE(std::string::npos, localeOnly.find("Verze knihovny: 1,05\n"));
    EXPECT_NE(std::string::npos, localeOnly.find("AIN0: 12,345000\n"));

    HealthyModule();
    const std::string given = cli::Run({"--decimal-separator", "."}, TestPlatform(',')).out;
    EXPECT_NE(std::string::npos, given.find("Verze knihovny: 1.05\n"));
    EXPECT_NE(std::string::npos, given.find("AIN0: 12.345000\n"));
}

// Texts end at their first NUL character, as in the window; the raw words
// keep every bit. In the text output control characters are replaced so that
// each text stays on its line; JSON keeps them, escaped.
TEST(Cli, TextsAsTheWindowShowsThemRawValuesAsReturned) {
    LibraryScript& script = HealthyModule();
    script.identity[0] = ReplyOf('A', 0x100, 'B', 'C');  // low 8 bits 0: a NUL character
    script.identity[1] = ReplyOf(0x145, 'F', 'G', 'H');
    script.texts[0] = "one\ntwo\r\tend\x7F";

    const cli::Output text = cli::Run({}, TestPlatform());
    EXPECT_NE(std::string::npos, text.out.find("\nTyp a verze modulu: A\n"));
    const std::string replaced = "\xEF\xBF\xBD";
    EXPECT_NE(std::string::npos,
              text.out.find("\nStatus komunikace: 0 - one" + replaced + "two" + replaced + replaced + "end" +
                            replaced + "\n"));
    EXPECT_EQ(7, std::count(text.out.begin(), text.out.end(), '\n'));

    const LibraryScript saved = script;
    ResetLibraryDouble() = saved;
    const json document = json::parse(cli::Run({"--json"}, TestPlatform()).out);
    EXPECT_EQ("A", document["texts"]["module_identity"]);
    EXPECT_EQ("Status komunikace: 0 - one\ntwo\r\tend\x7F", document["texts"]["status_line"]);
    EXPECT_EQ(json({{65, 256, 66, 67}, {325, 70, 71, 72}, {48, 49, 48, 50}}), document["values"]["identity"]);
}

// A converter that hands back bytes that are not UTF-8 does not make the
// JSON output throw: those bytes become U+FFFD.
TEST(Cli, JsonReplacesBytesThatAreNotUtf8) {
    LibraryScript& script = HealthyModule();
    script.versionResult = 4;
    script.texts[4] = "bad \xE8\xFF";
    const cli::Platform passThrough{[] { return '.'; }, [](const std::string& text) { return text; }};
    cli::Output output;
    ASSERT_NO_THROW(output = cli::Run({"--json"}, passThrough));
    EXPECT_EQ(1, output.exitCode);
    const json document = json::parse(output.out);
    EXPECT_EQ("bad \xEF\xBF\xBD\xEF\xBF\xBD", document["failure"]["text"]);
}

TEST(Cli, RawValuesKeepTheirRangeAndSign) {
    LibraryScript& script = HealthyModule();
    script.version = 4294967295u;
    script.single[0] = ReplyOf(0, 0, 0x80, 0);  // negative zero
    const json values = json::parse(cli::Run({"--json"}, TestPlatform()).out)["values"];
    EXPECT_EQ(4294967295u, values["library_version"].get<uint64_t>());
    const double ain0 = values["ain0"].get<double>();
    EXPECT_EQ(0.0, ain0);
    EXPECT_TRUE(std::signbit(ain0));
    EXPECT_EQ(4294967295u, values["dout"].get<uint64_t>());
}

}  // namespace

int main(int argc, char** argv) {
    SetFpuExtendedPrecision();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
