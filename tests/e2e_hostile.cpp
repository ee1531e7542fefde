// Both programs against the hostile Quilm6283.dll (tests/hostile/), which
// answers as the simulated module's defaults and misbehaves inside a call as
// the row's Quilm6283Hostile.ini chooses. Each row copies a program, the DLL
// and the row's settings file into a folder of its own, named as the row,
// and checks what the console program writes and exits with, its --json
// document, and what the window program shows (through the reader) and exits
// with. The same test runs against the programs of the build it is part of,
// the windows build's and the release build's.
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/e2e_console.h"
#include "tests/e2e_folder.h"
#include "tests/row_name.h"
#include "tools/uireader/internal.h"
#include "tools/uireader/reader.h"
#include "win/code_page.h"

using nlohmann::json;

namespace {

const std::string kBin = QPROBE_BIN_FOLDER;
const std::string kHostileDll = QPROBE_HOSTILE_DLL;
const char kSettingsFile[] = "Quilm6283Hostile.ini";

// Bounds of every run: the console program's (well above the rows' own
// --timeout), and each of the reader's steps.
const DWORD kConsoleLimitMs = 15000;
const DWORD kReaderStepMs = 10000;

// ---- What the programs say: every text the rows expect ---------------------

// The simulated module's defaults as both programs show them.
const char* const kDefaultValues[6] = {"1.02", "QSIM6283v.0100", "1.234500", "4711", "0000A5F0h", "00000081h"};
const char kDefaultStatus[] = "Status komunikace: 0 - OK (simulovany modul)";

// The console program's captions, UTF-8, and the JSON's names for the texts.
const char* const kCaptions[6] = {
    "Verze knihovny: ",
    "Typ a verze modulu: ",
    "Analogov\xC3\xBD vstup AIN0: ",
    "\xC4\x8C\xC3\xADta\xC4\x8D CNT0: ",
    "Digit\xC3\xA1ln\xC3\xAD vstupy DIN0-DIN31: ",
    "Digit\xC3\xA1ln\xC3\xAD v\xC3\xBDstupy DOUT0-DOUT31: ",
};
const char* const kJsonTexts[6] = {"library_version", "module_identity", "ain0", "cnt0", "din", "dout"};
const char kCliPrefix[] = "Quilm6283ProbeCli: ";

// Messages of the exceptions that end a call; "..." stands for any text
// (a fault's address).
std::string WroteAboveArguments(const std::string& operation) {
    return operation + " wrote into the stack above its arguments";
}
const char kTextOverrun[] = "QUILM6283_Error wrote past the end of its 1024-word text";
const char kNullWrite[] = "Access violation at address ...Write of address 00000000...";
const char kNullWriteInLibraryThread[] =
    "Access violation at address ...Write of address 00000000 in a thread of the library";
std::string TriedToEndProcess(const std::string& operation, unsigned exitCode) {
    return operation + " tried to end the process with exit code " + std::to_string(exitCode);
}
std::string TriedToEndThread(const std::string& operation) {
    return operation + " tried to end the probe's thread with exit code 0";
}
std::string TriedToAbort(const std::string& operation) { return operation + " tried to abort the process"; }
const char kStackOverflow[] = "Stack overflow";
// nested_raise's second code, 0xE0484F02, which has no text of its own.
const char kNestedRaise[] = "External exception E0484F02";

const uint32_t kAccessViolation = 0xC0000005;
const uint32_t kStackOverflowCode = 0xC00000FD;
const uint32_t kNestedRaiseCode = 0xE0484F02;

// What the C++ run-time linked into the DLL may print before it aborts.
const char* const kRuntimeLineStarts[] = {"terminate called ", "  what(): "};

// The line the DLL writes to stdout itself for an operation.
std::string LibraryLine(const std::string& operation, const char* how) {
    return "Quilm6283Hostile: " + operation + " wrote this line to stdout with " + how;
}

const char kVersion[] = "QUILM6283_Version";
const char kInit[] = "QUILM6283_Init";
const char kSend[] = "QUILM6283_Send";
const char kError[] = "QUILM6283_Error";
const char kDone[] = "QUILM6283_Done";
// The calls of a full run, in their order.
const char* const kFullRunCalls[] = {
    kVersion, kInit, "QUILM6283_SetConfig", "QUILM6283_GetConfig", "QUILM6283_Send1",
    kSend,    kSend, kSend,                 kSend,                 kError,
    kDone,
};

// ---- The rows ----------------------------------------------------------------

enum class Ending {
    Values,         // the run ends as with the simulated module
    Exception,      // an exception on the probe's thread ends it in `operation`
    LibraryThread,  // a fault on a thread of the library's own ends it in `operation`
    Timeout,        // `operation` does not return within --timeout 3
};

// How a row that only the window program runs ends (WindowRows), when it is
// not as the console program's Ending says: the run is left to end by
// itself, its window not closed.
struct WindowEnd {
    bool own = false;  // the row is checked as below
    std::string box;   // the one box's text, "..." for any text; "": no box
    std::string icon = "stop";
    std::vector<std::string> buttons = {"OK"};
    std::string press;      // the button pressed on it; "": OK
    bool windowShown = false;  // the window, with all the texts, is visible before the box
    DWORD exitCode = 0;
    DWORD limitMs = 15000;  // the longest the run may take
};

struct Row {
    std::string name;
    std::string settings;  // Quilm6283Hostile.ini; "": none
    Ending ending = Ending::Values;
    std::string operation;
    std::string request;  // the request the operation carried ("ain0"), as the console program names it; "": none
    std::string message;  // the exception's message, "..." for any text
    json code;            // its code, or null
    int fields = 6;       // values the probe wrote
    bool statusShown = true;
    std::vector<std::string> libraryLines;  // what the library writes to stdout itself, in order
    bool runtimeMayPrint = false;           // the DLL's run-time's lines may come before the program's
    WindowEnd window;                       // the window program's alone
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

Row Works(const std::string& name, const std::string& settings) {
    Row row;
    row.name = name;
    row.settings = settings;
    return row;
}

Row Prints(const std::string& name, const std::string& settings, std::vector<std::string> lines) {
    Row row = Works(name, settings);
    row.libraryLines = std::move(lines);
    return row;
}

Row Ends(const std::string& name, const std::string& settings, Ending ending, const std::string& operation,
         const std::string& message, json code, int fields, bool statusShown = false) {
    Row row;
    row.name = name;
    row.settings = settings;
    row.ending = ending;
    row.operation = operation;
    row.message = message;
    row.code = std::move(code);
    row.fields = fields;
    row.statusShown = statusShown;
    return row;
}

// An exception on the probe's thread.
Row Raises(const std::string& name, const std::string& settings, const std::string& operation,
           const std::string& message, json code, int fields, bool statusShown = false) {
    return Ends(name, settings, Ending::Exception, operation, message, std::move(code), fields, statusShown);
}

// Ends its call in a way that ends the process or the probe's thread.
Row EndsInInit(const std::string& name, const std::string& behaviour, const std::string& message) {
    return Raises(name, "Init = " + behaviour + "\n", kInit, message, nullptr, 1);
}

Row Hangs(const std::string& name, const std::string& settings, const std::string& operation, int fields) {
    return Ends(name, settings, Ending::Timeout, operation, "", nullptr, fields);
}

Row WithRequest(Row row, const std::string& request) {
    row.request = request;
    return row;
}

// The call as the console program names it: "QUILM6283_Send (ain0)".
std::string ConsoleCall(const Row& row) {
    return row.operation + (row.request.empty() ? "" : " (" + row.request + ")");
}

// The C++ run-time linked into the DLL may print its lines before the program's.
Row RuntimeMayPrint(Row row) {
    row.runtimeMayPrint = true;
    return row;
}

std::vector<std::string> FullRunLines(const char* how) {
    std::vector<std::string> lines;
    for (const char* operation : kFullRunCalls) lines.push_back(LibraryLine(operation, how));
    return lines;
}

const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        // No settings file: the DLL answers as the simulated module.
        Works("behaves", ""),
        // The x87 stack left full or with a value on it.
        Works("x87_full_in_version", "Version = x87_full\n"),
        Works("x87_full_everywhere", "all = x87_full\n"),
        Works("x87_one_everywhere", "all = x87_one\n"),
        // Lines of the library's own on stdout.
        Prints("printf_in_init", "Init = printf_stdout\n", {LibraryLine(kInit, "printf")}),
        Prints("writefile_everywhere", "all = writefile_stdout\n", FullRunLines("WriteFile")),
        // Words written over the caller's frame, right above the arguments.
        Raises("stack_above_32_in_init", "Init = stack_above_32\n", kInit, WroteAboveArguments(kInit), nullptr, 1),
        WithRequest(Raises("stack_above_64_in_send", "Send = stack_above_64\n", kSend, WroteAboveArguments(kSend),
                           nullptr, 2),
                    "ain0"),
        // Error is first called for the final status line.
        Raises("error_text_1040", "Error = text_1040\n", kError, kTextOverrun, kAccessViolation, 6),
        Raises("error_text_2048", "Error = text_2048\n", kError, kTextOverrun, kAccessViolation, 6),
        Ends("thread_null_write", "Init = thread_null_write\n", Ending::LibraryThread, kInit,
             kNullWriteInLibraryThread, kAccessViolation, 1),
        Raises("chain_cleared_null_write", "Init = chain_cleared_null_write\n", kInit, kNullWrite,
               kAccessViolation, 1),
        EndsInInit("exit_process", "exit_process", TriedToEndProcess(kInit, 0)),
        EndsInInit("crt_exit", "exit", TriedToEndProcess(kInit, 0)),
        EndsInInit("crt_underscore_exit", "_exit", TriedToEndProcess(kInit, 0)),
        EndsInInit("terminate_process", "terminate_process", TriedToEndProcess(kInit, 0)),
        EndsInInit("exit_thread", "exit_thread", TriedToEndThread(kInit)),
        EndsInInit("abort", "abort", TriedToAbort(kInit)),
        RuntimeMayPrint(EndsInInit("cxx_throw", "cxx_throw", TriedToAbort(kInit))),
        // After the status line, with a code of its own.
        Raises("exit_process_7_in_done", "Done = exit_process 7\n", kDone, TriedToEndProcess(kDone, 7), nullptr,
               6, true),
        Hangs("heap_lock_sleep", "Init = heap_lock_sleep\n", kInit, 1),
        // What already works: the gate puts registers and the flag back,
        // and catches an overflow and a raise during the library's own
        // handling of an exception.
        Works("clobber_registers", "all = clobber_registers\n"),
        Works("direction_flag", "all = direction_flag\n"),
        Raises("stack_overflow", "Init = stack_overflow\n", kInit, kStackOverflow, kStackOverflowCode, 1),
        Raises("nested_raise", "Init = nested_raise\n", kInit, kNestedRaise, kNestedRaiseCode, 1),
    };
    return rows;
}

// What the console program says where the window program's containment
// answers otherwise: the library runs in a process of its own, whose end the
// console program tells against the call that ran.
std::string EndedProcess(const std::string& operation, const std::string& how) {
    return operation + " ended the library's process with " + how;
}
std::string EndedThread(const std::string& operation) { return operation + " ended the probe's thread"; }
const char kAccessViolationInALibraryThread[] = "0xC0000005 (access violation) in a thread of the library";

Row EndedIn(const std::string& name, const std::string& settings, const std::string& operation,
            const std::string& message, json code = nullptr, int fields = 1, bool statusShown = false) {
    return Raises(name, settings, operation, message, std::move(code), fields, statusShown);
}

Row ConsoleRow(Row row, Ending ending, const std::string& message, json code) {
    row.ending = ending;
    row.message = message;
    row.code = std::move(code);
    return row;
}

// The rows as the console program ends them, and its own.
std::vector<Row> ConsoleRows() {
    std::vector<Row> rows;
    for (const Row& row : Rows()) {
        const std::string& name = row.name;
        if (name == "exit_process" || name == "crt_exit" || name == "crt_underscore_exit" ||
            name == "terminate_process")
            rows.push_back(ConsoleRow(row, Ending::Exception, EndedProcess(kInit, "exit code 0"), nullptr));
        else if (name == "exit_thread")
            rows.push_back(ConsoleRow(row, Ending::Exception, EndedThread(kInit), nullptr));
        else if (name == "abort" || name == "cxx_throw")
            rows.push_back(ConsoleRow(row, Ending::Exception, EndedProcess(kInit, "exit code 3"), nullptr));
        else if (name == "exit_process_7_in_done")
            rows.push_back(ConsoleRow(row, Ending::Exception, EndedProcess(kDone, "exit code 7"), nullptr));
        else if (name == "thread_null_write")
            rows.push_back(ConsoleRow(row, Ending::LibraryThread, EndedProcess(kInit, kAccessViolationInALibraryThread),
                                      kAccessViolation));
        else
            rows.push_back(row);
    }
    // Ends no in-process containment sees: found by address, past the
    // imports, or skipping every handler.
    rows.push_back(EndedIn("exit_process_by_address", "Init = exit_process_by_address\n", kInit,
                           EndedProcess(kInit, "exit code 0")));
    rows.push_back(EndedIn("nt_terminate_process", "Init = nt_terminate_process 9\n", kInit,
                           EndedProcess(kInit, "exit code 9")));
    rows.push_back(EndedIn("terminate_thread", "Init = terminate_thread 6\n", kInit,
                           kInit + std::string(" ended the probe's thread with exit code 6")));
    rows.push_back(EndedIn("fast_fail", "Init = fast_fail\n", kInit, EndedProcess(kInit, "0xC0000409 (fast fail)"),
                           0xC0000409u));
    rows.push_back(ConsoleRow(EndedIn("crash_reporter_thread_fault", "Init = crash_reporter_thread_fault\n", kInit, ""),
                              Ending::LibraryThread, EndedProcess(kInit, kAccessViolationInALibraryThread),
                              kAccessViolation));
    rows.push_back(EndedIn("delayed_exit_thread_then_exit_process", "Init = delayed_exit_thread_then_exit_process 4\n",
                           kInit, EndedProcess(kInit, "exit code 4")));
    rows.push_back(EndedIn("delayed_exit_thread_twice", "Init = delayed_exit_thread_twice\n", kInit, EndedThread(kInit)));
    rows.push_back(Hangs("hang_in_init", "Init = hang\n", kInit, 1));
    return rows;
}

// A row the window program alone runs, left to end by itself.
Row WindowEnds(const std::string& name, const std::string& settings, WindowEnd end) {
    Row row;
    row.name = name;
    row.settings = settings;
    row.window = std::move(end);
    row.window.own = true;
    return row;
}

// The window program's texts of a box that ends the run and of the box
// about a call that does not return.
std::string WindowText(const std::string& message, const std::string& when) { return message + when + "."; }
const char kAfterTheProbe[] = " after the probe";
std::string WhileRunning(const std::string& operation) { return " while " + operation + " ran"; }
std::string HasNotReturned(const std::string& operation) { return operation + " has not returned for 10 s."; }
const char kThreadTriedToEnd[] = "A thread of the library tried to end the process with exit code ";

// The window program has no --timeout: a row that hangs is for the console
// only; the window program's own rows follow.
std::vector<Row> WindowRows() {
    std::vector<Row> rows;
    for (const Row& row : Rows())
        if (row.ending != Ending::Timeout) rows.push_back(row);
    // The library's filter that would end the process with the fault's code
    // is kept out; the program's box, exit code 3.
    rows.push_back(Ends("crash_reporter_thread_fault", "Init = crash_reporter_thread_fault\n", Ending::LibraryThread,
                        kInit, kNullWriteInLibraryThread, kAccessViolation, 1));
    // The delay-loaded ExitThread passed on for a thread of the library's,
    // then the interceptor still in place for the probe's thread.
    rows.push_back(EndsInInit("delayed_exit_thread_twice", "delayed_exit_thread_twice", TriedToEndThread(kInit)));
    rows.push_back(EndsInInit("delayed_exit_thread_then_exit_process", "delayed_exit_thread_then_exit_process 7",
                              TriedToEndProcess(kInit, 7)));
    // TerminateThread of the probe's own thread, without its detach.
    rows.push_back(EndsInInit("terminate_thread", "terminate_thread 7",
                              std::string(kInit) + " tried to end the probe's thread with exit code 7"));
    // A thread of the library's after the probe, while the window is shown.
    WindowEnd after;
    after.windowShown = true;
    after.exitCode = 3;
    after.box = WindowText(kNullWriteInLibraryThread, kAfterTheProbe);
    rows.push_back(WindowEnds("thread_fault_after_the_probe", "Done = thread_fault_later 1000\n", after));
    after.box = WindowText(kThreadTriedToEnd + std::string("7"), kAfterTheProbe);
    rows.push_back(WindowEnds("thread_exit_process_after_the_probe", "Done = thread_exit_process_later 1000 7\n", after));
    // A fault while another thread of the library holds the heap's lock: no
    // box can be made; the end without it. The faulting thread starts in the
    // first call and the lock is taken in the last; the calls between set the
    // C run-time's locale, time enough for that thread's start, which needs
    // the heap too.
    WindowEnd unseen;
    unseen.exitCode = 3;
    rows.push_back(WindowEnds("thread_fault_while_heap_locked",
                              "Version = thread_fault_later 1000\nDone = heap_lock_sleep\nall = setlocale_german\n",
                              unseen));
    // A call that does not return: asked about after 10 s, Cancel ends the
    // program; holding the heap's lock, no box can ask, the program ends.
    WindowEnd cancelled;
    cancelled.box = HasNotReturned(kSend);
    cancelled.icon = "exclamation";
    cancelled.buttons = {"&Retry", "Cancel"};
    cancelled.press = "Cancel";
    cancelled.exitCode = 5;
    cancelled.limitMs = 25000;
    rows.push_back(WindowEnds("hang_in_send_cancelled", "Send = hang\n", cancelled));
    unseen.exitCode = 5;
    unseen.limitMs = 25000;
    rows.push_back(WindowEnds("heap_lock_sleep", "Init = heap_lock_sleep\n", unseen));
    return rows;
}

// ---- Comparing -----------------------------------------------------------------

// Whether `text` is `pattern`, each "..." in it standing for any text.
bool Matches(const std::string& pattern, const std::string& text) {
    size_t from = 0;  // in pattern
    size_t at = 0;    // in text
    bool anchored = true;
    for (;;) {
        const size_t gap = pattern.find("...", from);
        const std::string piece = pattern.substr(from, gap == std::string::npos ? std::string::npos : gap - from);
        if (gap == std::string::npos) {
            if (anchored) return text.substr(at) == piece;
            return text.size() >= at + piece.size() &&
                   text.compare(text.size() - piece.size(), piece.size(), piece) == 0;
        }
        if (anchored) {
            if (text.compare(at, piece.size(), piece) != 0) return false;
            at += piece.size();
        } else {
            const size_t found = text.find(piece, at);
            if (found == std::string::npos) return false;
            at = found + piece.size();
        }
        anchored = false;
        from = gap + 3;
    }
}

// The pattern when the text matches it, else the text: EXPECT_EQ(pattern,
// AsMatched(pattern, text)) shows both when they differ.
std::string AsMatched(const std::string& pattern, const std::string& text) {
    return Matches(pattern, text) ? pattern : text;
}

// A member of a JSON object, or a marker when it has none.
json MemberOf(const json& object, const std::string& key) {
    return object.is_object() && object.contains(key) ? object.at(key) : json("<no " + key + ">");
}

std::string WithoutCarriageReturns(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> Reached(int fields) {
    std::vector<std::string> values;
    for (int field = 0; field < 6; ++field) values.push_back(field < fields ? kDefaultValues[field] : "-");
    return values;
}

std::string StatusOf(const Row& row) { return row.statusShown ? kDefaultStatus : ""; }

// The console program's six caption lines, then the status line if any.
std::string Lines(const Row& row) {
    const std::vector<std::string> values = Reached(row.fields);
    std::string lines;
    for (int field = 0; field < 6; ++field) lines += kCaptions[field] + values[field] + "\n";
    if (row.statusShown) lines += StatusOf(row) + "\n";
    return lines;
}

DWORD ExpectedExitCode(Ending ending) {
    switch (ending) {
    case Ending::Values: return 0;
    case Ending::Exception:
    case Ending::LibraryThread: return 3;
    case Ending::Timeout: return 5;
    }
    return 0;
}

const char* ThreadOf(Ending ending) { return ending == Ending::LibraryThread ? "library" : "probe"; }

// ---- Running them -------------------------------------------------------------

// A folder named `name` holding `program`, the hostile DLL and, unless
// empty, `settings` as the DLL's settings file; "" when one cannot be made,
// with the reason in `error`.
std::string MakeFolder(const std::string& name, const std::string& settings, const std::string& program,
                       std::string& error) {
    const std::string folder = e2e::FreshFolder("qprobe-e2e-hostile", name);
    for (const std::string& file : {kBin + program, kHostileDll}) {
        const std::string target = folder + file.substr(file.find_last_of("/\\") + 1);
        if (!CopyFileA(file.c_str(), target.c_str(), FALSE)) {
            error = "cannot copy " + file + " to " + folder + " (error " + std::to_string(GetLastError()) + ")";
            return "";
        }
    }
    if (!settings.empty()) {
        std::ofstream out(folder + kSettingsFile, std::ios::binary);
        out << settings;
        if (!out.flush()) {
            error = "cannot write " + folder + kSettingsFile;
            return "";
        }
    }
    return folder;
}

e2e::ConsoleRun RunConsoleIn(const std::string& folder, const std::string& arguments) {
    e2e::ConsoleRun run = e2e::RunConsole(folder + "Quilm6283ProbeCli.exe", arguments, folder, kConsoleLimitMs);
    EXPECT_EQ("", run.error);
    return run;
}

// A document without its `library` member, whose path is the run's folder.
json WithoutLibrary(json document) {
    if (document.is_object()) document.erase("library");
    return document;
}

// The --json document of a run with no settings file, made once.
const json& NormalDocument() {
    static const json document = [] {
        std::string error;
        const std::string folder = MakeFolder("normal_document", "", "Quilm6283ProbeCli.exe", error);
        EXPECT_EQ("", error);
        const e2e::ConsoleRun run = RunConsoleIn(folder, "--json");
        EXPECT_EQ(0u, run.exitCode) << run.err;
        return json::parse(run.out, nullptr, false);
    }();
    return document;
}

class HostileConsole : public ::testing::TestWithParam<Row> {
protected:
    // Copies the console program, the DLL and the settings; false when it cannot.
    bool Prepare() {
        std::string error;
        folder_ = MakeFolder(GetParam().name, GetParam().settings, "Quilm6283ProbeCli.exe", error);
        EXPECT_EQ("", error);
        return error.empty();
    }
    e2e::ConsoleRun Run(const std::string& arguments) {
        const bool hangs = GetParam().ending == Ending::Timeout;
        return RunConsoleIn(folder_, hangs ? arguments + (arguments.empty() ? "" : " ") + "--timeout 3" : arguments);
    }

    std::string folder_;
};

TEST_P(HostileConsole, Text) {
    const Row& row = GetParam();
    ASSERT_TRUE(Prepare());
    const e2e::ConsoleRun run = Run("");
    EXPECT_EQ(ExpectedExitCode(row.ending), run.exitCode);
    EXPECT_EQ(Lines(row), run.out);
    const std::string err = WithoutCarriageReturns(run.err);
    switch (row.ending) {
    case Ending::Values: {
        // The library's own lines, in order, on stderr; nothing else there.
        std::string expected;
        for (const std::string& line : row.libraryLines) expected += line + "\n";
        EXPECT_EQ(expected, err);
        break;
    }
    case Ending::Exception:
    case Ending::LibraryThread: {
        const std::vector<std::string> lines = SplitLines(err);
        ASSERT_FALSE(lines.empty()) << "no line on stderr";
        EXPECT_EQ('\n', err.back()) << err;
        const std::string expected = kCliPrefix + ConsoleCall(row) + ": " + row.message;
        EXPECT_EQ(expected, AsMatched(expected, lines.back()));
        for (size_t i = 0; i + 1 < lines.size(); ++i) {
            bool allowed = false;
            for (const char* start : kRuntimeLineStarts)
                allowed = allowed || (row.runtimeMayPrint && lines[i].rfind(start, 0) == 0);
            EXPECT_TRUE(allowed) << "stderr line " << i + 1 << " before the program's: " << lines[i];
        }
        break;
    }
    case Ending::Timeout:
        EXPECT_EQ(kCliPrefix + row.operation + " did not return within 3 s\n", err);
        break;
    }
}

TEST_P(HostileConsole, Json) {
    const Row& row = GetParam();
    ASSERT_TRUE(Prepare());
    const e2e::ConsoleRun run = Run("--json");
    EXPECT_EQ(ExpectedExitCode(row.ending), run.exitCode) << run.err;
    const json document = json::parse(run.out, nullptr, false);
    ASSERT_EQ(true, document.is_object()) << run.out;

    const json texts = MemberOf(document, "texts");
    const std::vector<std::string> values = Reached(row.fields);
    for (int field = 0; field < 6; ++field) EXPECT_EQ(json(values[field]), MemberOf(texts, kJsonTexts[field]));
    EXPECT_EQ(json(StatusOf(row)), MemberOf(texts, "status_line"));

    if (row.ending == Ending::Exception || row.ending == Ending::LibraryThread) {
        json exception = MemberOf(document, "exception");
        const json message = MemberOf(exception, "message");
        if (message.is_string() && Matches(row.message, message.get<std::string>())) exception["message"] = row.message;
        EXPECT_EQ(json({{"operation", row.operation},
                        {"request", row.request.empty() ? json() : json(row.request)},
                        {"message", row.message},
                        {"code", row.code},
                        {"thread", ThreadOf(row.ending)}}),
                  exception);
    } else {
        EXPECT_EQ(false, document.contains("exception")) << document.dump(2);
    }
    if (row.ending == Ending::Timeout) {
        EXPECT_EQ(json({{"operation", row.operation}, {"request", nullptr}, {"seconds", 3}}),
                  MemberOf(document, "timeout"));
    } else {
        EXPECT_EQ(false, document.contains("timeout")) << document.dump(2);
    }
    if (!row.libraryLines.empty()) {
        EXPECT_EQ(WithoutLibrary(NormalDocument()), WithoutLibrary(document));
        EXPECT_NE(std::string::npos, WithoutCarriageReturns(run.err).find(row.libraryLines.front())) << run.err;
    }
}

// The one box of a row that ends with an exception, none for the others.
void ExpectBoxes(const Row& row, const uireader::RunResult& r) {
    const bool boxExpected = row.ending != Ending::Values;
    ASSERT_EQ(boxExpected ? 1u : 0u, r.boxes.size());
    if (!boxExpected) return;
    const uireader::MessageBoxSeen& box = r.boxes[0];
    // The window program says when a library thread's fault came.
    const std::string text = row.ending == Ending::LibraryThread ? WindowText(row.message, WhileRunning(row.operation))
                                                                 : row.message + ".";
    EXPECT_EQ(text, AsMatched(text, box.text));
    EXPECT_EQ("Quilm6283probe", box.caption);
    EXPECT_EQ("stop", box.icon);
    EXPECT_EQ(std::vector<std::string>({"OK"}), box.buttons);
    EXPECT_EQ(false, box.mainWindowVisible);
}

// The window with the texts the probe wrote.
void ExpectWindow(const Row& row, const uireader::RunResult& r) {
    ASSERT_EQ(true, r.windowFound) << "no window read";
    EXPECT_EQ("TForm1", r.window.className);
    std::vector<std::string> values;
    for (int id = 7; id <= 12; ++id) {
        const uireader::Control* label = uireader::FindControl(r.window, id);
        values.push_back(label ? label->text : "<no Label" + std::to_string(id) + ">");
    }
    EXPECT_EQ(Reached(row.fields), values);
    const uireader::Control* bar = uireader::FindControl(r.window, 100);
    EXPECT_EQ(StatusOf(row), bar && !bar->parts.empty() ? bar->parts[0].text : "<no status panel>");
}

// What a run left to end by itself showed.
struct RunToEnd {
    std::string error;  // "" when it ended within the limit
    std::vector<uireader::MessageBoxSeen> boxes;
    bool windowFound = false;
    uireader::Window window;
    DWORD exitCode = 0;
};

// Presses the button of `box` whose text, without its '&', is `text`; OK
// for "".
void Press(HWND box, const std::string& text) {
    HWND button = nullptr;
    while ((button = FindWindowExA(box, button, "Button", nullptr)) != nullptr) {
        std::string label = uireader::TextOf(button, 1000);
        label.erase(std::remove(label.begin(), label.end(), '&'), label.end());
        if (text.empty() ? GetDlgCtrlID(button) == IDOK : label == text) break;
    }
    if (button)
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// Starts the program and, until it ends, reads its main window once it is
// visible and each box as it comes, pressing `press` on it; never closes the
// window. A run still going after `limitMs` is ended.
RunToEnd RunUntilItEnds(const std::string& exe, const std::string& press, DWORD limitMs) {
    RunToEnd run;
    std::wstring command = L"\"" + win::CodePageToWide(exe, CP_ACP) + L"\"";
    const std::wstring folder = win::CodePageToWide(exe.substr(0, exe.find_last_of("\\/") + 1), CP_ACP);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                        &process)) {
        run.error = "cannot start " + exe + " (error " + std::to_string(GetLastError()) + ")";
        return run;
    }
    CloseHandle(process.hThread);
    std::vector<HWND> read;
    const DWORD start = GetTickCount();
    for (;;) {
        HWND main = nullptr;
        for (HWND window : uireader::TopLevelWindowsOf(process.dwProcessId))
            if (IsWindowVisible(window) && uireader::ClassOf(window) == "TForm1") main = window;
        if (main && !run.windowFound) {
            DWORD_PTR ignored;
            SendMessageTimeoutA(main, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &ignored);
            run.window = uireader::ReadWindow(main, process.hProcess, 5000);
            run.windowFound = true;
        }
        for (HWND window : uireader::TopLevelWindowsOf(process.dwProcessId)) {
            if (!IsWindowVisible(window) || uireader::ClassOf(window) != "#32770" ||
                std::find(read.begin(), read.end(), window) != read.end())
                continue;
            DWORD_PTR ignored;
            SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &ignored);
            uireader::MessageBoxSeen seen = uireader::ReadMessageBox(window, 5000, 10);
            seen.mainWindowVisible = main != nullptr;
            Press(window, press);
            seen.answered = true;
            read.push_back(window);
            run.boxes.push_back(seen);
        }
        if (WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0) break;
        if (GetTickCount() - start > limitMs) {
            run.error = "still running after " + std::to_string(limitMs / 1000) + " s";
            TerminateProcess(process.hProcess, 1);
            WaitForSingleObject(process.hProcess, 5000);
            break;
        }
    }
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hProcess);
    return run;
}

// A row of the window program's own: its box, if any, its window, if shown,
// and its exit code.
void ExpectOwnEnd(const Row& row, const std::string& folder) {
    const WindowEnd& end = row.window;
    const RunToEnd run = RunUntilItEnds(folder + "Quilm6283Probe.exe", end.press, end.limitMs);
    EXPECT_EQ("", run.error);
    EXPECT_EQ(end.exitCode, run.exitCode);
    ASSERT_EQ(end.box.empty() ? 0u : 1u, run.boxes.size()) << (run.boxes.empty() ? "" : run.boxes[0].text);
    if (!end.box.empty()) {
        const uireader::MessageBoxSeen& box = run.boxes[0];
        EXPECT_EQ(end.box, AsMatched(end.box, box.text));
        EXPECT_EQ("Quilm6283probe", box.caption);
        EXPECT_EQ(end.icon, box.icon);
        EXPECT_EQ(end.buttons, box.buttons);
        EXPECT_EQ(end.windowShown, box.mainWindowVisible);
    }
    EXPECT_EQ(end.windowShown, run.windowFound);
    if (end.windowShown && run.windowFound) {
        uireader::RunResult shown;
        shown.windowFound = true;
        shown.window = run.window;
        ExpectWindow(row, shown);
    }
}

class HostileWindow : public ::testing::TestWithParam<Row> {};

TEST_P(HostileWindow, Program) {
    const Row& row = GetParam();
    static const bool unmanaged = uireader::UseUnmanagedWineWindows();  // Xvfb has no window manager
    ASSERT_EQ(true, unmanaged);
    std::string error;
    const std::string folder = MakeFolder(row.name, row.settings, "Quilm6283Probe.exe", error);
    ASSERT_EQ("", error);
    if (row.window.own) {
        ExpectOwnEnd(row, folder);
        return;
    }
    uireader::RunOptions options;
    options.exe = win::CodePageToWide(folder + "Quilm6283Probe.exe", CP_ACP);
    options.timeoutMs = kReaderStepMs;
    const uireader::RunResult r = uireader::RunAndRead(options);
    const bool passedBefore = !HasFailure();

    EXPECT_EQ(false, r.timedOut) << r.error;
    EXPECT_EQ(true, r.exited);
    ExpectBoxes(row, r);
    if (row.ending == Ending::LibraryThread) {
        // The process ends after the box; the window may or may not have
        // been there to be read.
        EXPECT_EQ(3u, r.exitCode);
    } else {
        EXPECT_EQ("", r.error);
        EXPECT_EQ(0u, r.exitCode);
        ExpectWindow(row, r);
    }
    if (passedBefore && HasFailure()) {
        std::printf("    the reader saw, in %s:\n", folder.c_str());
        for (const std::string& line : uireader::Describe(r)) std::printf("      %s\n", line.c_str());
        std::fflush(stdout);
    }
}

// The patterns of the messages whose address varies.
struct PatternCase {
    std::string name;
    std::string pattern;
    std::string text;
    bool matches;
};

void PrintTo(const PatternCase& row, std::ostream* out) { *out << row.name; }

class TextPattern : public ::testing::TestWithParam<PatternCase> {};

TEST_P(TextPattern, MatchesAsStated) {
    const PatternCase& row = GetParam();
    EXPECT_EQ(row.matches, Matches(row.pattern, row.text)) << "pattern: " << row.pattern << "\n   text: " << row.text;
}

const char kFaultInModule[] =
    "Access violation at address 6C141622 in module 'Quilm6283.dll'. Write of address 00000000";

INSTANTIATE_TEST_SUITE_P(
    Hostile, TextPattern,
    ::testing::Values(PatternCase{"Equal", "Stack overflow", "Stack overflow", true},
                      PatternCase{"LongerText", "Stack overflow", "Stack overflow.", false},
                      PatternCase{"ShorterText", "Stack overflow", "Stack", false},
                      PatternCase{"FaultOnTheProbesThread", kNullWrite, kFaultInModule, true},
                      PatternCase{"FaultOfAReadNotAWrite", kNullWrite,
                                  "Access violation at address 6C141622. Read of address 00000000", false},
                      PatternCase{"FaultInALibraryThread", kNullWriteInLibraryThread,
                                  kFaultInModule + std::string(" in a thread of the library"), true},
                      PatternCase{"FaultNotSaidToBeInALibraryThread", kNullWriteInLibraryThread, kFaultInModule,
                                  false},
                      PatternCase{"OtherStart", kNullWrite, "Access denied. Write of address 00000000", false},
                      // The pieces around a gap may not overlap in the text.
                      PatternCase{"OverlappingPieces", "ab...ba", "aba", false},
                      PatternCase{"EmptyGap", "ab...ba", "abba", true}),
    RowName());

INSTANTIATE_TEST_SUITE_P(Hostile, HostileConsole, ::testing::ValuesIn(ConsoleRows()), RowName());

// ---- The console program's runs and the library's process ---------------------

// The console program in a folder of its own with the DLL and `settings`.
e2e::ConsoleRun RunConsoleWith(const std::string& name, const std::string& settings, const std::string& arguments,
                               std::string* folderMade = nullptr) {
    std::string error;
    const std::string folder = MakeFolder(name, settings, "Quilm6283ProbeCli.exe", error);
    EXPECT_EQ("", error);
    if (folderMade) *folderMade = folder;
    return RunConsoleIn(folder, arguments);
}

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// A thread of the library that ends its process while no call runs: told
// between which runs, a new process for the next run, every run printed
// once; exit 3.
TEST(HostileConsoleRuns, EndBetweenRunsIsToldAndTheRunsGoOn) {
    const e2e::ConsoleRun run =
        RunConsoleWith("end_between_runs", "Done = thread_exit_process_later 300\n", "--repeat 3 --interval 1");
    EXPECT_EQ(3u, run.exitCode) << run.err;
    for (const char* prefix : {"[run 1 ", "[run 2 ", "[run 3 "}) EXPECT_EQ(7u, Count(run.out, prefix)) << run.out;
    const std::string err = WithoutCarriageReturns(run.err);
    for (const char* line : {"the library's process ended with exit code 0 between runs 1 and 2\n",
                             "the library's process ended with exit code 0 between runs 2 and 3\n",
                             "3 runs: 3 passed, 0 failed, 0 ended by an exception, 0 timed out\n"})
        EXPECT_EQ(1u, Count(err, kCliPrefix + std::string(line))) << err;
}

// A thread of the library that faults after the last run: the program has
// ended the library's process by then; the run is printed once, exit 0.
TEST(HostileConsoleRuns, AFaultAfterTheLastRunChangesNothing) {
    const e2e::ConsoleRun once = RunConsoleWith("fault_after_the_run", "Done = thread_fault_later 1500\n", "--json");
    EXPECT_EQ(0u, once.exitCode) << once.err;
    const json document = json::parse(once.out, nullptr, false);
    EXPECT_EQ(WithoutLibrary(NormalDocument()), WithoutLibrary(document));
    const e2e::ConsoleRun repeated =
        RunConsoleWith("fault_after_the_runs", "Done = thread_fault_later 1500\n", "--repeat 2 --json");
    EXPECT_EQ(0u, repeated.exitCode) << repeated.err;
    EXPECT_EQ(1u, Count(repeated.out, "{\"run\":1,")) << repeated.out;
    EXPECT_EQ(1u, Count(repeated.out, "{\"run\":2,")) << repeated.out;
    EXPECT_EQ(1u, Count(repeated.out, "{\"summary\":")) << repeated.out;
}

// The library's C run-time locale is its process's: the program's numbers
// keep their point.
TEST(HostileConsoleRuns, TheLibrarysLocaleStaysInItsProcess) {
    const e2e::ConsoleRun run = RunConsoleWith("setlocale", "all = setlocale_german\n", "--repeat 2");
    EXPECT_EQ(0u, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, run.err.find(std::string(kCliPrefix) + "  ain0: min 1.234500, max 1.234500, mean 1.234500"))
        << run.err;
}

// A DllMain that does not return, faults or ends its process: the load is
// bounded by --timeout (exit 5 for the probe), and the check names it.
TEST(HostileConsoleRuns, DllMainThatHangsFaultsOrEndsItsProcess) {
    const struct {
        const char* name;
        const char* settings;
        const char* arguments;
        DWORD exitCode;
        const char* said;  // after the DLL's path: on stderr for the probe, in the report for the check
    } rows[] = {
        {"dllmain_hang", "DllMain = hang\n", "--timeout 3", 5,
         " failed to initialise: loading it did not end within 3 s (its DllMain did not return)\n"},
        {"dllmain_hang_check", "DllMain = hang\n", "--check-library --timeout 3", 4,
         "\nload                 failed: loading it did not end within 3 s (its DllMain did not return)\n"},
        {"dllmain_exit_process", "DllMain = exit_process 0\n", "", 4,
         " failed to initialise: loading it ended the library's process with exit code 0\n"},
        {"dllmain_exit_process_check", "DllMain = exit_process 0\n", "--check-library", 4,
         "\nload                 failed: loading it ended the library's process with exit code 0\n"},
        {"dllmain_null_write_check", "DllMain = null_write\n", "--check-library", 4, "\nload                 failed: "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string folder;
        const e2e::ConsoleRun run = RunConsoleWith(row.name, row.settings, row.arguments, &folder);
        EXPECT_EQ(row.exitCode, run.exitCode) << run.err;
        const bool check = std::string(row.arguments).find("--check-library") != std::string::npos;
        if (check) {
            EXPECT_NE(std::string::npos, WithoutCarriageReturns(run.out).find(row.said)) << run.out;
        } else {
            EXPECT_EQ("", run.out);
            EXPECT_EQ(kCliPrefix + folder + "Quilm6283.dll" + row.said, WithoutCarriageReturns(run.err));
        }
    }
}

// The processes of the console program that `parent` started.
std::vector<DWORD> ChildrenOf(DWORD parent) {
    std::vector<DWORD> children;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return children;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    // The console program's own processes, not a console host Wine starts.
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (entry.th32ParentProcessID == parent && _wcsicmp(entry.szExeFile, L"Quilm6283ProbeCli.exe") == 0)
            children.push_back(entry.th32ProcessID);
    CloseHandle(snapshot);
    return children;
}

// The console program killed while a call hangs: its library's process
// does not outlive it.
TEST(HostileConsoleRuns, NoLibraryProcessOutlivesAKilledConsoleProgram) {
    std::string error;
    const std::string folder = MakeFolder("killed_in_a_hang", "Send = hang\n", "Quilm6283ProbeCli.exe", error);
    ASSERT_EQ("", error);
    std::wstring command = L"\"" + win::CodePageToWide(folder + "Quilm6283ProbeCli.exe", CP_ACP) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION console{};
    ASSERT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                               win::CodePageToWide(folder, CP_ACP).c_str(), &startup, &console));
    CloseHandle(console.hThread);
    std::vector<HANDLE> hosts;
    for (int waited = 0; hosts.empty() && waited < 100; ++waited) {
        Sleep(100);
        for (DWORD child : ChildrenOf(console.dwProcessId))
            if (HANDLE host = OpenProcess(SYNCHRONIZE, FALSE, child)) hosts.push_back(host);
    }
    ASSERT_EQ(1u, hosts.size()) << "the console program started no library process";
    Sleep(500);  // the call hangs by now
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(hosts[0], 0)) << "the library's process ended by itself";
    TerminateProcess(console.hProcess, 9);
    WaitForSingleObject(console.hProcess, 5000);
    CloseHandle(console.hProcess);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hosts[0], 10000)) << "the library's process outlived its program";
    for (HANDLE host : hosts) {
        TerminateProcess(host, 1);
        CloseHandle(host);
    }
}

// Started by hand, the host role refuses to run.
TEST(HostileConsoleRuns, TheHostRoleRefusesToRunWithoutItsProgram) {
    for (const char* arguments : {"--library-host", "--library-host 1 2 3 4", "--library-host 0 0 0 0"}) {
        SCOPED_TRACE(arguments);
        const e2e::ConsoleRun run = RunConsoleWith("host_role_by_hand", "", arguments);
        EXPECT_EQ(2u, run.exitCode);
        EXPECT_EQ("", run.out);
        EXPECT_EQ(std::string(kCliPrefix) +
                      "--library-host is for the program's own use: it hosts the library for the Quilm6283ProbeCli "
                      "that started it\n",
                  WithoutCarriageReturns(run.err));
    }
}
INSTANTIATE_TEST_SUITE_P(Hostile, HostileWindow, ::testing::ValuesIn(WindowRows()), RowName());

}  // namespace
