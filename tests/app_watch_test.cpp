// The window program's watch (app/watch.h): its texts; its box about a call
// that has not returned, in this process, with a limit of its own and the
// calls told to the containment as the gate tells them; and its end for the
// probe's thread gone, in a child (this program again, --child).
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/watch.h"
#include "probe/containment.h"
#include "tests/row_name.h"

namespace {

// ---- The box's text for an event that ends the run ---------------------------

struct TextCase {
    // Doubles as the row's name in the test's output through PrintTo and RowName.
    std::string name;
    probe::FatalEvent event;
    // The buffer size told to FatalText, terminator included.
    size_t size;
    std::string text;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in place
// of the struct's raw bytes.
void PrintTo(const TextCase& row, std::ostream* out) { *out << row.name; }

const char kThreadFault[] = "Access violation in a thread of the library";

// Takes the message first, while the aggregate below starts with the operation. The phase and the
// last call are set afterwards by name.
probe::FatalEvent Event(const char* message, bool libraryThread, probe::ProbePhase phase, const char* operation,
                        const char* lastCall) {
    probe::FatalEvent event{operation, message, false, 0, libraryThread, false};
    event.phase = phase;
    event.lastCall = lastCall;
    return event;
}

using probe::ProbePhase;

// With libraryThread false the message stands alone. With it true the phase adds when it happened:
// "while" the operation ran, "before the probe", "after" lastCall, or "after the probe", where
// lastCall is not named. In the last row, size 17 leaves room for the 16 characters of "Access
// violation" and the terminator.
const TextCase kTextCases[] = {
    {"ProbesThreadInACall",
     Event("QUILM6283_Init tried to end the process with exit code 0", false, ProbePhase::InCall, "QUILM6283_Init",
           nullptr),
     256, "QUILM6283_Init tried to end the process with exit code 0."},
    {"LibraryThreadInACall", Event(kThreadFault, true, ProbePhase::InCall, "QUILM6283_Init", nullptr), 256,
     "Access violation in a thread of the library while QUILM6283_Init ran."},
    {"LibraryThreadBeforeTheProbe", Event(kThreadFault, true, ProbePhase::BeforeProbe, nullptr, nullptr), 256,
     "Access violation in a thread of the library before the probe."},
    {"LibraryThreadBetweenCalls",
     Event(kThreadFault, true, ProbePhase::BetweenCalls, nullptr, "QUILM6283_Version"), 256,
     "Access violation in a thread of the library after QUILM6283_Version."},
    {"LibraryThreadAfterTheProbe",
     Event("A thread of the library tried to end the process with exit code 7", true, ProbePhase::AfterProbe,
           nullptr, "QUILM6283_Done"),
     256, "A thread of the library tried to end the process with exit code 7 after the probe."},
    // The exception box's rule: no period after a character that sorts
    // before it.
    {"EndsWithAPeriod", Event("Ended.", false, ProbePhase::InCall, "QUILM6283_Init", nullptr), 256, "Ended."},
    {"EndsWithAParenthesis", Event("Ended (7)", false, ProbePhase::InCall, "QUILM6283_Init", nullptr), 256,
     "Ended (7)"},
    // Cut at the buffer's end, the period with it.
    {"CutAtTheBuffer", Event(kThreadFault, true, ProbePhase::AfterProbe, nullptr, nullptr), 17,
     "Access violation"},
};

class FatalBoxText : public ::testing::TestWithParam<TextCase> {};

TEST_P(FatalBoxText, SaysWhenItHappened) {
    const TextCase& row = GetParam();
    // Eight bytes more than FatalText is told of, filled with X, so a write past the end lands in
    // memory the test owns and shows up in the check of text[row.size].
    std::vector<char> text(row.size + 8, 'X');
    app::FatalText(row.event, text.data(), row.size);
    EXPECT_EQ(row.text, std::string(text.data()));
    EXPECT_EQ('X', text[row.size]) << "written past the buffer";
}

INSTANTIATE_TEST_SUITE_P(Watch, FatalBoxText, ::testing::ValuesIn(kTextCases), RowName());

struct LimitCase {
    std::string name;
    // In milliseconds, while the text gives seconds.
    DWORD limitMs;
    std::wstring text;
};

void PrintTo(const LimitCase& row, std::ostream* out) { *out << row.name; }

class CallLimitText : public ::testing::TestWithParam<LimitCase> {};

TEST_P(CallLimitText, NamesTheCallAndTheLimit) {
    const LimitCase& row = GetParam();
    wchar_t text[160];
    app::CallLimitText("QUILM6283_Send", row.limitMs, text, 160);
    EXPECT_EQ(row.text, std::wstring(text));
}

// Milliseconds become seconds with only the decimals needed: 2500 gives 2.5, 250 gives 0.25 and
// 1001 gives 1.001. The first row also pins kCallLimitMs to 10 seconds, so changing that constant
// means changing its text here.
INSTANTIATE_TEST_SUITE_P(
    Watch, CallLimitText,
    ::testing::Values(LimitCase{"TenSeconds", app::kCallLimitMs, L"QUILM6283_Send has not returned for 10 s."},
                      LimitCase{"TenthsOfASecond", 2500, L"QUILM6283_Send has not returned for 2.5 s."},
                      LimitCase{"Hundredths", 250, L"QUILM6283_Send has not returned for 0.25 s."},
                      LimitCase{"Thousandths", 1001, L"QUILM6283_Send has not returned for 1.001 s."}),
    RowName());

// A plain TEST beside the fixture of the same name: the parameterized suite is registered as
// Watch/CallLimitText, so the two do not clash. The fixture's name is also why the function is
// called with app:: in front.
TEST(CallLimitText, IsCutAtTheBuffer) {
    wchar_t text[8];
    // Eight wide characters hold the seven of "QUILM62" and the terminator.
    app::CallLimitText("QUILM6283_Send", 10000, text, 8);
    EXPECT_EQ(std::wstring(L"QUILM62"), std::wstring(text));
}

// ---- The box about a call that has not returned ---------------------------------

const DWORD kLimitMs = 800;
// Spells out kLimitMs, 800 ms as 0.8 s; the two must change together.
const wchar_t kAsked[] = L"QUILM6283_Send has not returned for 0.8 s.";

// A snapshot of one box. A null box means none was found, and the other fields are then empty.
struct BoxSeen {
    HWND box = nullptr;
    std::wstring text;
    std::vector<std::wstring> buttons;
};

// Called for each child window of the box; collects the captions of its buttons in enumeration
// order. A button without a caption is skipped, since GetWindowTextW then returns 0.
BOOL CALLBACK AddButton(HWND child, LPARAM buttons) {
    wchar_t name[16], text[64];
    if (GetClassNameW(child, name, 16) && lstrcmpiW(name, L"Button") == 0 && GetWindowTextW(child, text, 64))
        reinterpret_cast<std::vector<std::wstring>*>(buttons)->push_back(text);
    return TRUE;
}

struct Search {
    DWORD process;
    HWND box;
};

// Called for each top-level window. Returning TRUE moves on to the next, and FALSE stops at the
// first visible dialog of the process, #32770 being the system's dialog class.
BOOL CALLBACK FindBox(HWND window, LPARAM search) {
    auto* const looking = reinterpret_cast<Search*>(search);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t name[16];
    if (process != looking->process || !IsWindowVisible(window) || !GetClassNameW(window, name, 16) ||
        lstrcmpW(name, L"#32770") != 0)
        return TRUE;
    looking->box = window;
    return FALSE;
}

// The box of the process (this one by default), when one is up.
BoxSeen Box(DWORD process = GetCurrentProcessId()) {
    BoxSeen seen;
    Search search{process, nullptr};
    // EnumWindows also returns FALSE when FindBox stops it, so its result says nothing here;
    // search.box does.
    EnumWindows(&FindBox, reinterpret_cast<LPARAM>(&search));
    seen.box = search.box;
    if (!seen.box) return seen;
    // Zeroed so that the text is empty if the control cannot be read, as when the box closes in
    // between.
    wchar_t text[256] = {};
    GetDlgItemTextW(seen.box, 0xFFFF, text, 256);
    seen.text = text;
    EnumChildWindows(seen.box, &AddButton, reinterpret_cast<LPARAM>(&seen.buttons));
    return seen;
}

// Waits up to `ms` for a box to be up (`up`) or gone; the time it took, or
// -1 when it did not.
long WaitForBox(bool up, DWORD ms) {
    const DWORD start = GetTickCount();
    for (;;) {
        // Looked at before the deadline, so the state is checked at least once. The unsigned
        // difference stays right when GetTickCount wraps to 0.
        if ((Box().box != nullptr) == up) return static_cast<long>(GetTickCount() - start);
        if (GetTickCount() - start > ms) return -1;
        Sleep(10);
    }
}

class CallWatch : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite, so the tests share one watch and its 800 ms
    // limit.
    static void SetUpTestSuite() { ASSERT_TRUE(app::StartWatch("Quilm6283probe", kLimitMs)); }
    // A failed ASSERT leaves a test with its call still open. Finishing it here lets the box
    // close, and the wait keeps the next test from finding the old one.
    void TearDown() override {
        if (probe::CurrentCall().operation) probe::CallFinished();
        WaitForBox(false, 2000);
    }
};

TEST_F(CallWatch, AsksAfterTheLimitAndClosesTheBoxWhenTheCallReturns) {
    probe::CallStarting("QUILM6283_Send");
    const long after = WaitForBox(true, kLimitMs + 3000);
    ASSERT_NE(-1, after) << "no box";
    // GetTickCount's steps are some 16 ms.
    EXPECT_GE(after, static_cast<long>(kLimitMs) - 20);
    const BoxSeen seen = Box();
    EXPECT_EQ(kAsked, seen.text);
    // The & marks the keyboard mnemonic and is part of the window's text.
    EXPECT_EQ(std::vector<std::wstring>({L"&Retry", L"Cancel"}), seen.buttons);
    wchar_t caption[64] = {};
    GetWindowTextW(seen.box, caption, 64);
    EXPECT_EQ(std::wstring(L"Quilm6283probe"), caption);

    probe::CallFinished();
    EXPECT_NE(-1, WaitForBox(false, 1000)) << "the box stayed after the call returned";
}

TEST_F(CallWatch, RetryAsksAgainAfterTheLimit) {
    probe::CallStarting("QUILM6283_Send");
    ASSERT_NE(-1, WaitForBox(true, kLimitMs + 3000)) << "no box";
    const BoxSeen first = Box();
    // The message a click on Retry would send. It is posted, so the test does not wait for the
    // box's thread to handle it.
    PostMessageW(first.box, WM_COMMAND, MAKEWPARAM(IDRETRY, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(first.box, IDRETRY)));
    ASSERT_NE(-1, WaitForBox(false, 1000)) << "Retry did not close the box";
    // Taken once the box is gone: the next one must come a whole limit later, at least 780 ms with
    // the tolerance, and not at once.
    const DWORD retried = GetTickCount();
    ASSERT_NE(-1, WaitForBox(true, kLimitMs + 3000)) << "no box after Retry";
    EXPECT_GE(static_cast<long>(GetTickCount() - retried), static_cast<long>(kLimitMs) - 20);
    EXPECT_EQ(kAsked, Box().text);
    probe::CallFinished();
    EXPECT_NE(-1, WaitForBox(false, 1000));
}

// Calls that each end within the limit, back to back: together past it.
TEST_F(CallWatch, NeverAsksAboutCallsThatReturnInTime) {
    // Three calls of about 400 ms make 1200 ms, past the limit of 800, so a watch that did not
    // start afresh with each call would ask.
    for (int call = 0; call < 3; ++call) {
        probe::CallStarting("QUILM6283_Send");
        Sleep(kLimitMs / 2);
        probe::CallFinished();
    }
    // Here -1 is the good result: no box came up during a further 800 ms with no call running.
    EXPECT_EQ(-1, WaitForBox(true, kLimitMs));
}

// ---- The probe's thread gone -----------------------------------------------------

const UINT kNotEnded = 9;

// In the child: a thread of its own starts the watch, as the probe's, and
// ends itself inside a call, unseen by the containment.
DWORD WINAPI EndedInsideACall(void*) {
    // A limit of 60 s lies far beyond the parent's wait of 10 s, so the box it finds is about the
    // lost thread and not about a slow call.
    app::StartWatch("Quilm6283probe", 60000);
    probe::CallStarting("QUILM6283_Init");
    // Ends the thread on the spot, so CallFinished is never told and the return below is not
    // reached.
    TerminateThread(GetCurrentThread(), 7);
    return 0;
}

int RunChild() {
    HANDLE thread = CreateThread(nullptr, 0, &EndedInsideACall, nullptr, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    // Keeps the process alive for the watch to show its box and end the run. Coming back from here
    // means it did not, and kNotEnded reports that.
    Sleep(30000);
    return static_cast<int>(kNotEnded);
}

TEST(ProbeThreadGone, EndsTheRunWithItsBox) {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(path) + L"\" --child";
    STARTUPINFOW startup{};
    // CreateProcessW needs the structure's size set.
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    // The command line is passed as a writable buffer because CreateProcessW may change it; the
    // quotes around the path keep one with blanks as a single argument.
    ASSERT_TRUE(CreateProcessW(path, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child));
    CloseHandle(child.hThread);
    BoxSeen seen;
    // Polls every 20 ms for up to 10 s. If no box comes, seen stays empty and the checks below
    // fail, but the child is still cleaned up.
    for (DWORD start = GetTickCount(); !seen.box && GetTickCount() - start < 10000; Sleep(20))
        seen = Box(child.dwProcessId);
    EXPECT_EQ(L"QUILM6283_Init ended the probe's thread.", seen.text);
    EXPECT_EQ(std::vector<std::wstring>({L"OK"}), seen.buttons);
    if (seen.box) PostMessageW(seen.box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    // A child still running after 10 s is terminated, so that it does not linger in its 30 s
    // sleep.
    if (WaitForSingleObject(child.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(child.hProcess, 1);
    DWORD exitCode = 0;
    GetExitCodeProcess(child.hProcess, &exitCode);
    CloseHandle(child.hProcess);
    EXPECT_EQ(app::kExitLibraryEndedRun, exitCode);
}

}  // namespace

int main(int argc, char** argv) {
    // Decided before GoogleTest starts, so the child runs no tests and cannot start children of
    // its own.
    if (argc == 2 && std::string(argv[1]) == "--child") return RunChild();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
