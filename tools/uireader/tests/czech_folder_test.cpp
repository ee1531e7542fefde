// The reader program, the program and the simulated module copied into a
// folder whose name has letters the ANSI code page lacks ("Čítač ř"; the
// test runs with LANG=C.UTF-8, which gives code page 1252) and the reader
// started from there with that path on its command line: it must start the
// program there, read its window, write the picture there, and name the
// folder rightly in its messages.
#include <windows.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include "tests/ansi_text.h"
#include "tests/window_design.h"
#include "tools/uireader/reader.h"
#include "win/code_page.h"

namespace {

const wchar_t kFolderName[] = L"\u010C\u00EDta\u010D \u0159";

std::wstring Folder() { return std::wstring(QPROBE_TEST_FOLDER) + kFolderName + L"\\"; }

// A fresh copy of the three files in the folder; "" or what went wrong.
std::string CopyBinIntoFolder() {
    const std::wstring folder = Folder();
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return "cannot make the folder (error " + std::to_string(GetLastError()) + ")";
    for (const wchar_t* file : {L"uireader.exe", L"Quilm6283Probe.exe", L"Quilm6283.dll"})
        if (!CopyFileW((std::wstring(QPROBE_BIN_FOLDER) + file).c_str(), (folder + file).c_str(), FALSE))
            return "cannot copy " + win::WideToUtf8(file) + " (error " +
                   std::to_string(GetLastError()) + ")";
    return "";
}

struct Ran {
    std::string error;  // why the reader could not be run
    DWORD exitCode = 0;
    std::vector<std::string> lines;  // its standard output
};

// Runs the folder's uireader.exe there with `arguments`, its standard output
// to a pipe.
Ran RunReader(const std::vector<std::wstring>& arguments) {
    Ran ran;
    const std::wstring folder = Folder();
    const std::wstring reader = folder + L"uireader.exe";
    std::wstring commandLine = L"\"" + reader + L"\"";
    for (const std::wstring& argument : arguments) commandLine += L" \"" + argument + L"\"";

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE outRead = nullptr, outWrite = nullptr;
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) {
        ran.error = "no pipe";
        return ran;
    }
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = outWrite;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(reader.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                                        folder.c_str(), &startup, &process);
    CloseHandle(outWrite);
    if (!started) {
        ran.error = "cannot start the reader (error " + std::to_string(GetLastError()) + ")";
        CloseHandle(outRead);
        return ran;
    }
    std::string out;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(outRead, buffer, sizeof buffer, &read, nullptr) && read > 0) out.append(buffer, read);
    CloseHandle(outRead);
    if (WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0) ran.error = "the reader did not end";
    GetExitCodeProcess(process.hProcess, &ran.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ran.lines.push_back(line);
        start = end + 1;
    }
    return ran;
}

// The quoted text at the end of the line that starts with `start`, or a
// marker when there is none.
std::string TextOfLine(const std::vector<std::string>& lines, const std::string& start, const std::string& before) {
    for (const std::string& line : lines) {
        if (line.rfind(start, 0) != 0) continue;
        const size_t quote = line.find(before + "\"");
        if (quote == std::string::npos || line.back() != '"') return "<no text in: " + line + ">";
        const size_t begin = quote + before.size() + 1;
        return line.substr(begin, line.size() - 1 - begin);
    }
    return "<no line " + start + ">";
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string joined;
    for (const std::string& line : lines) joined += "  " + line + "\n";
    return joined;
}

// A UTF-8 text as the window holds it in code page 1252, where "Č", "č" and
// "ř" are "C", "c" and "r", and as the reader prints it with --utf8.
std::string ThroughCodePage(const char* utf8) { return tests::Utf8FromAnsi(tests::AnsiFromUtf8(utf8)); }

struct Expected {
    std::string line;  // how the line starts
    std::string text;  // its quoted text, UTF-8
};

// The window's title, the captions and the simulated module's values by
// control ID, and the status line.
std::vector<Expected> ExpectedTexts() {
    std::vector<Expected> expected{
        {"window class \"" + std::string(tests::kFormClass) + "\"", ThroughCodePage(tests::kFormTitle)}};
    const char* const values[tests::kFieldCount] = {"1.02", "QSIM6283v.0100", "1.234500", "4711", "0000A5F0h",
                                                    "00000081h"};
    for (int field = 0; field < tests::kFieldCount; ++field) {
        expected.push_back({"control " + std::to_string(tests::CaptionLabel(field).id) + " class ",
                            ThroughCodePage(tests::Caption(field))});
        expected.push_back({"control " + std::to_string(tests::ValueLabel(field).id) + " class ", values[field]});
    }
    expected.push_back({"control " + std::to_string(tests::kStatusBar.id) + " part 0 ",
                        "Status komunikace: 0 - OK (simulovany modul)"});
    return expected;
}

class CzechFolder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(1252u, GetACP()) << "needs code page 1252, which lacks the folder's letters (LANG=C.UTF-8)";
        ASSERT_EQ("", CopyBinIntoFolder());
    }
};

TEST_F(CzechFolder, ReaderStartsAndReadsTheProgramThere) {
    const std::wstring picture = Folder() + L"okno \u0159.png";
    DeleteFileW(picture.c_str());
    const Ran ran = RunReader({L"--utf8", L"--png", picture, Folder() + L"Quilm6283Probe.exe"});
    ASSERT_EQ("", ran.error);
    EXPECT_EQ(0u, ran.exitCode) << Joined(ran.lines);
    for (const Expected& expected : ExpectedTexts()) {
        const std::string before = expected.line.rfind("window", 0) == 0 ? " title " : " text ";
        EXPECT_EQ(expected.text, TextOfLine(ran.lines, expected.line, before)) << expected.line;
    }
    EXPECT_EQ(1u, std::count(ran.lines.begin(), ran.lines.end(), "exit code 0")) << Joined(ran.lines);

    HANDLE file = CreateFileW(picture.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file) << "no picture in the folder";
    char signature[8] = {};
    DWORD read = 0;
    ReadFile(file, signature, sizeof signature, &read, nullptr);
    CloseHandle(file);
    EXPECT_EQ(std::string("\x89PNG\r\n\x1A\n", 8), std::string(signature, read));
}

// A program that is not there: the error names its path, in UTF-8 with
// --utf8, else in the code page, as the system's conversion gives it.
struct MissingCase {
    const char* name;
    bool utf8;
    UINT codePage;
};

void PrintTo(const MissingCase& c, std::ostream* out) { *out << c.name; }

class CzechFolderMissingProgram : public CzechFolder, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(CzechFolderMissingProgram, ErrorNamesThePathInTheOutputsEncoding) {
    const MissingCase& c = GetParam();
    const std::wstring missing = Folder() + L"chyb\u00ED \u0159.exe";
    std::vector<std::wstring> arguments{missing};
    if (c.utf8) arguments.insert(arguments.begin(), L"--utf8");
    const Ran ran = RunReader(arguments);
    ASSERT_EQ("", ran.error);
    EXPECT_EQ(1u, ran.exitCode);
    ASSERT_FALSE(ran.lines.empty());
    EXPECT_EQ("error: cannot start " + uireader::Quote(win::WideToCodePage(missing, c.codePage)) + ": error 2",
              ran.lines.back());
}

INSTANTIATE_TEST_SUITE_P(Outputs, CzechFolderMissingProgram,
                         ::testing::Values(MissingCase{"Utf8", true, CP_UTF8}, MissingCase{"CodePage", false, CP_ACP}),
                         [](const ::testing::TestParamInfo<MissingCase>& row) { return std::string(row.param.name); });

}  // namespace
