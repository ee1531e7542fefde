// The real Quilm6283ProbeCli.exe with the simulated Quilm6283.dll under Wine,
// without a display: each scenario copies both into a folder of its own with
// its own Quilm6283.ini, runs the program with its output redirected to pipes
// and compares the exit code and the UTF-8 bytes it wrote.
#include <windows.h>

#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "decode.h"
#include "probe/fields.h"
#include "qprobe_version.h"

using nlohmann::json;

namespace {

struct Ran {
    std::string error;  // why the program could not be run, if it could not
    DWORD exitCode = 0;
    std::string out;
    std::string err;
};

// A fresh, empty folder for the scenario under the temporary folder (inside
// the test's private Wine prefix).
std::string MakeFolder(const std::string& name) {
    char temp[MAX_PATH] = "";
    GetTempPathA(MAX_PATH, temp);
    const std::string base = std::string(temp) + "qprobe-e2e-cli\\";
    CreateDirectoryA(base.c_str(), nullptr);
    const std::string folder = base + name + "\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    for (const char* file : {"Quilm6283ProbeCli.exe", "Quilm6283.dll", "Quilm6283.ini"})
        DeleteFileA((folder + file).c_str());
    return folder;
}

std::string ReadAll(HANDLE pipe) {
    std::string bytes;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &read, nullptr) && read > 0) bytes.append(buffer, read);
    return bytes;
}

// Runs the program from a folder of its own with `ini` beside the DLL (none
// when empty) and the arguments as written on a command line.
Ran RunProgram(const std::string& name, const std::string& ini, const std::string& arguments) {
    Ran ran;
    const std::string bin = QPROBE_BIN_FOLDER;
    const std::string folder = MakeFolder(name);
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

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE outRead, outWrite, errRead, errWrite;
    CreatePipe(&outRead, &outWrite, &inherit, 0);
    CreatePipe(&errRead, &errWrite, &inherit, 0);
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    std::string commandLine = "\"" + exe + "\"" + (arguments.empty() ? "" : " " + arguments);
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessA(exe.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                                        folder.c_str(), &startup, &process);
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (!started) {
        ran.error = "cannot start " + exe + " (error " + std::to_string(GetLastError()) + ")";
    } else {
        std::thread errReader([&] { ran.err = ReadAll(errRead); });
        ran.out = ReadAll(outRead);
        errReader.join();
        WaitForSingleObject(process.hProcess, 60000);
        GetExitCodeProcess(process.hProcess, &ran.exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(outRead);
    CloseHandle(errRead);
    return ran;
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
static_assert(std::size(kShown) == kProbeValueCount, "a text for every value field");

// The caption lines with these values, then the status line.
std::string Lines(const std::vector<std::string>& values, const char* statusLine) {
    std::string lines;
    for (int field = 0; field < kProbeValueCount; ++field)
        lines += std::string(FieldCaption(FieldAt(field))) + ": " +
                 (field < static_cast<int>(values.size()) ? values[field] : "<no value given>") + "\n";
    if (statusLine) lines += std::string(statusLine) + "\n";
    return lines;
}

// The caption lines with the first `reached` values, then the status line.
std::string Lines(int reached, const char* statusLine) {
    std::vector<std::string> values;
    for (int field = 0; field < kProbeValueCount; ++field) values.push_back(field < reached ? kShown[field] : "-");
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
    {"Version", "", "--version", 0, "Quilm6283ProbeCli " QPROBE_VERSION_TEXT "\n", ""},
    {"Fault", "fault.cnt0 = access\n", "", 3, Lines(3, nullptr),
     "Quilm6283ProbeCli: QUILM6283_Send: Access violation at address "},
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
    Reply ain0{};
    ain0.Byte0 = 0x39;
    ain0.Byte1 = 0x30;
    ain0.Byte2 = 0x80;
    ain0.Byte3 = 3;
    EXPECT_EQ(DecodeDecimal(ain0), document["values"]["ain0"].get<double>());
    EXPECT_EQ(42, document["values"]["cnt0"]);
    EXPECT_FALSE(document["values"].contains("din"));
    EXPECT_EQ(json({{"operation", "QUILM6283_Send"},
                    {"request", "din"},
                    {"request_status", true},
                    {"code", 9},
                    {"text", "Modul neodpovida"}}),
              document["failure"]);
    EXPECT_EQ("", ran.err);
}

// An exception names the operation it ended, its message and its code.
TEST(CliProgramJson, ExceptionIsAnObject) {
    const Ran ran = RunProgram("json-exception", kValues + "fault.din = divide\n", "--json");
    ASSERT_EQ("", ran.error);
    EXPECT_EQ(3u, ran.exitCode);
    const json document = json::parse(ran.out);
    EXPECT_EQ(json({{"operation", "QUILM6283_Send"}, {"message", "Division by zero"}, {"code", 0xC0000094u}}),
              document["exception"]);
    EXPECT_EQ("Quilm6283ProbeCli: QUILM6283_Send: Division by zero\n", ran.err);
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
