// The reader against a fixture window whose contents are known exactly.
#include "tools/uireader/reader.h"

#include <commctrl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include "win/code_page.h"
#include "win/module_file_name.h"

namespace uireader {
// For the checks' messages.
static void PrintTo(const Box& box, std::ostream* out) { *out << Place(box); }
}  // namespace uireader

using uireader::Box;
using uireader::RunOptions;
using uireader::RunResult;

// The fixture is expected beside the test program. Without a backslash in the path, npos + 1 is 0
// and the bare file name remains.
static std::wstring FixturePath() {
    const std::wstring path = win::ModuleFileName(nullptr);
    return path.substr(0, path.find_last_of(L'\\') + 1) + L"reader_fixture.exe";
}

// Runs the fixture once and returns what the reader saw. Arguments are taken as code page text and
// widened; a test that needs colours must ask for the capture.
static RunResult RunFixture(std::vector<std::string> args, int show = -1, DWORD timeoutMs = 30000, bool capture = false) {
    RunOptions options;
    options.exe = FixturePath();
    for (const std::string& arg : args) options.args.push_back(win::CodePageToWide(arg, CP_ACP));
    options.show = show;
    options.timeoutMs = timeoutMs;
    options.capture = capture;
    return uireader::RunAndRead(options);
}

// A system colour as the image holds it, 0xRRGGBB.
static uint32_t SysRgb(int index) {
    COLORREF c = GetSysColor(index);
    // A COLORREF holds red in its lowest byte, so the channels change places: 0x00C8D0D4 becomes
    // 0xD4D0C8.
    return uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c);
}

// Call it last in a test: it prints only if a check has already failed. The tests that use it
// check with EXPECT, which does not return early, so this call is still reached.
static void PrintSeen(const RunResult& result) {
    if (!::testing::Test::HasFailure()) return;
    std::printf("    the reader saw:\n");
    for (const std::string& line : uireader::Describe(result)) std::printf("      %s\n", line.c_str());
}

// The expected numbers are those the fixture creates its window with: client area 300 by 120 at
// 40,30, label 7 and status bar 100. A change there must be made here too.
TEST(Reader, ReadsTheWindowItsControlsAndTheExitCode) {
    RunResult r = RunFixture({}, -1, 30000, true);
    EXPECT_EQ(std::string(), r.error);
    EXPECT_EQ(size_t(0), r.boxes.size());
    EXPECT_EQ(std::string("ReaderFixture"), r.window.className);
    EXPECT_EQ(std::string("Fixture \xE9"), r.window.title);
    EXPECT_EQ(300, r.window.clientWidth);
    EXPECT_EQ(120, r.window.clientHeight);
    EXPECT_TRUE(r.window.visible);
    EXPECT_FALSE(r.window.zoomed);
    EXPECT_FALSE(r.window.iconic);
    EXPECT_FALSE(r.window.hasOwner);
    EXPECT_EQ(40, r.window.rect.left);
    EXPECT_EQ(30, r.window.rect.top);

    const uireader::Control* label = uireader::FindControl(r.window, 7);
    EXPECT_TRUE(label);
    if (label) {
        EXPECT_EQ(std::string("Blue"), label->text);
        EXPECT_EQ((Box{10, 20, 50, 13}), label->rect);
        EXPECT_TRUE(label->visible);
        Box inImage = uireader::ControlInImage(r.window, *label);
        // Blue must be the only colour besides the background, which holds because the fixture
        // sets both the text colour and the brush of its label.
        EXPECT_EQ(std::vector<uint32_t>({0x0000FF}), uireader::ForegroundColours(r.image, inImage));
        EXPECT_EQ(SysRgb(COLOR_BTNFACE), uireader::ColoursIn(r.image, inImage)[0].rgb);
    }
    const uireader::Control* bar = uireader::FindControl(r.window, 100);
    EXPECT_TRUE(bar);
    if (bar) {
        EXPECT_TRUE(bar->isStatusBar);
        // The bar's own text is that of its first part.
        EXPECT_EQ(std::string("one"), bar->text);
        EXPECT_EQ(0, bar->rect.left);
        EXPECT_EQ(300, bar->rect.width);
        // The bar's lower edge meets the client area's, 120, because the fixture passes WM_SIZE on
        // to it.
        EXPECT_EQ(120, bar->rect.bottom());
        EXPECT_EQ(std::string(), bar->partsError);
        EXPECT_EQ(size_t(2), bar->parts.size());
        if (bar->parts.size() == 2) {
            EXPECT_EQ(100, bar->parts[0].rightEdge);
            // The raw edge stays -1, while the part's rectangle below has it resolved to the
            // client width, 300.
            EXPECT_EQ(-1, bar->parts[1].rightEdge);
            EXPECT_EQ(std::string("one"), bar->parts[0].text);
            EXPECT_EQ(std::string("two"), bar->parts[1].text);
            EXPECT_EQ(0u, bar->parts[0].drawType);
            // The draw type comes back without the part index that the fixture combined it with.
            EXPECT_EQ(static_cast<unsigned>(SBT_POPOUT), bar->parts[1].drawType);
            EXPECT_EQ(100, bar->parts[0].rect.right());
            EXPECT_EQ(300, bar->parts[1].rect.right());
            EXPECT_GE(bar->parts[1].rect.left, 100);
        }
    }
    // The lines name controls by their IDs alone.
    const std::vector<std::string> lines = uireader::Describe(r);
    EXPECT_THAT(lines, ::testing::Contains("control 7 class \"Static\" at 10,20 size 50x13 visible yes text \"Blue\""));
    // Only the edge, type and text are fixed here; the position and size may vary, so the pattern
    // takes any digits.
    EXPECT_THAT(lines, ::testing::Contains(::testing::MatchesRegex(
                           "control 100 part 0 at \\d+,\\d+ size \\d+x\\d+ edge 100 type 0x0000 text \"one\"")));
    EXPECT_THAT(lines, ::testing::Contains(::testing::MatchesRegex("control 7 background \\w+ colours 0000FF")));
    EXPECT_TRUE(r.exited);
    // The code 3 comes from the fixture's WM_DESTROY, which shows that the window was closed and
    // the process left by itself.
    EXPECT_EQ(3ul, static_cast<unsigned long>(r.exitCode));
    EXPECT_GT(r.peakWorkingSet, 0u);
    EXPECT_GT(r.msToVisible, 0.0);
    PrintSeen(r);
}

TEST(Reader, AnswersMessageBoxesAndTellsTheirIcons) {
    struct Case {
        const char* arg;
        const char* text;
        const char* icon;
    };
    for (const Case& c : {Case{"stop", "Fixture message.", "stop"}, Case{"exclamation", "Fixture warning.", "exclamation"}}) {
        RunResult r = RunFixture({c.arg});
        EXPECT_EQ(std::string(), r.error) << c.arg;
        EXPECT_EQ(size_t(1), r.boxes.size()) << c.arg;
    if (r.boxes.size() == 1) {
            const uireader::MessageBoxSeen& box = r.boxes[0];
            EXPECT_EQ(std::string("Fixture box"), box.caption) << c.arg;
            EXPECT_EQ(std::string(c.text), box.text) << c.arg;
            EXPECT_EQ(std::string(c.icon), box.icon) << c.arg;
            EXPECT_EQ(std::vector<std::string>({"OK"}), box.buttons) << c.arg;
            // The fixture shows its box before it creates the window, so none can be visible yet.
            EXPECT_FALSE(box.mainWindowVisible) << c.arg;
            EXPECT_TRUE(box.answered) << c.arg;
        }
        // Once the box is answered the run must go on to the main window and its normal end.
        EXPECT_EQ(std::string("ReaderFixture"), r.window.className) << c.arg;
        EXPECT_EQ(3ul, static_cast<unsigned long>(r.exitCode)) << c.arg;
        PrintSeen(r);
    }
}

TEST(Reader, PassesTheShowCommand) {
    // The fixture takes the command from its startup information, so a maximized window proves
    // that it got there.
    RunResult r = RunFixture({}, SW_SHOWMAXIMIZED);
    EXPECT_EQ(std::string(), r.error);
    EXPECT_TRUE(r.window.zoomed);
    EXPECT_GT(r.window.clientWidth, 300);
    PrintSeen(r);
}

// An early end is an error but not a timeout, and the exit code, 5, is still reported.
TEST(Reader, ReportsAProcessThatEndsBeforeAnyWindow) {
    RunResult r = RunFixture({"exit-early"});
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.windowFound);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(5ul, static_cast<unsigned long>(r.exitCode));
    EXPECT_EQ(std::string("the process ended before a window was visible"), r.error);
    EXPECT_FALSE(r.timedOut);
    PrintSeen(r);
}

TEST(Reader, EndsAProcessThatIgnoresWmClose) {
    // The shortened timeout, 3000 ms, is the "3 s" in the expected error.
    RunResult r = RunFixture({"ignore-close"}, -1, 3000);
    EXPECT_TRUE(r.windowFound);
    // Stays false although the process is ended, since it did not end by itself.
    EXPECT_FALSE(r.exited);
    EXPECT_THAT(r.error, ::testing::HasSubstr("did not end within 3 s of WM_CLOSE"));
    EXPECT_TRUE(r.timedOut);
    // The process is gone all the same.
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, r.pid);
    // No handle means that the process is already gone, which is as good. Otherwise the wait
    // allows for an end still under way.
    if (process) {
        EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(process, 10000));
        CloseHandle(process);
    }
    PrintSeen(r);
}

TEST(Reader, ReportsAProgramThatCannotStart) {
    RunOptions options;
    // No such file exists, so the start itself fails and no process is made.
    options.exe = FixturePath() + L".missing.exe";
    RunResult r = uireader::RunAndRead(options);
    EXPECT_FALSE(r.started);
    EXPECT_THAT(r.error, ::testing::StartsWith("cannot start"));
}

// A program that crashes stays stopped behind the system's crash dialog
// (Wine's debugger), where calls into its windows may never return. These
// run as a ctest entry of their own, on a display of their own, since the
// crash dialogs stay up until the prefix's Wine ends.
struct TimeoutCase {
    const char* name;
    const char* arg;
    const char* error;  // how the error begins
    const char* seen;   // what it names of the process's windows
};

// The first case never gets a window, so the wait for one runs out; the second has a visible
// window that no longer answers, so reading it runs out. The 3 s in both comes from the timeout
// the test passes.
const TimeoutCase kTimeoutCases[] = {
    {"CrashBeforeWindow", "crash-before-window", "no window visible within 3 s; ", "the process has no windows"},
    {"CrashAfterShow", "crash-after-show", "timed out after 3 s reading the main window; the process has ",
     "ReaderFixture \"Fixture \xC3\xA9\" visible"},  // the error is UTF-8
};

class ReaderTimeout : public ::testing::TestWithParam<TimeoutCase> {};

TEST_P(ReaderTimeout, EndsWithinTheTimeoutAndSaysWhatItSaw) {
    const TimeoutCase& c = GetParam();
    const DWORD start = GetTickCount();
    RunResult r = RunFixture({c.arg}, -1, 3000);
    // Unsigned subtraction stays right even if the tick count wraps to zero between the two
    // readings.
    const DWORD took = GetTickCount() - start;
    EXPECT_TRUE(r.timedOut);
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.exited);
    // Position 0 means that the error begins with the text; the two checks below accept theirs
    // anywhere.
    EXPECT_EQ(0u, r.error.find(c.error)) << r.error;
    EXPECT_NE(std::string::npos, r.error.find(c.seen)) << r.error;
    EXPECT_NE(std::string::npos, r.error.find("; new windows of other processes: ")) << r.error;
    // The step's 3 s, the watchdog's grace of 1 s and the end of the process.
    EXPECT_LT(took, 8000u);
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, r.pid);
    if (process) {
        EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(process, 5000));
        CloseHandle(process);
    }
    PrintSeen(r);
}

// The case's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Crashes, ReaderTimeout, ::testing::ValuesIn(kTimeoutCases),
                         [](const ::testing::TestParamInfo<TimeoutCase>& row) { return std::string(row.param.name); });

int main(int argc, char** argv) {
    // Comes before the tests run, so that it is in force when the first fixture starts.
    uireader::UseUnmanagedWineWindows();  // Xvfb has no window manager
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
