// Both programs against Quilm6283.dll built the ways vendors' DLLs differ
// from the binding (tests/misbuilt/), and against the simulated DLL for
// reference. Each row copies the programs and its files into a folder of its
// own and checks what the window program shows (through the reader), what the
// console program writes and exits with, and what its --check-library says.
// The same test runs against the programs of the build it is part of, the
// windows build's and the release build's.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/e2e_console.h"
#include "tests/e2e_folder.h"
#include "tests/window_design.h"
#include "tools/uireader/reader.h"
#include "win/code_page.h"

using nlohmann::json;

namespace {

const std::string kBin = QPROBE_BIN_FOLDER;
const std::string kMisbuilt = QPROBE_MISBUILT_FOLDER;

// ---- What the programs say: every text the rows expect ---------------------

// The simulated module's defaults as both programs show them.
const char* const kDefaultValues[6] = {"1.02", "QSIM6283v.0100", "1.234500", "4711", "0000A5F0h", "00000081h"};
const char kDefaultStatus[] = "Status komunikace: 0 - OK (simulovany modul)";

const char kCliPrefix[] = "Quilm6283ProbeCli: ";

// An exception inside a call: the console program's "<operation>: <message>",
// the window's box the message with a final ".".
const char kShortSendMessage[] = "QUILM6283_Send took 16 bytes of arguments; the binding passes 20";
std::string LacksOperationMessage(const std::string& operation) {
    return "Quilm6283.dll lacks the operation " + operation;
}

// The library cannot be used; "{dll}" stands for the full path of the
// Quilm6283.dll beside the program.
const char kNotFound[] = "Quilm6283.dll not found: looked for {dll} and on the DLL search path";
const char kNotX86[] = "{dll} is not a 32-bit x86 DLL: it is x64 (machine 0x8664)";
const char kNeedsHelper[] = "{dll} needs Quilm6283Helper.dll, which was not found";
const char kNeedsDeep[] = "{dll} needs Quilm6283Vendor.dll, which needs Quilm6283Usb.dll, which was not found";
const char kForwardedToMissing[] =
    "{dll}: QUILM6283_Done is forwarded to Quilm6283Gone.QUILM6283_Done; Quilm6283Gone.dll was not found";
const char kForwardedToLacking[] =
    "{dll}: QUILM6283_Done is forwarded to Quilm6283Helper.QUILM6283_Done; Quilm6283Helper.dll does not export "
    "QUILM6283_Done";
const char kFolder[] = "{dll} is a folder, not a DLL";
const char kUnreadableStart[] = "{dll} can't be read: ";
const char kInitFailedStart[] = "{dll} failed to initialise: ";
const char kLacksStart[] = "{dll} lacks ";

// --check-library's last item, "usable", and its verdict after the padding:
// "yes", or "no: " and the reason the console program gives.
const char kVerdictItem[] = "usable";
const char kUsable[] = "yes";
const char kUnusableStart[] = "no: ";

// What Wine 8's loader ends a program with when it refuses to start it: the
// process ends before any window, with no box.
const DWORD kDllNotFound = 0xC0000135;    // also for a DLL of another machine
const DWORD kDllInitFailed = 0xC0000142;  // DllMain returned FALSE
const char kEndedBeforeWindow[] = "the process ended before a window was visible";

// The code Wine's stub for a missing export raises.
const DWORD kWineStub = 0x80000100;

// The operations in binding order, without "QUILM6283_", with their
// argument bytes.
struct Operation {
    const char* name;
    int bytes;
};
const Operation kOperations[8] = {
    {"Version", 4}, {"Init", 8}, {"SetConfig", 16}, {"GetConfig", 16},
    {"Send1", 16},  {"Send", 20}, {"Error", 8},     {"Done", 4},
};
std::string FullName(const Operation& operation) { return std::string("QUILM6283_") + operation.name; }

// ---- The rows ----------------------------------------------------------------

struct WindowExpected {
    DWORD loaderStatus = 0;  // not 0: the program never starts, and ends with this
    std::string box;         // the message box's text; "": none
    std::vector<std::string> values;  // Label7..Label12
    std::string status;               // the status line
};

struct ConsoleExpected {
    DWORD exitCode = 0;
    std::string out;
    std::string err;            // "{dll}" for the path
    std::string cause;          // library_error's cause with --json; "": none
    std::string causeMembers;   // its cause-specific members, a JSON object
    std::string exception;      // the exception object with --json, JSON; "": none
};

// What is in Quilm6283.dll's place beside the programs.
enum class Place {
    Files,   // the row's files
    Folder,  // a folder of that name
    Locked,  // the row's files, Quilm6283.dll held open without sharing while the program runs
};

struct Row {
    std::string name;
    std::vector<std::string> files;  // copied beside the programs
    WindowExpected window;
    ConsoleExpected console;
    bool usable;  // --check-library's verdict
    Place place = Place::Files;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

std::vector<std::string> Reached(int fields) {
    std::vector<std::string> values;
    for (int field = 0; field < 6; ++field) values.push_back(field < fields ? kDefaultValues[field] : "-");
    return values;
}

// The console program's six caption lines, then the status line if any.
std::string Lines(int fields, const std::string& statusLine) {
    const std::vector<std::string> values = Reached(fields);
    std::string lines;
    for (int field = 0; field < tests::kFieldCount; ++field)
        lines += std::string(tests::Caption(field)) + ": " + values[field] + "\n";
    if (!statusLine.empty()) lines += statusLine + "\n";
    return lines;
}

std::string Misbuilt(const std::string& variant) { return kMisbuilt + variant + "/Quilm6283.dll"; }

Row Works(const std::string& name, std::vector<std::string> files) {
    return {name, std::move(files), {0, "", Reached(6), kDefaultStatus},
            {0, Lines(6, kDefaultStatus), "", "", "", ""}, true};
}

// The request the probe's call carries at this many fields written, as the
// console program names it: QUILM6283_Send's after the identity; none for
// the other operations.
json RequestAt(const std::string& operation, int fields) {
    const char* const requests[] = {"ain0", "cnt0", "din", "dout"};
    if (operation != "QUILM6283_Send" || fields < 2 || fields > 5) return nullptr;
    return requests[fields - 2];
}

// Loads, but a call raises: the box, then what was written before it.
Row Raises(const std::string& name, const std::string& variant, const std::string& operation, const std::string& message,
           const json& code, int fields, bool statusShown) {
    const std::string status = statusShown ? kDefaultStatus : "";
    const json request = RequestAt(operation, fields);
    const std::string call = operation + (request.is_null() ? "" : " (" + request.get<std::string>() + ")");
    return {name,
            {Misbuilt(variant)},
            {0, message + ".", Reached(fields), status},
            {3, Lines(fields, status), kCliPrefix + call + ": " + message + "\n", "", "",
             json({{"operation", operation}, {"request", request}, {"message", message}, {"code", code}, {"thread", "probe"}})
                 .dump()},
            true};
}

// The loader refuses it; the console program calls nothing.
Row Unusable(const std::string& name, std::vector<std::string> files, DWORD loaderStatus, const std::string& message,
             const char* cause, const std::string& members) {
    return {name, std::move(files), {loaderStatus, "", {}, ""},
            {4, "", kCliPrefix + message + "\n", cause, members, ""}, false};
}

// Under Wine a missing operation is bound to a stub that raises when called:
// the window program runs until it calls it, having shown `fields` values
// and, if `statusShown`, the status line. Windows' loader refuses the program
// instead (0xC0000139, "entry point not found").
Row Missing(const char* operation, int fields, bool statusShown) {
    const std::string missing = std::string("QUILM6283_") + operation;
    const std::string variant = std::string("missing_") + operation;
    Row row = Raises(variant, variant, missing, LacksOperationMessage(missing), kWineStub, fields, statusShown);
    row.console = {4, "", kCliPrefix + std::string(kLacksStart) + missing + "\n", "missing_operations",
                   json({{"operations", {{{"name", missing}, {"exported_as", nullptr}}}}}).dump(), ""};
    row.usable = false;
    return row;
}

// QUILM6283_Done forwarded where it does not resolve: under Wine the window
// program gets the stub of a missing operation, as for missing_Done; the
// console program names where the forwarder leads and calls nothing.
Row ForwardedDone(const std::string& name, std::vector<std::string> files, const std::string& message,
                  const char* cause, const std::string& members) {
    Row row = Missing("Done", 6, true);
    row.name = name;
    row.files = std::move(files);
    row.console = {4, "", kCliPrefix + message + "\n", cause, members, ""};
    return row;
}

// Every operation under a decorated name: "NAME@N" or "_NAME@N".
Row Decorated(const std::string& name, const std::string& variant, const std::string& prefix) {
    std::string list;
    json operations = json::array();
    for (const Operation& operation : kOperations) {
        const std::string exported = prefix + FullName(operation) + "@" + std::to_string(operation.bytes);
        list += (list.empty() ? "" : ", ") + FullName(operation) + " (exported as " + exported + ")";
        operations.push_back({{"name", FullName(operation)}, {"exported_as", exported}});
    }
    Row row = Raises(name, variant, "QUILM6283_Version", LacksOperationMessage("QUILM6283_Version"), kWineStub, 0,
                     false);
    row.console = {4, "", kCliPrefix + std::string(kLacksStart) + list + "\n", "missing_operations",
                   json({{"operations", operations}}).dump(), ""};
    row.usable = false;
    return row;
}

// The system's text for an error, without the line end, as the console
// program quotes it.
std::string SystemText(DWORD error) {
    char text[512] = "";
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                        0, text, sizeof text, nullptr);
    std::string trimmed(text, length);
    while (!trimmed.empty() && (trimmed.back() == '\r' || trimmed.back() == '\n' || trimmed.back() == ' '))
        trimmed.pop_back();
    return trimmed;
}

const DWORD kErrorDllInitFailed = 1114;  // what LoadLibrary reports for a DllMain that fails
const DWORD kErrorSharingViolation = 32;

Row InPlace(Row row, Place place) {
    row.place = place;
    return row;
}

const std::vector<Row> kRows = {
    Works("simulated_module", {kBin + "Quilm6283.dll"}),
    // The test library built as bound: its answers are the simulated module's.
    Works("as_bound", {Misbuilt("stdcall")}),
    // The gate takes a cdecl library's arguments back off the stack itself.
    Works("cdecl", {Misbuilt("cdecl")}),
    // Its Send takes 16 bytes: caught at the first Send, before its result
    // (a DOUT refusal the library reports only in the reply) is trusted.
    Raises("send_short", "send_short", "QUILM6283_Send", kShortSendMessage, nullptr, 2, false),
    // Windows' loader refuses these as it does a missing operation.
    Decorated("decorated_mingw", "decorated_mingw", ""),
    Decorated("decorated_msvc", "decorated_msvc", "_"),
    Missing("Version", 0, false),
    Missing("Init", 1, false),
    Missing("SetConfig", 1, false),
    Missing("GetConfig", 1, false),
    Missing("Send1", 1, false),
    Missing("Send", 2, false),
    // Error is first called for the final status line, Done after it.
    Missing("Error", 6, false),
    Missing("Done", 6, true),
    // Windows: 0xC0000142 too, with its "unable to start correctly" box.
    Unusable("init_fails", {Misbuilt("init_fails")}, kDllInitFailed,
             kInitFailedStart + SystemText(kErrorDllInitFailed) + " (error " + std::to_string(kErrorDllInitFailed) +
                 ")",
             "init_failed", json({{"error", kErrorDllInitFailed}}).dump()),
    // Windows: 0xC0000135, with a box naming Quilm6283Helper.dll.
    Unusable("needs_missing_dll", {Misbuilt("needs_missing_dll")}, kDllNotFound, kNeedsHelper,
             "missing_dependency", R"({"dependencies": ["Quilm6283Helper.dll"]})"),
    // The same DLL with its companion beside it.
    Works("needs_missing_dll_with_helper", {Misbuilt("needs_missing_dll"), kMisbuilt + "helper/Quilm6283Helper.dll"}),
    // Two levels down: Quilm6283Vendor.dll is there, the Quilm6283Usb.dll
    // it needs is not.
    Unusable("needs_deep_missing_dll", {Misbuilt("needs_deep"), kMisbuilt + "vendor/Quilm6283Vendor.dll"},
             kDllNotFound, kNeedsDeep, "missing_dependency",
             R"({"dependencies": ["Quilm6283Usb.dll"],
                 "chains": [["Quilm6283.dll", "Quilm6283Vendor.dll", "Quilm6283Usb.dll"]]})"),
    Works("needs_deep_with_all", {Misbuilt("needs_deep"), kMisbuilt + "vendor/Quilm6283Vendor.dll",
                                  kMisbuilt + "usb/Quilm6283Usb.dll"}),
    // QUILM6283_Done forwarded to a DLL that is not there, to one that lacks
    // it, and to one that has it. Windows' loader does not start a program
    // with an import it cannot bind.
    ForwardedDone("forward_missing_dll", {Misbuilt("forward_missing_dll")}, kForwardedToMissing, "missing_dependency",
                  R"({"dependencies": ["Quilm6283Gone.dll"], "chains": [["Quilm6283.dll", "Quilm6283Gone.dll"]]})"),
    ForwardedDone("forward_lacking", {Misbuilt("forward_lacking"), kMisbuilt + "helper/Quilm6283Helper.dll"},
                  kForwardedToLacking, "missing_operations",
                  R"({"operations": [{"name": "QUILM6283_Done", "exported_as": null}]})"),
    Works("forward_present", {Misbuilt("forward_present"), kMisbuilt + "done/Quilm6283Done.dll"}),
    // Windows: 0xC000007B, "unable to start correctly"; Wine passes over a
    // DLL of another machine and finds none.
    Unusable("x64", {Misbuilt("x64")}, kDllNotFound, kNotX86, "wrong_machine", R"({"machine": 34404})"),
    Unusable("not_found", {}, kDllNotFound, kNotFound, "not_found", "{}"),
    // Found by the default lookup, and not a DLL: a folder, a file no one
    // else may open.
    InPlace(Unusable("folder", {}, kDllNotFound, kFolder, "not_a_dll", "{}"), Place::Folder),
    InPlace(Unusable("locked", {kBin + "Quilm6283.dll"}, kDllNotFound,
                     kUnreadableStart + SystemText(kErrorSharingViolation) + " (error " +
                         std::to_string(kErrorSharingViolation) + ")",
                     "unreadable", json({{"error", kErrorSharingViolation}}).dump()),
            Place::Locked),
};

// ---- Running them -------------------------------------------------------------

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string FileName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A folder under the temporary folder (inside the test's Wine prefix)
// holding `program` and the row's files and nothing else, or a folder in
// Quilm6283.dll's place; "" when one cannot be made, with the reason in
// `error`.
std::string MakeFolder(const Row& row, const std::string& program, std::string& error) {
    const std::string folder = e2e::FreshFolder("qprobe-e2e-library", row.name);
    std::vector<std::string> files = row.files;
    files.push_back(kBin + program);
    for (const std::string& file : files) {
        if (!CopyFileA(file.c_str(), (folder + FileName(file)).c_str(), FALSE)) {
            error = "cannot copy " + file + " to " + folder + " (error " + std::to_string(GetLastError()) + ")";
            return "";
        }
    }
    if (row.place == Place::Folder && !CreateDirectoryA((folder + "Quilm6283.dll").c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
        error = "cannot make the folder " + folder + "Quilm6283.dll (error " + std::to_string(GetLastError()) + ")";
        return "";
    }
    return folder;
}

// Quilm6283.dll in `folder` held open without sharing, for a Place::Locked
// row, until it goes.
class Lock {
public:
    Lock(const Row& row, const std::string& folder, std::string& error) {
        if (row.place != Place::Locked) return;
        const std::string dll = folder + "Quilm6283.dll";
        handle_ = CreateFileA(dll.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle_ == INVALID_HANDLE_VALUE)
            error = "cannot open " + dll + " (error " + std::to_string(GetLastError()) + ")";
    }
    ~Lock() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// The value of the item "usable" in --check-library's text report.
std::string Verdict(const std::string& report) {
    const std::string start = std::string("\n") + kVerdictItem + " ";
    const size_t at = ("\n" + report).find(start);
    if (at == std::string::npos) return "<no item " + std::string(kVerdictItem) + ">";
    size_t value = at + start.size() - 1;
    while (value < report.size() && report[value] == ' ') ++value;
    const size_t end = report.find('\n', value);
    return report.substr(value, end == std::string::npos ? std::string::npos : end - value);
}

// A member of a JSON object, or a marker when it has none.
json MemberOf(const json& object, const std::string& key) {
    return object.is_object() && object.contains(key) ? object.at(key) : json("<no " + key + ">");
}

class LibraryVariant : public ::testing::TestWithParam<Row> {
protected:
    // Copies the console program and the row's files (locked, for a locked
    // row, until the test ends); false when it cannot.
    bool PrepareConsole() {
        std::string error;
        folder_ = MakeFolder(GetParam(), "Quilm6283ProbeCli.exe", error);
        if (error.empty()) lock_ = std::make_unique<Lock>(GetParam(), folder_, error);
        EXPECT_EQ("", error);
        return error.empty();
    }
    e2e::ConsoleRun RunConsole(const std::string& arguments) {
        e2e::ConsoleRun run = e2e::RunConsole(folder_ + "Quilm6283ProbeCli.exe", arguments, folder_);
        EXPECT_EQ("", run.error);
        return run;
    }
    std::string Expand(const std::string& text) const { return Replace(text, "{dll}", folder_ + "Quilm6283.dll"); }
    // Why the library cannot be used: the row's stderr line without the
    // program's prefix and the line end.
    std::string Reason() const {
        const std::string line = Expand(GetParam().console.err);
        return line.size() >= sizeof kCliPrefix ? line.substr(sizeof kCliPrefix - 1, line.size() - sizeof kCliPrefix)
                                                : "<no reason in the row>";
    }

    std::string folder_;
    std::unique_ptr<Lock> lock_;
};

TEST_P(LibraryVariant, WindowProgram) {
    const Row& row = GetParam();
    const WindowExpected& expected = row.window;
    static const bool unmanaged = uireader::UseUnmanagedWineWindows();  // Xvfb has no window manager
    ASSERT_EQ(true, unmanaged);
    std::string error;
    const std::string folder = MakeFolder(row, "Quilm6283Probe.exe", error);
    ASSERT_EQ("", error);
    const Lock lock(row, folder, error);
    ASSERT_EQ("", error);
    uireader::RunOptions options;
    options.exe = win::CodePageToWide(folder + "Quilm6283Probe.exe", CP_ACP);
    const uireader::RunResult r = uireader::RunAndRead(options);
    const bool passedBefore = !HasFailure();

    EXPECT_EQ(true, r.exited);
    if (expected.loaderStatus != 0) {
        EXPECT_EQ(kEndedBeforeWindow, r.error);
        EXPECT_EQ(expected.loaderStatus, r.exitCode);
        EXPECT_EQ(false, r.windowFound);
        EXPECT_EQ(0u, r.boxes.size());
    } else {
        EXPECT_EQ("", r.error);
        EXPECT_EQ(0u, r.exitCode);
        EXPECT_EQ(true, r.windowFound);
        EXPECT_EQ(tests::kFormClass, r.window.className);
        ASSERT_EQ(expected.box.empty() ? 0u : 1u, r.boxes.size());
        if (!expected.box.empty()) {
            const uireader::MessageBoxSeen& box = r.boxes[0];
            EXPECT_EQ(expected.box, box.text);
            EXPECT_EQ(tests::kApplicationTitle, box.caption);
            EXPECT_EQ("stop", box.icon);
            EXPECT_EQ(std::vector<std::string>({"OK"}), box.buttons);
            EXPECT_EQ(false, box.mainWindowVisible);
        }
        std::vector<std::string> values;
        for (int field = 0; field < tests::kFieldCount; ++field) {
            const int id = tests::ValueLabel(field).id;
            const uireader::Control* label = uireader::FindControl(r.window, id);
            values.push_back(label ? label->text : "<no Label" + std::to_string(id) + ">");
        }
        EXPECT_EQ(expected.values, values);
        const uireader::Control* bar = uireader::FindControl(r.window, tests::kStatusBar.id);
        EXPECT_EQ(expected.status, bar && !bar->parts.empty() ? bar->parts[0].text : "<no status panel>");
    }
    if (passedBefore && HasFailure()) {
        std::printf("    the reader saw, in %s:\n", folder.c_str());
        for (const std::string& line : uireader::Describe(r)) std::printf("      %s\n", line.c_str());
        std::fflush(stdout);
    }
}

TEST_P(LibraryVariant, ConsoleProgram) {
    const ConsoleExpected& expected = GetParam().console;
    ASSERT_TRUE(PrepareConsole());
    const e2e::ConsoleRun run = RunConsole("");
    EXPECT_EQ(expected.exitCode, run.exitCode);
    EXPECT_EQ(expected.out, run.out);
    EXPECT_EQ(Expand(expected.err), run.err);
}

TEST_P(LibraryVariant, ConsoleProgramJson) {
    const ConsoleExpected& expected = GetParam().console;
    ASSERT_TRUE(PrepareConsole());
    const e2e::ConsoleRun run = RunConsole("--json");
    EXPECT_EQ(expected.exitCode, run.exitCode);
    const json document = json::parse(run.out, nullptr, false);
    ASSERT_EQ(true, document.is_object()) << run.out;
    if (!expected.cause.empty()) {
        ASSERT_EQ(true, document.contains("library_error")) << document.dump(2);
        const json& error = document.at("library_error");
        EXPECT_EQ(json(expected.cause), MemberOf(error, "cause"));
        EXPECT_EQ(json(Reason()), MemberOf(error, "message"));
        EXPECT_EQ(expected.cause == "not_found" ? json(nullptr) : json(folder_ + "Quilm6283.dll"),
                  MemberOf(error, "path"));
        const json members = json::parse(expected.causeMembers);
        for (const auto& member : members.items()) EXPECT_EQ(member.value(), MemberOf(error, member.key()));
    } else {
        EXPECT_EQ(false, document.contains("library_error")) << document.dump(2);
    }
    if (!expected.exception.empty())
        EXPECT_EQ(json::parse(expected.exception), MemberOf(document, "exception")) << document.dump(2);
    else
        EXPECT_EQ(false, document.contains("exception")) << document.dump(2);
    // The texts the probe wrote, as the window shows them.
    const WindowExpected& window = GetParam().window;
    if (expected.cause.empty()) {
        const json texts = MemberOf(document, "texts");
        const char* const keys[6] = {"library_version", "module_identity", "ain0", "cnt0", "din", "dout"};
        for (int field = 0; field < 6; ++field)
            EXPECT_EQ(json(window.values[field]), MemberOf(texts, keys[field]));
        if (!window.status.empty()) {
            EXPECT_EQ(json(window.status), MemberOf(texts, "status_line"));
        }
    }
}

TEST_P(LibraryVariant, CheckLibrary) {
    const bool usable = GetParam().usable;
    ASSERT_TRUE(PrepareConsole());
    const e2e::ConsoleRun text = RunConsole("--check-library");
    EXPECT_EQ(usable ? 0u : 4u, text.exitCode) << text.out << text.err;
    EXPECT_EQ(usable ? std::string(kUsable) : kUnusableStart + Reason(), Verdict(text.out)) << text.out;
    const e2e::ConsoleRun run = RunConsole("--check-library --json");
    EXPECT_EQ(usable ? 0u : 4u, run.exitCode);
    const json document = json::parse(run.out, nullptr, false);
    ASSERT_EQ(true, document.is_object()) << run.out;
    EXPECT_EQ(json(usable), MemberOf(document, "usable")) << document.dump(2);
}

INSTANTIATE_TEST_SUITE_P(Misbuilt, LibraryVariant, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& row) { return row.param.name; });

// --library PATH: a DLL in a folder of its own, beside the DLL it needs,
// probed from a program folder that has neither; the DLLs it needs are
// looked for in its folder first.
TEST(LibraryByPath, BesideItsDependencyInItsFolder) {
    const std::string folder = e2e::FreshFolder("qprobe-e2e-library", "by_path");
    const std::string vendor = folder + "vendor\\";
    ASSERT_TRUE(CreateDirectoryA(vendor.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    for (const auto& [from, to] : {std::pair<std::string, std::string>{kBin + "Quilm6283ProbeCli.exe", folder},
                                   {Misbuilt("needs_missing_dll"), vendor},
                                   {kMisbuilt + "helper/Quilm6283Helper.dll", vendor}})
        ASSERT_TRUE(CopyFileA(from.c_str(), (to + FileName(from)).c_str(), FALSE)) << from;
    const std::string exe = folder + "Quilm6283ProbeCli.exe";
    const e2e::ConsoleRun probed = e2e::RunConsole(exe, "--library vendor\\Quilm6283.dll --json", folder);
    EXPECT_EQ(0u, probed.exitCode) << probed.err;
    const json document = json::parse(probed.out, nullptr, false);
    EXPECT_EQ(json("1.02"), MemberOf(MemberOf(document, "texts"), "library_version")) << probed.out;
    const e2e::ConsoleRun checked = e2e::RunConsole(exe, "--check-library --library vendor\\Quilm6283.dll", folder);
    EXPECT_EQ(0u, checked.exitCode) << checked.out;
    EXPECT_NE(std::string::npos, checked.out.find(vendor + "Quilm6283.dll")) << checked.out;
    // Without it the program looks beside itself, and finds none.
    const e2e::ConsoleRun beside = e2e::RunConsole(exe, "", folder);
    EXPECT_EQ(4u, beside.exitCode) << beside.err;
}

}  // namespace
