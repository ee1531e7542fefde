// The reader's table of a window's texts, and its words for how a program
// ended. The window is made here, in the test's own process, and read as the
// reader reads another's.
#include "tools/uireader/internal.h"

#include <commctrl.h>

#include <gtest/gtest.h>

namespace {

using uireader::Ending;
using uireader::MessageBoxSeen;
using uireader::Output;
using uireader::RunResult;

const char kClass[] = "TableTestWindow";

// className comes last with a default, so a row that leaves it out makes a Static; kFields names
// "Button" for its one exception.
struct Label {
    int x;
    int y;
    const char* text;
    const char* className = "Static";
};

// A window with the labels as its children, in the order given, and a
// status bar with these parts (none: no status bar).
class TestWindow {
public:
    // Creates the parent first, then the labels, then the status bar, since each child needs
    // handle_ as its parent. Labels get the ids 1, 2, 3 and so on in list order, whatever their
    // positions, so creation order and screen order can differ.
    TestWindow(const std::vector<Label>& labels, const std::vector<const char*>& parts) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = kClass;
        RegisterClassA(&wc);  // a second registration fails, the class stays
        // Without WS_VISIBLE the window never appears on screen. IsWindowVisible is then false for
        // its children too, although they carry WS_VISIBLE, because it also looks at the parents.
        handle_ = CreateWindowExA(0, kClass, "Table", WS_OVERLAPPEDWINDOW, 0, 0, 500, 300, nullptr, nullptr,
                                  wc.hInstance, nullptr);
        int id = 1;
        for (const Label& label : labels)
            CreateWindowExA(0, label.className, label.text, WS_CHILD | WS_VISIBLE, label.x, label.y, 80, 13, handle_,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id++)), wc.hInstance, nullptr);
        if (!parts.empty()) {
            // The status bar places and sizes itself, so the zeros do no harm. Its id 100 stays
            // clear of the labels' ids, which count up from 1.
            HWND bar = CreateWindowExA(0, STATUSCLASSNAMEA, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, handle_,
                                       reinterpret_cast<HMENU>(100), wc.hInstance, nullptr);
            std::vector<int> edges;
            // SB_SETPARTS takes right edges in client coordinates, and -1 stretches the last part
            // to the window's border. Two parts give {100, -1}, one part gives {-1}.
            for (size_t i = 0; i < parts.size(); ++i) edges.push_back(i + 1 == parts.size() ? -1 : 100 * (int(i) + 1));
            // The parts must exist before their texts are set: a new bar has a single part, and
            // SB_SETTEXTA fails for an index it does not have.
            SendMessageA(bar, SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
            for (size_t i = 0; i < parts.size(); ++i)
                SendMessageA(bar, SB_SETTEXTA, i, reinterpret_cast<LPARAM>(parts[i]));
        }
    }
    // Destroying the parent destroys the labels and the status bar with it, so their handles need
    // not be kept.
    ~TestWindow() { DestroyWindow(handle_); }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    // The window belongs to the calling thread, so the messages ReadWindow sends reach its window
    // procedure directly and no message loop is needed. Passing this process as the target lets
    // the status bar's memory exchange run as it does for another program. If creation failed,
    // windowFound is false and the window part keeps its defaults.
    RunResult Read() const {
        RunResult result;
        result.windowFound = handle_ != nullptr;
        if (handle_) result.window = uireader::ReadWindow(handle_, GetCurrentProcess(), 5000);
        return result;
    }

private:
    HWND handle_ = nullptr;
};

// Gives a fully answered box with fixed caption, icon and button, so a test changes just the
// fields it is about.
MessageBoxSeen Box(const char* text) {
    MessageBoxSeen box;
    box.caption = "Quilm6283 Probe";
    box.text = text;
    box.icon = "stop";
    box.buttons = {"OK"};
    box.answered = true;
    return box;
}

// The window program's fields: rows made in another order than they show,
// a value before its caption, a row of two values, a Button among them.
const std::vector<Label> kFields = {
    {200, 40, "2"},           {10, 40, "Beta"},  {300, 20, "more"}, {10, 20, "Alpha"},
    {200, 20, "one"},         {10, 60, "Z\xE9"}, {200, 60, "x\ty"}, {10, 80, "OK", "Button"},
};

// The row at top 20 was created as "more", "Alpha", "one" and is expected as Alpha, one, more, by
// left edge 10, 200, 300. The widest caption, "Alpha", has five characters and two blanks follow
// it, so "Beta" gets three. The tab shows as \x09, the Button's "OK" is absent, and of the two
// status parts the first one's text is expected.
TEST(Table, RowsByTopEdgeThenLeftEdgeCaptionsPaddedToTheWidest) {
    TestWindow window(kFields, {"ready", "other"});
    // "é" is one character in the code page: "Zé" pads with five blanks.
    EXPECT_EQ((std::vector<std::string>{"Alpha  one more", "Beta   2", "Z\xE9     x\\x09y", "ready"}),
              uireader::Table(window.Read()));
}

// "é" takes two bytes in UTF-8, yet five blanks still follow "Zé", so padding must not count
// bytes. The expected C3 A9 needs an ANSI code page with "é" at E9, as 1252 has.
TEST(Table, PadsByCharactersInUtf8) {
    TestWindow window(kFields, {"ready \xE9"});
    EXPECT_EQ((std::vector<std::string>{"Alpha  one more", "Beta   2", "Z\xC3\xA9     x\\x09y", "ready \xC3\xA9"}),
              uireader::Table(window.Read(), Output::Utf8));
}

TEST(Table, SaysSoWhenThereIsNoStatusLine) {
    // A window without a status bar and one whose only part is empty must give the same last line.
    // The label's quotes and backslash come out unescaped, unlike quotes in a message box text.
    for (const std::vector<const char*>& parts : {std::vector<const char*>{}, std::vector<const char*>{""}}) {
        TestWindow window({{10, 10, "Caption"}, {100, 10, "\"quoted\" \\"}}, parts);
        EXPECT_EQ((std::vector<std::string>{"Caption  \"quoted\" \\", "(status line empty)"}),
                  uireader::Table(window.Read()))
            << parts.size() << " parts";
    }
}

TEST(Table, MessageBoxesFollowTheWindowAndShowWithoutOne) {
    TestWindow window({{10, 10, "A"}, {50, 10, "1"}}, {"done"});
    // Boxes are put into the result after the reading, since Table works from the RunResult alone
    // and needs no real message box.
    RunResult withWindow = window.Read();
    withWindow.boxes = {Box("QUILM6283_Init faulted.")};
    EXPECT_EQ((std::vector<std::string>{
                  "A  1", "done",
                  "message box caption \"Quilm6283 Probe\" icon stop buttons \"OK\" main window visible no, answered",
                  "message box text \"QUILM6283_Init faulted.\""}),
              uireader::Table(withWindow));

    // With no window read, not even "(status line empty)" is expected, just two lines for each
    // box. The second box shows several buttons quoted one by one, the inner quotes escaped, and
    // no ", answered" at its end.
    RunResult noWindow;
    noWindow.boxes = {Box("First."), Box("Second \"one\".")};
    noWindow.boxes[1].buttons = {"Retry", "Cancel"};
    noWindow.boxes[1].answered = false;
    EXPECT_EQ((std::vector<std::string>{
                  "message box caption \"Quilm6283 Probe\" icon stop buttons \"OK\" main window visible no, answered",
                  "message box text \"First.\"",
                  "message box caption \"Quilm6283 Probe\" icon stop buttons \"Retry\" \"Cancel\" main window visible no",
                  "message box text \"Second \\\"one\\\".\""}),
              uireader::Table(noWindow));
    EXPECT_EQ(std::vector<std::string>{}, uireader::Table(RunResult{}));
}

// ---- How the program ended ----------------------------------------------------

struct EndCase {
    const char* name;
    bool windowFound;
    DWORD exitCode;
    bool timedOut;
    std::vector<const char*> boxes;
    Ending::Code code;
    std::vector<std::string> notes;
    // The last three members have defaults for a program that started and ended without error, so
    // rows name them just where a case differs. The order of members is the order of values in
    // kEndCases.
    bool started = true;
    bool exited = true;
    const char* error = "";
};

// The rows also fix which fact decides. Loader codes such as 0xC0000135 give NeverRan, but
// 0xC0000005 counts as an ordinary end with a code. A timeout gives TimedOut although exitCode is
// 0, and an error text gives Failed without notes, even when the window was read and the code is
// 0.
const EndCase kEndCases[] = {
    {"ReadAndClosed", true, 0, false, {}, Ending::Read, {}},
    {"LoaderDllNotFound", false, 0xC0000135, false, {}, Ending::NeverRan,
     {"Quilm6283Probe.exe ended before its window was visible, with 0xC0000135 (a DLL was not found): the loader "
      "refused a DLL it needs, and it never ran"}},
    {"LoaderInitFailed", false, 0xC0000142, false, {}, Ending::NeverRan,
     {"Quilm6283Probe.exe ended before its window was visible, with 0xC0000142 (a DLL failed to initialise): the "
      "loader refused a DLL it needs, and it never ran"}},
    {"LoaderEntryMissing", false, 0xC0000139, false, {}, Ending::NeverRan,
     {"Quilm6283Probe.exe ended before its window was visible, with 0xC0000139 (an entry point was not found): the "
      "loader refused a DLL it needs, and it never ran"}},
    {"LibraryThreadFaultedBeforeTheWindow", false, 3, false, {"QUILM6283_Init faulted."}, Ending::EndedWithCode,
     {"Quilm6283Probe.exe ended before its window was visible, with exit code 3 (the library ended the run where "
      "no call returns: a fault in a thread of its own, or it ended the process or the probe's thread); the box "
      "above says what it did"}},
    {"FaultWithoutABox", false, 0xC0000005, false, {}, Ending::EndedWithCode,
     {"Quilm6283Probe.exe ended before its window was visible, with 0xC0000005 (access violation)"}},
    {"CancelledAfterTheWindow", true, 5, false, {}, Ending::EndedWithCode,
     {"Quilm6283Probe.exe ended with exit code 5 (a call did not return, and Cancel was chosen)"}},
    {"OwnCode", true, 7, false, {}, Ending::EndedWithCode, {"Quilm6283Probe.exe ended with exit code 7"}},
    {"NoWindowInTime", false, 0, true, {"QUILM6283_Send has not returned for 10 s.", "QUILM6283_Send has not returned for 20 s."},
     Ending::TimedOut,
     {"Quilm6283Probe.exe showed no window within 30 s; the last box it showed says \"QUILM6283_Send has not "
      "returned for 20 s.\""}, true, false},
    {"NoEndAfterClose", true, 0, true, {}, Ending::TimedOut, {}, true, false},
    {"NotStarted", false, 0, false, {}, Ending::Failed, {}, false, false, "cannot start"},
    {"ReadButNotAnswering", true, 0, false, {}, Ending::Failed, {}, true, true, "the main window does not answer messages"},
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages;
// otherwise it would dump the struct's bytes.
void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

// The fixture has the same name as the function under test, so the test body must call
// uireader::HowItEnded with its namespace.
class HowItEnded : public ::testing::TestWithParam<EndCase> {};

TEST_P(HowItEnded, NamesTheEndAndGivesItsCode) {
    const EndCase& c = GetParam();
    RunResult result;
    result.started = c.started;
    result.exited = c.exited;
    result.windowFound = c.windowFound;
    result.exitCode = c.exitCode;
    result.timedOut = c.timedOut;
    result.error = c.error;
    for (const char* text : c.boxes) result.boxes.push_back(Box(text));
    // The 30 is the time limit in seconds that the NoWindowInTime row expects back as "within 30
    // s".
    const Ending ending = uireader::HowItEnded(result, "Quilm6283Probe.exe", 30);
    EXPECT_EQ(c.code, ending.code);
    EXPECT_EQ(c.notes, ending.notes);
}

// The row's name becomes the end of the test's name, so each must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Runs, HowItEnded, ::testing::ValuesIn(kEndCases),
                         [](const ::testing::TestParamInfo<EndCase>& row) { return std::string(row.param.name); });

// This overload gets just an exit code and knows nothing of a window, so its notes say "ended
// with" and leave out "before its window was visible". Code 0 gives Read and no notes.
TEST(HowItEndedUnread, NamesTheExitCodeOfAProgramWaitedFor) {
    EXPECT_EQ(Ending::Read, uireader::HowItEnded(0, "Quilm6283Probe.exe").code);
    EXPECT_EQ(std::vector<std::string>{}, uireader::HowItEnded(0, "Quilm6283Probe.exe").notes);
    const Ending loader = uireader::HowItEnded(0xC000007B, "Quilm6283Probe.exe");
    EXPECT_EQ(Ending::NeverRan, loader.code);
    EXPECT_EQ(std::vector<std::string>{"Quilm6283Probe.exe ended with 0xC000007B (a DLL is not a valid image): the "
                                       "loader refused a DLL it needs, and it never ran"},
              loader.notes);
    const Ending cancelled = uireader::HowItEnded(5, "Quilm6283Probe.exe");
    EXPECT_EQ(Ending::EndedWithCode, cancelled.code);
    EXPECT_EQ(std::vector<std::string>{"Quilm6283Probe.exe ended with exit code 5 (a call did not return, and Cancel "
                                       "was chosen)"},
              cancelled.notes);
}

}  // namespace

int main(int argc, char** argv) {
    // Registers the status bar's class, which TestWindow creates by name, so it has to come before
    // the tests run.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
