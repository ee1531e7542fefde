// Minimizing and restoring the real program: the application window, which
// carries the taskbar button, is the one minimized, and the form follows it.
// Each case starts the program with a show command and gives its windows
// system commands as the minimize box, the taskbar button and Alt+Tab do,
// reading both windows after each one.
#include "tests/e2e_support.h"

#include <ostream>

#include "tests/window_design.h"

namespace {

using uireader::Command;

const char* const kForm = tests::kFormClass;
const char* const kApplication = tests::kApplicationClass;

// The hidden values keep apart what IsZoomed-style state a hidden form still has: HiddenMaximized
// is invisible yet zoomed, so a later restore must bring it back maximized and not at normal size.
enum class Form { Normal, Maximized, HiddenNormal, HiddenMaximized };

// One command and the state both windows must be in once it has been carried out. The command goes
// to the window of windowClass, which need not be the window whose state changes: Minimize sent to
// kForm leaves the form hidden and the application window iconic.
struct Step {
    const char* windowClass;
    Command command;
    Form form;              // the form afterwards
    bool applicationIconic; // the application window afterwards
};

// A start state and the steps that follow it in one run of the program, so each step begins from
// what the one before it left.
struct Case {
    const char* name;
    int show;  // SW_* for STARTUPINFO, -1 for none
    Form formAtStart;
    bool applicationIconicAtStart;
    std::vector<Step> steps;
    // When true, the program must have exited after the last step, and that step's form and
    // applicationIconic are then not compared.
    bool closedByLastStep;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failure
// messages instead of the struct's bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const Case kCases[] = {
    {"minimize_box_then_taskbar_restore", -1, Form::Normal, false,
     {{kForm, Command::Minimize, Form::HiddenNormal, true},
      {kApplication, Command::Restore, Form::Normal, false},
      {kForm, Command::Minimize, Form::HiddenNormal, true},
      {kApplication, Command::Restore, Form::Normal, false}},
     false},
    {"minimize_box_then_alt_tab", -1, Form::Normal, false,
     {{kForm, Command::Minimize, Form::HiddenNormal, true},
      {kApplication, Command::Switch, Form::Normal, false}},
     false},
    {"taskbar_menu_minimize_then_restore", -1, Form::Normal, false,
     {{kApplication, Command::Minimize, Form::HiddenNormal, true},
      {kApplication, Command::Restore, Form::Normal, false}},
     false},
    {"maximized_start_keeps_its_state", SW_SHOWMAXIMIZED, Form::Maximized, false,
     {{kForm, Command::Minimize, Form::HiddenMaximized, true},
      {kApplication, Command::Restore, Form::Maximized, false}},
     false},
    {"start_showminimized", SW_SHOWMINIMIZED, Form::HiddenNormal, true,
     {{kApplication, Command::Restore, Form::Normal, false},
      {kForm, Command::Minimize, Form::HiddenNormal, true},
      {kApplication, Command::Restore, Form::Normal, false}},
     false},
    {"start_showminnoactive", SW_SHOWMINNOACTIVE, Form::HiddenNormal, true,
     {{kApplication, Command::Restore, Form::Normal, false}},
     false},
    {"start_minimize_then_alt_tab", SW_MINIMIZE, Form::HiddenNormal, true,
     {{kApplication, Command::Switch, Form::Normal, false}},
     false},
    {"taskbar_close_while_minimized", -1, Form::Normal, false,
     {{kForm, Command::Minimize, Form::HiddenNormal, true},
      {kApplication, Command::Close, Form::HiddenNormal, true}},
     true},
    {"taskbar_close", -1, Form::Normal, false,
     {{kApplication, Command::Close, Form::Normal, false}},
     true},
};

bool Minimized(int show) { return show == SW_SHOWMINIMIZED || show == SW_SHOWMINNOACTIVE || show == SW_MINIMIZE; }

// The form's outer rectangle at normal size, centred on the screen.
uireader::Box CentredNormalForm() {
    // The client size is grown to the outer size here. AdjustWindowRectEx moves left and top below
    // zero, so width and height have to be differences, not right and bottom alone.
    RECT frame{0, 0, tests::kClientWidth, tests::kClientHeight};
    AdjustWindowRectEx(&frame, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, FALSE, 0);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    return uireader::Box{(GetSystemMetrics(SM_CXSCREEN) - width) / 2, (GetSystemMetrics(SM_CYSCREEN) - height) / 2,
                         width, height};
}

// The result points into the caller's vector and lasts only as long as that vector does. The first
// window of the class wins; null means there is none.
const uireader::WindowState* Find(const std::vector<uireader::WindowState>& windows, const char* className) {
    for (const uireader::WindowState& window : windows)
        if (window.className == className) return &window;
    return nullptr;
}

// Checks both windows against what the step should have left.
void CheckWindows(const std::string& when, const std::vector<uireader::WindowState>& windows, Form expected,
                  bool applicationIconic, const uireader::Box& maximizedRect) {
    const uireader::WindowState* form = Find(windows, kForm);
    const uireader::WindowState* application = Find(windows, kApplication);
    // A failed ASSERT leaves only this function, so the caller carries on with its next step.
    ASSERT_TRUE(form) << when;
    ASSERT_TRUE(application) << when;
    // Visible and zoomed are checked separately: HiddenMaximized expects false and true,
    // HiddenNormal false and false.
    const bool visible = expected == Form::Normal || expected == Form::Maximized;
    const bool zoomed = expected == Form::Maximized || expected == Form::HiddenMaximized;
    EXPECT_EQ(visible, form->visible) << when;
    EXPECT_FALSE(form->iconic) << when << ": the form is never minimized itself";
    EXPECT_EQ(zoomed, form->zoomed) << when;
    if (expected == Form::Normal) {
        EXPECT_EQ(CentredNormalForm(), form->rect) << when;
    }
    if (expected == Form::Maximized) {
        EXPECT_EQ(maximizedRect, form->rect) << when;
    }

    EXPECT_TRUE(application->visible) << when << ": the taskbar button stays";
    EXPECT_EQ(applicationIconic, application->iconic) << when;
    EXPECT_FALSE(application->zoomed) << when;
    // While not iconic the application window is visible but has an empty rectangle at the origin.
    // The extra parentheses keep the commas in the braces from splitting the macro's arguments.
    if (!applicationIconic) {
        EXPECT_EQ((uireader::Box{0, 0, 0, 0}), application->rect) << when;
    }
}

class Minimize : public ::testing::TestWithParam<Case> {};

TEST_P(Minimize, ApplicationWindowCarriesTheForm) {
    const Case& c = GetParam();
    e2e::Scenario scenario{c.name, "", false};
    scenario.show = c.show;
    scenario.capture = false;
    // Started minimized, the program shows no window with an area but the
    // application window's icon.
    if (Minimized(c.show)) scenario.mainClass = kApplication;
    // The steps have to be in the scenario before Seen is constructed from it.
    for (const Step& step : c.steps) scenario.steps.push_back(uireader::CommandStep{step.windowClass, step.command});
    e2e::Seen seen(scenario);
    const uireader::RunResult& r = seen.result();
    ASSERT_TRUE(r.windowFound);
    EXPECT_EQ(std::string(Minimized(c.show) ? kApplication : kForm), r.window.className);

    const uireader::WindowState* formAtStart = Find(r.windowsAtStart, kForm);
    ASSERT_TRUE(formAtStart);
    // Only a case that starts maximized uses this rectangle: after the restore, the form must
    // cover exactly what it covered at the start.
    const uireader::Box maximizedRect = formAtStart->rect;
    CheckWindows("at start", r.windowsAtStart, c.formAtStart, c.applicationIconicAtStart, maximizedRect);

    // The loop indexes r.steps by the case's steps, so a differing count has to stop the test
    // here.
    ASSERT_EQ(c.steps.size(), r.steps.size());
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        const uireader::StepResult& done = r.steps[i];
        const std::string when = "after step " + std::to_string(i + 1) + ", " +
                                 uireader::CommandName(step.command) + " to " + step.windowClass;
        EXPECT_EQ(std::string(), done.error) << when;
        // In taskbar_close_while_minimized, with two steps, i = 0 must leave the program running
        // and i = 1 must end it.
        const bool last = i + 1 == c.steps.size();
        EXPECT_EQ(last && c.closedByLastStep, done.exited) << when;
        // An exited program has no windows left to compare.
        if (done.exited) continue;
        CheckWindows(when, done.windows, step.form, step.applicationIconic, maximizedRect);
    }
    // Closed by the last step or by the reader's WM_CLOSE afterwards.
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(0ul, static_cast<unsigned long>(r.exitCode));
    EXPECT_TRUE(r.boxes.empty());
}

// The name generator makes each case's name the test's suffix, so names in kCases must be unique
// and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Commands, Minimize, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& row) { return std::string(row.param.name); });

}  // namespace
