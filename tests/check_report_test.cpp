// --check-library's report, text and JSON, and how the console program uses
// the library check: nothing is called when the library cannot be used, the
// line and exit code 4, library_error in the JSON document; the option's
// arguments.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/check_report.h"
#include "cli/cli.h"
#include "probe/fpu.h"
#include "tests/expected_check_report.h"
#include "tests/expected_unreached_json.h"
#include "tests/library_double.h"
#include "tests/library_facts_fixture.h"
#include "tests/row_name.h"
#include "tests/window_design.h"

using probe::SetFpuExtendedPrecision;

using nlohmann::ordered_json;

namespace {

// The exports of a library built every wrong way at once: each operation
// offered differently.
cli::LibraryFacts MisbuiltFacts() {
    PeSpec spec = PlainBindingDll();
    spec.exports = {
        {"_QUILM6283_Version@4", ""},  {"QUILM6283_Init@12", ""},
        {"_QUILM6283_SetConfig", ""},  {"QUILM6283_GetConfig", "REAL6283.QUILM6283_GetConfig"},
        {"QUILM6283_Send1", "GONE.Send1"}, {"QUILM6283_Error", ""},
        {"QUILM6283_Done", ""},
    };
    spec.imports = {"KERNEL32.dll", "Vendor.dll"};
    cli::LibraryFacts facts = UsableFacts(spec);
    facts.imports[1].path.reset();
    // GetConfig's forwarder resolves, Send1's does not; Error and Done are plain.
    Resolve(facts, 0x08 | 0x40 | 0x80);
    return facts;
}

cli::LibraryFacts NotFoundFacts() {
    cli::LibraryFacts facts;
    facts.lookedFor = kLibraryPath;
    return facts;
}

const char kUsableText[] =
    "path                 C:\\Probe\\Quilm6283.dll\n" EXPECTED_REPORT_USABLE_AFTER_PATH;

struct ReportCase {
    const char* name;
    cli::LibraryFacts (*facts)();
    const char* text;
};

void PrintTo(const ReportCase& c, std::ostream* out) { *out << c.name; }

const ReportCase kReportCases[] = {
    {"Usable", [] { return UsableFacts(); }, kUsableText},
    {"Misbuilt", MisbuiltFacts,
     "path                 C:\\Probe\\Quilm6283.dll\n"
     "machine              x86 (0x014C)\n"
     "QUILM6283_Version    only as _QUILM6283_Version@4: 4 bytes of arguments, as the binding passes\n"
     "QUILM6283_Init       only as QUILM6283_Init@12: 12 bytes of arguments; the binding passes 8\n"
     "QUILM6283_SetConfig  only as _QUILM6283_SetConfig: no argument size in the name\n"
     "QUILM6283_GetConfig  forwarded to REAL6283.QUILM6283_GetConfig\n"
     "QUILM6283_Send1      forwarded to GONE.Send1, which does not resolve\n"
     "QUILM6283_Send       missing\n"
     "QUILM6283_Error      exported\n"
     "QUILM6283_Done       exported\n"
     "imports              KERNEL32.dll, Vendor.dll\n"
     "imports not found    Vendor.dll\n"
     "load                 ok\n"
     EXPECTED_REPORT_CALLING_CONVENTION
     "usable               no: C:\\Probe\\Quilm6283.dll lacks QUILM6283_Version (exported as "
     "_QUILM6283_Version@4), QUILM6283_Init (exported as QUILM6283_Init@12), QUILM6283_SetConfig (exported as "
     "_QUILM6283_SetConfig), QUILM6283_Send1, QUILM6283_Send\n"},
    {"NotFound", NotFoundFacts,
     "path                 not found\n"
     "usable               no: Quilm6283.dll not found: looked for C:\\Probe\\Quilm6283.dll and on the DLL search "
     "path\n"},
    {"TextFile",
     [] {
         cli::LibraryFacts facts = FactsOfFile({'t', 'e', 'x', 't'});
         facts.load = cli::LoadOutcome{};
         return facts;
     },
     "path                 C:\\Probe\\Quilm6283.dll\n"
     "load                 not tried\n"
     "usable               no: C:\\Probe\\Quilm6283.dll is not a DLL: it does not start with the MZ signature\n"},
    {"X64",
     [] {
         PeSpec spec = PlainBindingDll();
         spec.machine = 0x8664;
         spec.pe32Plus = true;
         cli::LibraryFacts facts = UsableFacts(spec);
         facts.load = cli::LoadOutcome{};
         return facts;
     },
     "path                 C:\\Probe\\Quilm6283.dll\n"
     "machine              x64 (0x8664)\n"
     EXPECTED_REPORT_ALL_EXPORTED
     "imports              KERNEL32.dll, msvcrt.dll\n"
     "imports not found    none\n"
     "load                 not tried\n"
     EXPECTED_REPORT_CALLING_CONVENTION
     "usable               no: C:\\Probe\\Quilm6283.dll is not a 32-bit x86 DLL: it is x64 (machine 0x8664)\n"},
    {"DependencyMissingFurtherDown",
     [] {
         cli::LibraryFacts facts = UsableFacts();
         facts.imports[1].path.reset();
         facts.missingFurtherDown = {"Deep.dll"};
         facts.load.loaded = false;
         facts.load.error = 126;
         facts.load.text = "The specified module could not be found.";
         Resolve(facts, 0);
         return facts;
     },
     "path                 C:\\Probe\\Quilm6283.dll\n"
     "machine              x86 (0x014C)\n"
     EXPECTED_REPORT_ALL_EXPORTED
     "imports              KERNEL32.dll, msvcrt.dll\n"
     "imports not found    msvcrt.dll, Deep.dll (further down)\n"
     "load                 failed: The specified module could not be found. (error 126)\n"
     EXPECTED_REPORT_CALLING_CONVENTION
     "usable               no: C:\\Probe\\Quilm6283.dll needs msvcrt.dll, Deep.dll, which were not found\n"},
};

class ReportText : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ReportText, OneAlignedLinePerItem) {
    EXPECT_EQ(GetParam().text, cli::CheckReportText(GetParam().facts()));
}

INSTANTIATE_TEST_SUITE_P(Facts, ReportText, ::testing::ValuesIn(kReportCases), RowName());

TEST(ReportJson, EveryItemOfAMisbuiltLibrary) {
    const ordered_json expected = ordered_json::parse(R"j({
      "usable": false,
      "path": "C:\\Probe\\Quilm6283.dll",
      "machine": 332,
      "machine_name": "x86",
      "operations": [
        {"name": "QUILM6283_Version", "export": "decorated", "exported_as": "_QUILM6283_Version@4",
         "argument_bytes": 4, "binding_argument_bytes": 4, "forwarded_to": null, "resolved": false},
        {"name": "QUILM6283_Init", "export": "decorated", "exported_as": "QUILM6283_Init@12",
         "argument_bytes": 12, "binding_argument_bytes": 8, "forwarded_to": null, "resolved": false},
        {"name": "QUILM6283_SetConfig", "export": "decorated", "exported_as": "_QUILM6283_SetConfig",
         "argument_bytes": null, "binding_argument_bytes": 16, "forwarded_to": null, "resolved": false},
        {"name": "QUILM6283_GetConfig", "export": "forwarded", "exported_as": null,
         "argument_bytes": null, "binding_argument_bytes": 16, "forwarded_to": "REAL6283.QUILM6283_GetConfig",
         "resolved": true},
        {"name": "QUILM6283_Send1", "export": "forwarded", "exported_as": null,
         "argument_bytes": null, "binding_argument_bytes": 16, "forwarded_to": "GONE.Send1", "resolved": false},
        {"name": "QUILM6283_Send", "export": "missing", "exported_as": null,
         "argument_bytes": null, "binding_argument_bytes": 20, "forwarded_to": null, "resolved": false},
        {"name": "QUILM6283_Error", "export": "plain", "exported_as": null,
         "argument_bytes": null, "binding_argument_bytes": 8, "forwarded_to": null, "resolved": true},
        {"name": "QUILM6283_Done", "export": "plain", "exported_as": null,
         "argument_bytes": null, "binding_argument_bytes": 4, "forwarded_to": null, "resolved": true}
      ],
      "imports": [
        {"name": "KERNEL32.dll", "found": true, "path": "C:\\windows\\system32\\KERNEL32.dll"},
        {"name": "Vendor.dll", "found": false, "path": null}
      ],
      "missing_further_down": [],
      "load": {"tried": true, "loaded": true, "error": null, "message": null},
      "calling_convention": "not checked: it shows only when an operation is called",
      "library_error": {
        "cause": "missing_operations",
        "message": "C:\\Probe\\Quilm6283.dll lacks QUILM6283_Version (exported as _QUILM6283_Version@4), QUILM6283_Init (exported as QUILM6283_Init@12), QUILM6283_SetConfig (exported as _QUILM6283_SetConfig), QUILM6283_Send1, QUILM6283_Send",
        "path": "C:\\Probe\\Quilm6283.dll",
        "operations": [
          {"name": "QUILM6283_Version", "exported_as": "_QUILM6283_Version@4"},
          {"name": "QUILM6283_Init", "exported_as": "QUILM6283_Init@12"},
          {"name": "QUILM6283_SetConfig", "exported_as": "_QUILM6283_SetConfig"},
          {"name": "QUILM6283_Send1", "exported_as": null},
          {"name": "QUILM6283_Send", "exported_as": null}
        ]
      }
    })j");
    EXPECT_EQ(expected.dump(2), cli::CheckReportJson(MisbuiltFacts()).dump(2));
}

TEST(ReportJson, NotFoundHasNoTablesAndNoPath) {
    const ordered_json report = cli::CheckReportJson(NotFoundFacts());
    EXPECT_EQ(false, report.at("usable"));
    EXPECT_EQ(ordered_json(), report.at("path"));
    EXPECT_EQ(ordered_json(), report.at("machine"));
    EXPECT_EQ(ordered_json::array(), report.at("operations"));
    EXPECT_EQ(ordered_json::array(), report.at("imports"));
    EXPECT_EQ("not_found", report.at("library_error").at("cause"));
}

TEST(ReportJson, UsableHasNoLibraryError) {
    const ordered_json report = cli::CheckReportJson(UsableFacts());
    EXPECT_EQ(true, report.at("usable"));
    EXPECT_FALSE(report.contains("library_error")) << report.dump();
}

// The API set resolves without a file: found, at no path.
TEST(ReportJson, ApiSetFoundWithoutAPath) {
    cli::LibraryFacts facts = UsableFacts();
    facts.imports.push_back({"api-ms-win-crt-runtime-l1-1-0.dll", std::string()});
    const ordered_json imports = cli::CheckReportJson(facts).at("imports");
    ASSERT_EQ(3u, imports.size());
    EXPECT_EQ(ordered_json::parse(R"j({"name": "api-ms-win-crt-runtime-l1-1-0.dll", "found": true, "path": null})j")
                  .dump(),
              imports[2].dump());
}

std::string Identity(const std::string& text) { return text; }

// A platform whose library check answers with these facts and remembers the
// paths it was asked for.
struct Inspected {
    cli::LibraryFacts facts;
    std::vector<std::optional<std::string>> asked;

    cli::Platform Platform() {
        return {[] { return '.'; }, Identity, [this](const std::optional<std::string>& path) {
                    asked.push_back(path);
                    return facts;
                }};
    }
};

struct CheckRunCase {
    const char* name;
    std::vector<std::string> arguments;
    bool usable;
    std::optional<std::string> path;  // the path the check is asked for
    int exitCode;
};

void PrintTo(const CheckRunCase& c, std::ostream* out) { *out << c.name; }

const CheckRunCase kCheckRunCases[] = {
    {"Usable", {"--check-library"}, true, std::nullopt, 0},
    {"Unusable", {"--check-library"}, false, std::nullopt, 4},
    {"GivenPath", {"--check-library", "D:\\libs\\Quilm6283.dll"}, true, std::string("D:\\libs\\Quilm6283.dll"), 0},
    {"JsonAfterIt", {"--check-library", "--json"}, false, std::nullopt, 4},
    {"JsonBeforeItAndAPath", {"--json", "--check-library", "other.dll"}, true, std::string("other.dll"), 0},
};

class CheckRun : public ::testing::TestWithParam<CheckRunCase> {};

TEST_P(CheckRun, ReportsWithoutCallingTheLibrary) {
    const CheckRunCase& c = GetParam();
    ResetLibraryDouble();
    Inspected inspected{c.usable ? UsableFacts() : MisbuiltFacts(), {}};
    const cli::Output output = cli::Run(c.arguments, inspected.Platform());
    EXPECT_EQ(c.exitCode, output.exitCode);
    EXPECT_EQ("", output.err);
    EXPECT_EQ(std::vector<std::optional<std::string>>({c.path}), inspected.asked);
    EXPECT_TRUE(RecordedCalls().empty()) << RecordedCalls().size() << " calls";
    bool json = false;
    for (const std::string& argument : c.arguments) json = json || argument == "--json";
    if (json) {
        EXPECT_EQ(cli::CheckReportJson(inspected.facts).dump(2) + "\n", output.out);
    } else {
        EXPECT_EQ(cli::CheckReportText(inspected.facts), output.out);
    }
}

INSTANTIATE_TEST_SUITE_P(Arguments, CheckRun, ::testing::ValuesIn(kCheckRunCases), RowName());

TEST(ProbeRun, UnusableLibraryIsNotCalled) {
    ResetLibraryDouble();
    Inspected inspected{NotFoundFacts(), {}};
    const cli::Output output = cli::Run({}, inspected.Platform());
    EXPECT_EQ(4, output.exitCode);
    EXPECT_EQ("", output.out);
    EXPECT_EQ("Quilm6283ProbeCli: Quilm6283.dll not found: looked for C:\\Probe\\Quilm6283.dll and on the DLL "
              "search path\n",
              output.err);
    EXPECT_EQ(std::vector<std::optional<std::string>>({std::nullopt}), inspected.asked);
    EXPECT_TRUE(RecordedCalls().empty()) << RecordedCalls().size() << " calls";
}

TEST(ProbeRun, UnusableLibraryInTheJsonDocument) {
    ResetLibraryDouble();
    Inspected inspected{MisbuiltFacts(), {}};
    const cli::Output output = cli::Run({"--json"}, inspected.Platform());
    EXPECT_EQ(4, output.exitCode);
    const ordered_json document = ordered_json::parse(output.out);
    // The usual shape: every text and value, none reached.
    EXPECT_EQ(UnreachedTexts<ordered_json>(), document.at("texts"));
    EXPECT_EQ(UnreachedValues<ordered_json>(), document.at("values"));
    EXPECT_EQ(cli::CheckReportJson(MisbuiltFacts()).at("library_error").dump(), document.at("library_error").dump());
    EXPECT_EQ("Quilm6283ProbeCli: " + document.at("library_error").at("message").get<std::string>() + "\n",
              output.err);
    EXPECT_TRUE(RecordedCalls().empty()) << RecordedCalls().size() << " calls";
}

TEST(ProbeRun, UsableLibraryIsProbed) {
    ResetLibraryDouble();
    Inspected inspected{UsableFacts(), {}};
    const cli::Output output = cli::Run({}, inspected.Platform());
    EXPECT_EQ(0, output.exitCode) << output.err;
    EXPECT_EQ(0u, output.out.rfind(std::string(tests::Caption(0)) + ": 1.05\n", 0)) << output.out;
    ASSERT_FALSE(RecordedCalls().empty());
    EXPECT_EQ(Operation::Version, RecordedCalls().front().operation);
    EXPECT_EQ(Operation::Done, RecordedCalls().back().operation);
}

// Help, version and usage errors need no library.
TEST(ProbeRun, HelpVersionAndUsageErrorsCheckNothing) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, {"--version"}, {"--bogus"}, {"--check-library", ""}}) {
        Inspected inspected{NotFoundFacts(), {}};
        const cli::Output output = cli::Run(arguments, inspected.Platform());
        EXPECT_NE(4, output.exitCode) << arguments[0];
        EXPECT_TRUE(inspected.asked.empty()) << arguments[0];
    }
}

TEST(CheckLibraryOption, EmptyPathIsAUsageError) {
    const cli::Options options = cli::ParseArguments({"--check-library", ""});
    EXPECT_EQ(cli::Options::Action::UsageError, options.action);
    EXPECT_EQ("--check-library needs a path, not an empty argument", options.error);
}

TEST(CheckLibraryOption, SecondOperandIsAUsageError) {
    const cli::Options options = cli::ParseArguments({"--check-library", "a.dll", "b.dll"});
    EXPECT_EQ(cli::Options::Action::UsageError, options.action);
    EXPECT_EQ("unknown argument 'b.dll'", options.error);
}

TEST(CheckLibraryOption, WithoutAnInspectorIsAUsageError) {
    const cli::Output output = cli::Run({"--check-library"}, {[] { return '.'; }, Identity});
    EXPECT_EQ(2, output.exitCode);
    EXPECT_EQ("Quilm6283ProbeCli: --check-library: this build has no library file to check\n", output.err);
}

TEST(CheckLibraryOption, HelpNamesItAndExitCode4) {
    const std::string help = cli::Run({"--help"}, {[] { return '.'; }, Identity}).out;
    EXPECT_NE(std::string::npos, help.find("\n       Quilm6283ProbeCli --check-library [PATH] [--json]\n")) << help;
    EXPECT_NE(std::string::npos, help.find("\n  --check-library [PATH] ")) << help;
    EXPECT_NE(std::string::npos, help.find("\n  4  the library cannot be used")) << help;
}

}  // namespace

int main(int argc, char** argv) {
    SetFpuExtendedPrecision();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
