// End-to-end scenarios: the real Quilm6283Probe.exe with the simulated
// Quilm6283.dll, each in a folder of its own with its own Quilm6283.ini, run
// and read back through the UI-automation reader.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include "tests/window_design.h"
#include "tools/uireader/reader.h"

namespace uireader {
// For the checks' messages.
inline void PrintTo(const Box& box, std::ostream* out) { *out << Place(box); }
}  // namespace uireader

namespace e2e {

// Settings of a module that answers every step with values of its own, and
// the texts the value labels show for them, in field order.
extern const char kTestModuleSettings[];
extern const char* const kTestModuleTexts[6];

struct Scenario {
    std::string name;                         // also the folder's name
    std::string ini;                          // Quilm6283.ini, bytes as written
    bool withIni = true;                      // false: no settings file at all
    std::string exeName = "Quilm6283Probe.exe";  // in the ANSI code page
    int show = -1;                            // SW_* for STARTUPINFO, -1 for none
    std::string mainClass = "";               // empty: the reader's default main window
    std::vector<uireader::CommandStep> steps{};  // system commands after reading the window
    bool capture = true;                      // capture the main window from the screen
};

// Runs a scenario on construction. When the test has failed checks by the
// time this goes out of scope, prints the scenario and what the reader saw.
class Seen {
public:
    explicit Seen(const Scenario& scenario);
    ~Seen();
    Seen(const Seen&) = delete;
    Seen& operator=(const Seen&) = delete;

    const uireader::RunResult& result() const { return result_; }
    const uireader::Window& window() const { return result_.window; }
    const uireader::Image& image() const { return result_.image; }

    // WM_GETTEXT of the control with that ID, or a marker when it is missing.
    std::string Text(int id) const;
    // Panel 0 of the status bar, as SB_GETTEXT gives it.
    std::string StatusLine() const;
    const uireader::Control* Control(int id) const { return uireader::FindControl(result_.window, id); }
    // Non-background colours of the control as drawn on the screen.
    std::vector<uint32_t> Foreground(int id) const;
    uint32_t Background(int id) const;

private:
    Scenario scenario_;
    std::string folder_;
    uireader::RunResult result_;
    int failuresBefore_;
};

// The texts of the value labels (tests::ValueLabel), in field order.
std::vector<std::string> ValueTexts(const Seen& seen);

// Checks the texts of the value labels against `expected`, one check a label.
void CheckSixValues(const std::string& label, const Seen& seen, const std::vector<std::string>& expected);

// Checks that the run ended as a normal run does: the window read, no
// message box unless `boxes` says so, exit code 0 after WM_CLOSE.
void CheckRanAndClosed(const std::string& label, const Seen& seen, size_t boxes = 0);

// A system colour as 0xRRGGBB, as the captures hold colours.
uint32_t SystemRgb(int index);

// A label's text colour in the design as 0xRRGGBB.
uint32_t DesignRgb(tests::TextColour colour);

// "Label<id>", for the checks' messages.
std::string LabelName(int id);

// Width and height of `text` on one line in the form's font at this DPI,
// with "&" taken as the mnemonic prefix (DrawText DT_CALCRECT).
SIZE FormTextExtent(const std::string& text, bool prefix = true);

// `text` drawn as a left-aligned label draws it, in the form's font at this
// DPI, on a width x height area: DrawText with `format` (DT_* flags).
uireader::Image RenderFormText(const std::string& text, int width, int height, uint32_t textRgb,
                               uint32_t backgroundRgb, UINT format);

// The part of a capture that shows the control.
uireader::Image ControlPixels(const Seen& seen, int id);

// Success when both images hold the same pixels; either way the message
// gives both sizes and, where they differ, the first pixel that does.
::testing::AssertionResult SamePixels(const uireader::Image& expected, const uireader::Image& actual);

// The height of "0" in the form's font at this DPI.
int FormZeroHeight();

}  // namespace e2e
