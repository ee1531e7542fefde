// The real Quilm6283ProbeCli.exe with the simulated Quilm6283.dll under Wine,
// without a display: each scenario copies both into a folder of its own with
// its own Quilm6283.ini, runs the program with its output redirected to pipes
// and compares the exit code and the UTF-8 bytes it wrote.
#include <algorithm>
#include <windows.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/e2e_console.h"
#include "tests/e2e_folder.h"
#include "tests/expected_check_report.h"
#include "tests/expected_unreached_json.h"
#include "qprobe_version.h"
#include "tests/row_name.h"
#include "tests/window_design.h"

using tests::Caption;
using tests::kFieldCount;

using nlohmann::json;

namespace {

using Ran = e2e::ConsoleRun;

// Runs the program from a folder of its own with `ini` beside the DLL (none
// when empty) and the arguments as written on a command line; `prepare`, when
// given, changes the folder first.
Ran RunProgram(const std::string& name, const std::string& ini, const std::string& arguments,
               const std::function<void(const std::string& folder)>& prepare = nullptr) {
    Ran ran;
    const std::string bin = QPROBE_BIN_FOLDER;
    const std::string folder = e2e::FreshFolder("qprobe-e2e-cli", name);
    const std::string exe = folder + "Quilm6283ProbeCli.exe";
    if (!CopyFileA((bin + "Quilm6283ProbeCli.exe").c_str(), exe.c_str(), FALSE) ||
        !CopyFileA((bin + "Quilm6283.dll").c_str(), (folder + "Quilm6283.dll").c_str(), FALSE)) {
        ran.error = "cannot copy the program and the DLL from " + bin;
        return ran;
    }
    if (!ini.empty()) {
        HANDLE file = CreateFileA((folder + "Quilm6283.ini").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        const bool ok = file != INVALID_HANDLE_VALUE &&
                        WriteFile(file, ini.data(), static_cast<DWORD>(ini.size()), &written, nullptr) &&
                        written == ini.size();
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        if (!ok) {
            ran.error = "cannot write " + folder + "Quilm6283.ini";
            return ran;
        }
    }

    if (prepare) prepare(folder);

    // Bounded: a program that does not end is ended, and says so in `error`.
    return e2e::RunConsole(exe, arguments, folder);
}

// Values the simulated module answers in the scenarios with a settings file.
const std::string kValues =
    "version = 205\n"
    "module_type = TESTMOD1\n"
    "module_version = 0300\n"
    "ain0 = 0x39 0x30 0x80 3\n"
    "cnt0 = 42 0 0 0\n"
    "din = 1 2 3 4\n"
    "dout = 5 6 7 8\n"
    "text.0 = Vse v poradku\n";

// What the program shows for kValues, in field order.
const char* const kShown[] = {"2.05", "TESTMOD1v.0300", "-12.345000", "42", "04030201h", "08070605h"};
static_assert(std::size(kShown) == kFieldCount, "a text for every value field");

// The caption lines with these values, then the status line.
std::string Lines(const std::vector<std::string>& values, const char* statusLine) {
    std::string lines;
    for (int field = 0; field < kFieldCount; ++field)
        lines += std::string(Caption(field)) + ": " +
                 (field < static_cast<int>(values.size()) ? values[field] : "<no value given>") + "\n";
    if (statusLine) lines += std::string(statusLine) + "\n";
    return lines;
}

// The caption lines with the first `reached` values, then the status line.
std::string Lines(int reached, const char* statusLine) {
    std::vector<std::string> values;
    for (int field = 0; field < kFieldCount; ++field) values.push_back(field < reached ? kShown[field] : "-");
    return Lines(values, statusLine);
}

struct Case {
    const char* name;
    std::string ini;        // added to kValues
    const char* arguments;
    DWORD exitCode;
    std::string out;
    const char* errStart;   // stderr starts so ("" for empty)
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const Case kCases[] = {
    {"Success", "", "", 0, Lines(6, "Status komunikace: 0 - Vse v poradku"), ""},
    {"SeparatorGiven", "", "--decimal-separator ,", 0,
     Lines({"2,05", "TESTMOD1v.0300", "-12,345000", "42", "04030201h", "08070605h"},
           "Status komunikace: 0 - Vse v poradku"),
     ""},
    {"Cnt0Refused", "fail.cnt0 = 10\ntext.10 = CNT0 neodeslan\n", "", 1,
     Lines(3, "Chyba QUILM6283_Send: 10 - CNT0 neodeslan"), ""},
    {"DoutStatusWithAnEmptyText", "status.dout = 4294967295\ntext.4294967295 =\n", "", 1,
     Lines(5, "Status komunikace: 4294967295 - "), ""},
    {"VersionRefused", "fail.Version = 3\ntext.3 = Knihovna nedostupna\n", "", 1,
     Lines(0, "Chyba QUILM6283_Version: 3 - Knihovna nedostupna"), ""},
    {"UsageError", "", "--bogus", 2, "", "Quilm6283ProbeCli: unknown argument '--bogus'\n"},
    // The C run-time's reading of the command line: the quoted argument
    // arrives whole, its escape character shown as an escape.
    {"UsageErrorEscaped", "", "\"a b\x1B[2J\"", 2, "",
     "Quilm6283ProbeCli: unknown argument 'a b\\x1B[2J'\nTry 'Quilm6283ProbeCli --help' for more information.\n"},
    {"OptionRepeated", "", "--json --json", 2, "", "Quilm6283ProbeCli: --json is given more than once\n"},
    {"SeparatorDigit", "", "--decimal-separator=5", 2, "",
     "Quilm6283ProbeCli: --decimal-separator needs one printable ASCII character other than a digit"},
    {"TimeoutNotReached", "", "--timeout 5 --decimal-separator=~", 0,
     Lines({"2~05", "TESTMOD1v.0300", "-12~345000", "42", "04030201h", "08070605h"},
           "Status komunikace: 0 - Vse v poradku"),
     ""},
    {"TimeoutNotANumber", "", "--timeout=5s", 2, "", "Quilm6283ProbeCli: --timeout needs a positive number"},
    {"Version", "", "--version", 0, "Quilm6283ProbeCli " QPROBE_VERSION_TEXT "\n", ""},
    // A call that never returns (the simulated module's hang.<step>): the
    // texts written until then, the call named, exit code 5.
    {"HangInTheCnt0Send", "hang.cnt0 = 1\n", "--timeout 0.5", 5, Lines(3, nullptr),
     "Quilm6283ProbeCli: QUILM6283_Send (cnt0) did not return within 0.5 s\n"},
    {"HangInInit", "hang.Init = 1\n", "--timeout=0.25", 5, Lines(1, nullptr),
     "Quilm6283ProbeCli: QUILM6283_Init did not return within 0.25 s\n"},
    {"HangInErrorAfterAFailure", "fail.din = 9\nhang.Error = 1\n", "--timeout 1", 5, Lines(4, nullptr),
     "Quilm6283ProbeCli: QUILM6283_Error did not return within 1 s\n"},
    {"HangInDone", "hang.Done = 1\n", "--timeout 0.3", 5, Lines(6, "Status komunikace: 0 - Vse v poradku"),
     "Quilm6283ProbeCli: QUILM6283_Done did not return within 0.3 s\n"},
    {"Fault", "fault.cnt0 = access\n", "", 3, Lines(3, nullptr),
     "Quilm6283ProbeCli: QUILM6283_Send (cnt0): Access violation at address "},
    {"RaisedCode", "raise.Done = 0xE0001234\n", "", 3, Lines(6, "Status komunikace: 0 - Vse v poradku"),
     "Quilm6283ProbeCli: QUILM6283_Done: External exception E0001234\n"},
};

class CliProgram : public ::testing::TestWithParam<Case> {};

TEST_P(CliProgram, ExitCodeAndRedirectedOutput) {
    const Case& c = GetParam();
    const Ran ran = RunProgram(c.name, kValues + c.ini, c.arguments);
    ASSERT_EQ("", ran.error);
    EXPECT_EQ(c.exitCode, ran.exitCode);
    EXPECT_EQ(c.out, ran.out);
    EXPECT_EQ(0u, ran.err.rfind(c.errStart, 0)) << ran.err;
    EXPECT_EQ(std::string(c.errStart).empty(), ran.err.empty()) << ran.err;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, CliProgram, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& row) { return row.param.name; });

// The simulated module's own defaults, with no settings file at all.
TEST(CliProgramDefaults, SevenUtf8Lines) {
    const Ran ran = RunProgram("defaults", "", "");
    ASSERT_EQ("", ran.error);
    EXPECT_EQ(0u, ran.exitCode);
    EXPECT_EQ(Lines({"1.02", "QSIM6283v.0100", "1.234500", "4711", "0000A5F0h", "00000081h"},
                    "Status komunikace: 0 - OK (simulovany modul)"),
              ran.out);
    EXPECT_EQ("", ran.err);
}

TEST(CliProgramJson, ParsesBackWithTheRawValues) {
    const Ran ran = RunProgram("json", kValues + "status.din = 9\ntext.9 = Modul neodpovida\n", "--json");
    ASSERT_EQ("", ran.error);
    EXPECT_EQ(1u, ran.exitCode);
    const json document = json::parse(ran.out);
    EXPECT_EQ(json({{"library_version", "2.05"},
                    {"module_identity", "TESTMOD1v.0300"},
                    {"ain0", "-12.345000"},
                    {"cnt0", "42"},
                    {"din", "-"},
                    {"dout", "-"},
                    {"status_line", "Status komunikace: 9 - Modul neodpovida"}}),
              document["texts"]);
    EXPECT_EQ(205, document["values"]["library_version"]);
    EXPECT_EQ(json({{'T', 'E', 'S', 'T'}, {'M', 'O', 'D', '1'}, {'0', '3', '0', '0'}}),
              document["values"]["identity"]);
    EXPECT_EQ(-12.345, document["values"]["ain0"].get<double>());
    EXPECT_EQ(42, document["values"]["cnt0"]);
    EXPECT_EQ(json(), document["values"]["din"]);
    EXPECT_EQ(json({{"operation", "QUILM6283_Send"},
                    {"request", "din"},
                    {"request_status", true},
                    {"code", 9},
                    {"text", "Modul neodpovida"},
                    {"whole_text", "Modul neodpovida"},
                    {"text_truncated", false}}),
              document["failure"]);
    EXPECT_EQ("", ran.err);
}

// Writes bytes into a file of the scenario's folder.
void WriteBytes(const std::string& path, const std::string& bytes) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    if (file == INVALID_HANDLE_VALUE) return;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

std::string ReadBytes(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::string();
    const std::string bytes = e2e::ReadAll(file);
    CloseHandle(file);
    return bytes;
}

// "%F" in a text is the scenario's folder, with its final backslash.
std::string InFolder(std::string text, const std::string& folder) {
    for (size_t at = text.find("%F"); at != std::string::npos; at = text.find("%F", at + folder.size()))
        text.replace(at, 2, folder);
    return text;
}

const char kUsableReport[] = "path                 %FQuilm6283.dll\n" EXPECTED_REPORT_USABLE_AFTER_PATH;

struct LibraryCase {
    const char* name;
    void (*prepare)(const std::string& folder);  // changes the simulated DLL beside the program
    const char* arguments;
    DWORD exitCode;
    const char* out;  // %F: the folder
    const char* err;
};

void PrintTo(const LibraryCase& c, std::ostream* out) { *out << c.name; }

void RemoveLibrary(const std::string& folder) { DeleteFileA((folder + "Quilm6283.dll").c_str()); }
void TextAsLibrary(const std::string& folder) { WriteBytes(folder + "Quilm6283.dll", "not a DLL\r\n"); }
void TruncateLibrary(const std::string& folder) {
    const std::string dll = ReadBytes(folder + "Quilm6283.dll");
    WriteBytes(folder + "Quilm6283.dll", dll.substr(0, 4096));
}
void KeepLibrary(const std::string&) {}
void TextBesideLibrary(const std::string& folder) { WriteBytes(folder + "notes.txt", "a text\n"); }
void FolderAsLibrary(const std::string& folder) {
    DeleteFileA((folder + "Quilm6283.dll").c_str());
    CreateDirectoryA((folder + "Quilm6283.dll").c_str(), nullptr);
}

const LibraryCase kLibraryCases[] = {
    {"NotFound", RemoveLibrary, "", 4, "",
     "Quilm6283ProbeCli: Quilm6283.dll not found: looked for %FQuilm6283.dll and on the DLL search path\n"},
    {"TextFile", TextAsLibrary, "", 4, "",
     "Quilm6283ProbeCli: %FQuilm6283.dll is not a DLL: it does not start with the MZ signature\n"},
    {"TruncatedCopy", TruncateLibrary, "--decimal-separator ,", 4, "",
     "Quilm6283ProbeCli: %FQuilm6283.dll is not a DLL: the file is truncated\n"},
    {"CheckUsable", KeepLibrary, "--check-library", 0, kUsableReport, ""},
    {"CheckGivenPath", KeepLibrary, "--check-library .\\Quilm6283.dll", 0, kUsableReport, ""},
    {"CheckNotFound", RemoveLibrary, "--check-library", 4,
     "path                 not found\n"
     "usable               no: Quilm6283.dll not found: looked for %FQuilm6283.dll and on the DLL search path\n",
     ""},
    {"CheckGivenPathNotFound", KeepLibrary, "--check-library absent.dll", 4,
     "path                 not found\n"
     "usable               no: %Fabsent.dll not found\n",
     ""},
    {"CheckTextFile", TextBesideLibrary, "--check-library notes.txt", 4,
     "path                 %Fnotes.txt\n"
     "load                 not tried\n"
     "usable               no: %Fnotes.txt is not a DLL: it does not start with the MZ signature\n",
     ""},
    // The default lookup stops at a folder of the name, as the loader does.
    {"FolderInItsPlace", FolderAsLibrary, "", 4, "", "Quilm6283ProbeCli: %FQuilm6283.dll is a folder, not a DLL\n"},
    {"CheckFolderInItsPlace", FolderAsLibrary, "--check-library", 4,
     "path                 %FQuilm6283.dll\n"
     "usable               no: %FQuilm6283.dll is a folder, not a DLL\n",
     ""},
    {"CheckTruncatedCopy", TruncateLibrary, "--check-library", 4,
     "path                 %FQuilm6283.dll\n"
     "machine              x86 (0x014C)\n"
     "load                 not tried\n"
     "usable               no: %FQuilm6283.dll is not a DLL: the file is truncated\n",
     ""},
};

class CliLibrary : public ::testing::TestWithParam<LibraryCase> {};

TEST_P(CliLibrary, CheckedBeforeAnyCall) {
    const LibraryCase& c = GetParam();
    std::string folder;
    const Ran ran = RunProgram(c.name, "", c.arguments, [&](const std::string& scenario) {
        folder = scenario;
        c.prepare(scenario);
    });
    ASSERT_EQ("", ran.error);
    EXPECT_EQ(c.exitCode, ran.exitCode);
    // The file's size, hash, time stamp and version: e2e_library_identity_test.
    EXPECT_EQ(InFolder(c.out, folder), WithoutIdentityLines(ran.out));
    EXPECT_EQ(InFolder(c.err, folder), ran.err);
}

INSTANTIATE_TEST_SUITE_P(Files, CliLibrary, ::testing::ValuesIn(kLibraryCases), RowName());

TEST(CliLibraryJson, UnusableLibraryInTheUsualDocument) {
    std::string folder;
    const Ran ran = RunProgram("json-not-a-dll", "", "--json", [&](const std::string& scenario) {
        folder = scenario;
        TextAsLibrary(scenario);
    });
    ASSERT_EQ("", ran.error);
    EXPECT_EQ(4u, ran.exitCode);
    // The usual shape: every text and value, none reached.
    const json document = json::parse(ran.out);
    EXPECT_EQ(UnreachedTexts<json>(), document["texts"]);
    EXPECT_EQ(UnreachedValues<json>(), document["values"]);
    const std::string message = folder + "Quilm6283.dll is not a DLL: it does not start with the MZ signature";
    EXPECT_EQ(json({{"cause", "not_a_dll"}, {"message", message}, {"path", folder + "Quilm6283.dll"}}),
              document["library_error"]);
    EXPECT_EQ("Quilm6283ProbeCli: " + message + "\n", ran.err);
}

TEST(CliLibraryJson, CheckReportOfTheSimulatedModule) {
    std::string folder;
    const Ran ran = RunProgram("json-check", "", "--check-library --json",
                               [&](const std::string& scenario) { folder = scenario; });
    ASSERT_EQ("", ran.error);
    EXPECT_EQ(0u, ran.exitCode);
    const json report = json::parse(ran.out);
    EXPECT_EQ(true, report["usable"]);
    EXPECT_EQ(folder + "Quilm6283.dll", report["path"]);
    EXPECT_EQ(0x014C, report["machine"]);
    ASSERT_EQ(8u, report["operations"].size());
    for (const json& operation : report["operations"]) {
        EXPECT_EQ("plain", operation["export"]) << operation.dump();
        EXPECT_EQ(true, operation["resolved"]) << operation.dump();
    }
    EXPECT_EQ(json({{"tried", true}, {"loaded", true}, {"error", nullptr}, {"message", nullptr}}), report["load"]);
    EXPECT_FALSE(report.contains("library_error"));
}

// An exception names the operation it ended, its message and its code.
TEST(CliProgramJson, ExceptionIsAnObject) {
    const Ran ran = RunProgram("json-exception", kValues + "fault.din = divide\n", "--json");
    ASSERT_EQ("", ran.error);
    EXPECT_EQ(3u, ran.exitCode);
    const json document = json::parse(ran.out);
    EXPECT_EQ(json({{"operation", "QUILM6283_Send"}, {"request", "din"}, {"message", "Division by zero"},
                    {"code", 0xC0000094u}, {"thread", "probe"}}),
              document["exception"]);
    EXPECT_EQ("Quilm6283ProbeCli: QUILM6283_Send (din): Division by zero\n", ran.err);
}

// The simulated module's AIN0, 12345 with 4 decimals: 1.2345 in JSON, as a
// script comparing it expects; the text as the window shows it.
TEST(CliProgramJson, Ain0IsTheModulesDigitsRoundedOnce) {
    const Ran ran = RunProgram("json-ain0", "", "--json");
    ASSERT_EQ("", ran.error);
    EXPECT_EQ(0u, ran.exitCode) << ran.err;
    const json document = json::parse(ran.out, nullptr, false);
    EXPECT_EQ(json(1.2345), document["values"]["ain0"]);
    EXPECT_EQ(json("1.234500"), document["texts"]["ain0"]);
}

// A failure whose text could not be read, because QUILM6283_Error never
// returned: the failure without its text, the call that hung.
TEST(CliProgramJson, TimeoutWhileReadingAFailuresText) {
    const Ran ran = RunProgram("json-timeout", kValues + "status.din = 9\nhang.Error = 1\n", "--json --timeout 0.5");
    ASSERT_EQ("", ran.error);
    EXPECT_EQ(5u, ran.exitCode);
    const json document = json::parse(ran.out);
    EXPECT_EQ("-", document["texts"]["din"]);
    EXPECT_EQ("", document["texts"]["status_line"]);
    EXPECT_EQ(json(), document["values"]["din"]);
    EXPECT_EQ(json({{"operation", "QUILM6283_Send"},
                    {"request", "din"},
                    {"request_status", true},
                    {"code", 9},
                    {"text", nullptr},
                    {"whole_text", nullptr},
                    {"text_truncated", false}}),
              document["failure"]);
    EXPECT_EQ(json({{"operation", "QUILM6283_Error"}, {"request", nullptr}, {"seconds", 0.5}}), document["timeout"]);
    EXPECT_FALSE(document.contains("exception")) << document;
    EXPECT_EQ("Quilm6283ProbeCli: QUILM6283_Error did not return within 0.5 s\n", ran.err);
}

// Run in a Czech locale only (ctest's e2e_cli_cs): code page 1250 and ",".
TEST(CliProgramCzech, LibraryTextFromTheAnsiCodePageAndTheLocaleSeparator) {
    ASSERT_EQ(1250u, GetACP()) << "needs the ANSI code page 1250 of a Czech locale: Wine did not take cs_CZ.UTF-8";
    const Ran ran = RunProgram("czech", kValues + "fail.din = 9\ntext.9 = Modul neodpov\xED" "d\xE1 \xE8\n", "");
    ASSERT_EQ("", ran.error);
    EXPECT_EQ(1u, ran.exitCode);
    EXPECT_EQ(Lines({"2,05", "TESTMOD1v.0300", "-12,345000", "42", "-", "-"},
                    "Chyba QUILM6283_Send: 9 - Modul neodpov\xC3\xAD" "d\xC3\xA1 \xC4\x8D"),
              ran.out);
}

}  // namespace

namespace {

// The trace file's lines, as the program left them in the folder.
std::vector<std::string> TraceLines(const std::string& folder, const std::string& name) {
    std::vector<std::string> lines;
    HANDLE file = CreateFileA((folder + name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return lines;
    const std::string text = e2e::ReadAll(file);
    CloseHandle(file);
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start))
        lines.push_back(text.substr(start, end - start));
    return lines;
}

struct TraceRunCase {
    const char* name;
    std::string ini;
    const char* arguments;
    DWORD exitCode;
    size_t entries;            // the calls' JSON Lines in the trace
    const char* lastEvent;     // the last call entry's event
    const char* lastOperation; // and its operation
    json lastException;        // the last call entry's exception (null: none, or a start)
    bool hostEnded;            // a line says the library's process ended
};

void PrintTo(const TraceRunCase& c, std::ostream* out) { *out << c.name; }

const TraceRunCase kTraceRunCases[] = {
    // Eleven calls, each a start and an end.
    {"Full", "", "--trace trace.jsonl --trace-format jsonl", 0, 22, "end", "QUILM6283_Done", nullptr, false},
    // The call that does not return ends when the console program ends the
    // library's process after the timeout; then that process's end.
    {"HangUnderTimeout", "hang.cnt0 = 1\n", "--trace trace.jsonl --trace-format jsonl --timeout 1", 5, 14, "end",
     "QUILM6283_Send",
     {{"message", "the console program ended the library's process while QUILM6283_Send ran"}, {"code", nullptr}},
     true},
    // A fault leaves the call's end with the exception.
    {"Fault", "fault.din = divide\n", "--trace trace.jsonl --trace-format jsonl", 3, 16, "end", "QUILM6283_Send",
     {{"message", "Division by zero"}, {"code", 0xC0000094u}}, false},
};

class CliTrace : public ::testing::TestWithParam<TraceRunCase> {};

TEST_P(CliTrace, FileHoldsEveryCallToTheLastOne) {
    const TraceRunCase& c = GetParam();
    std::string folder;
    const Ran ran = RunProgram(std::string("trace-") + c.name, c.ini, c.arguments,
                               [&folder](const std::string& made) { folder = made; });
    ASSERT_EQ("", ran.error);
    EXPECT_EQ(c.exitCode, ran.exitCode) << ran.err;
    const std::vector<std::string> all = TraceLines(folder, "trace.jsonl");
    for (const std::string& line : all) ASSERT_TRUE(json::accept(line)) << line;
    // First the library's process as it starts, with its id.
    ASSERT_FALSE(all.empty());
    const json started = json::parse(all.front());
    EXPECT_EQ(json("host_started"), started.value("event", json()));
    EXPECT_LT(0u, started.value("process", 0u)) << all.front();
    std::vector<std::string> lines;
    for (const std::string& line : all)
        if (json::parse(line).contains("operation")) lines.push_back(line);
    ASSERT_EQ(c.entries, lines.size());
    const bool hostEnded = std::any_of(all.begin(), all.end(), [](const std::string& line) {
        return json::parse(line).value("event", json()) == json("host_ended");
    });
    EXPECT_EQ(c.hostEnded, hostEnded);
    const json last = json::parse(lines.back());
    EXPECT_EQ(json(c.lastEvent), last.at("event"));
    EXPECT_EQ(json(c.lastOperation), last.at("operation"));
    EXPECT_EQ(c.lastException, last.value("exception", json()));
}

INSTANTIATE_TEST_SUITE_P(SimulatedModule, CliTrace, ::testing::ValuesIn(kTraceRunCases),
                         [](const ::testing::TestParamInfo<TraceRunCase>& row) { return std::string(row.param.name); });

// --repeat against the simulated module: the text lines of each run, and
// the summary; a trace file that cannot be written is a usage error.
TEST(CliRepeat, RunsAndSummarises) {
    const Ran ran = RunProgram("repeat", "", "--repeat 3 --json");
    ASSERT_EQ("", ran.error);
    EXPECT_EQ(0u, ran.exitCode) << ran.err;
    std::vector<json> documents;
    size_t start = 0;
    for (size_t end = ran.out.find('\n'); end != std::string::npos; start = end + 1, end = ran.out.find('\n', start))
        documents.push_back(json::parse(ran.out.substr(start, end - start), nullptr, false));
    ASSERT_EQ(4u, documents.size()) << ran.out;
    for (int run = 1; run <= 3; ++run) EXPECT_EQ(json(run), documents[run - 1].value("run", json()));
    EXPECT_EQ(json(3), documents[3].at("summary").at("passed"));
    EXPECT_NE(std::string::npos, ran.err.find("Quilm6283ProbeCli: 3 runs: 3 passed, 0 failed")) << ran.err;
}

TEST(CliTraceFile, InAFolderThatIsMissingIsAUsageError) {
    const Ran ran = RunProgram("trace-missing-folder", "", "--trace no-such-folder\\trace.txt");
    ASSERT_EQ("", ran.error);
    EXPECT_EQ(2u, ran.exitCode);
    EXPECT_EQ("", ran.out);
    EXPECT_EQ(0u, ran.err.find("Quilm6283ProbeCli: --trace no-such-folder\\trace.txt: cannot be written: ")) << ran.err;
}

}  // namespace

namespace {

// A soak against the simulated module: CNT0 refused every 7th run. Every run
// opens a link (its Init succeeds), so the trace holds one Done for each.
TEST(CliRepeat, FailuresEverySeventhRunCountedAndEachLinkClosed) {
    std::string folder;
    const Ran ran = RunProgram("repeat-soak", "fail.cnt0 = 5 every 7\n",
                               "--repeat 140 --json --trace trace.jsonl --trace-format jsonl",
                               [&folder](const std::string& made) { folder = made; });
    ASSERT_EQ("", ran.error);
    EXPECT_EQ(1u, ran.exitCode) << ran.err;
    const std::string last = ran.out.substr(ran.out.rfind('\n', ran.out.size() - 2) + 1);
    const json summary = json::parse(last, nullptr, false).value("summary", json());
    EXPECT_EQ(json(140), summary.value("runs", json()));
    EXPECT_EQ(json(20), summary.value("failed", json()));
    EXPECT_EQ(json::array({{{"operation", "QUILM6283_Send"}, {"request", "cnt0"}, {"request_status", false},
                            {"code", 5}, {"runs", 20},
                            {"run_numbers", {7, 14, 21, 28, 35, 42, 49, 56, 63, 70, 77, 84, 91, 98, 105, 112, 119, 126, 133, 140}},
                            {"run_numbers_more", 0}}}),
              summary.value("failures", json()));
    // Each operation's call times, and the pass rate.
    const json calls = summary.value("calls", json());
    EXPECT_EQ(json(140), calls.value("QUILM6283_Version", json()).value("count", json())) << calls;
    EXPECT_EQ(json(120 * 4 + 20 * 2), calls.value("QUILM6283_Send", json()).value("count", json())) << calls;
    for (const auto& times : calls.items()) {
        const json& t = times.value();
        EXPECT_LE(t.at("min_us").get<double>(), t.at("mean_us").get<double>()) << times.key();
        EXPECT_LE(t.at("mean_us").get<double>(), t.at("max_us").get<double>()) << times.key();
        EXPECT_LE(t.at("p99_us").get<double>(), t.at("max_us").get<double>()) << times.key();
        EXPECT_LE(t.at("min_us").get<double>(), t.at("p99_us").get<double>()) << times.key();
    }
    EXPECT_NEAR(120.0 / 140.0, summary.value("pass_rate", 0.0), 1e-12);
    int inits = 0, dones = 0;
    for (const std::string& line : TraceLines(folder, "trace.jsonl")) {
        const json entry = json::parse(line, nullptr, false);
        if (entry.value("event", "") != "end" || entry.value("result", json()) != json(0)) continue;
        inits += entry.value("operation", "") == "QUILM6283_Init";
        dones += entry.value("operation", "") == "QUILM6283_Done";
    }
    EXPECT_EQ(140, inits);
    EXPECT_EQ(140, dones);
}

}  // namespace
