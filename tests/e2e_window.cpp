// The real program end to end at 96 pixels per inch in the default locale:
// full runs, the window's layout and colours, a maximized start.
#include "tests/e2e_support.h"

#include <commctrl.h>

#include <iterator>

#include <gmock/gmock.h>

#include "simulator/sim_codes.h"
#include "tests/ansi_text.h"
#include "tests/window_design.h"

using sim::SimCodeTextFor;
using sim::kSimOk;

using e2e::LabelName;
using e2e::Scenario;
using e2e::Seen;
using tests::kLabels;
using tests::kStatusBar;

namespace {

const std::string kDefaultOkText = SimCodeTextFor(kSimOk);

// How a left-aligned, non-wrapping static control draws its text.
const UINT kLabelFormat = DT_LEFT | DT_EXPANDTABS;

// Cycles through 26 letters: from 'A', the hundredth character has offset 99 % 26 = 21 and is 'V'.
std::string Hundred(char first) {
    std::string text;
    for (int i = 0; i < 100; ++i) text += static_cast<char>(first + i % 26);
    return text;
}

}  // namespace

// Runs without a settings file, so the expected values are the simulator's own defaults. As in the
// other tests here, the program has already run by the time the first check executes; the checks
// read a stored result.
TEST(Window, FullRunWithTheSimulatorsDefaults) {
    Seen seen(Scenario{"defaults", "", false});
    e2e::CheckRanAndClosed("defaults", seen);
    e2e::CheckSixValues("defaults", seen, {"1.02", "QSIM6283v.0100", "1.234500", "4711", "0000A5F0h", "00000081h"});
    EXPECT_EQ("Status komunikace: 0 - " + kDefaultOkText, seen.StatusLine());
    // The two sides come from different messages, SB_GETTEXT for the panel and WM_GETTEXT for the
    // control, and must agree.
    EXPECT_EQ(seen.StatusLine(), seen.Text(kStatusBar.id));
}

TEST(Window, FullRunShowsChosenValues) {
    struct Case {
        const char* name;
        std::string ini;
        std::vector<std::string> values;
        std::string status;
    };
    // The hundred letters end in 'V' and the tail starts with 'Z', so a character kept past the
    // limit shows up at once in the comparison.
    const std::string longText = Hundred('A') + "ZZZZ past the hundredth character";
    // In "chosen", 123455 stands for 1234.55 and is expected as 1234.60, which fits rounding to
    // five significant digits, as does 4.295E7 in "edges". The analogue input in "edges" shows
    // that words are added with their weights, not cut to bytes: 0xFFFFFFFF + 0xFFFFFFFF * 256 +
    // 0x7F * 65536 = 1103814917887, shown as 1.103814918E12. The identity starts with 0x151, whose
    // low byte 0x51 is 'Q', and stops after 'U' at the zero. A counter of four 0xFF bytes must
    // read as unsigned 4294967295, not as -1.
    const Case cases[] = {
        {"chosen",
         "version = 123455\n"
         "module_type = A&BCDEFG\n"
         "module_version = 0200\n"
         "ain0 = 0x39 0x30 0x80 3\n"          // sign bit: -12.345
         "cnt0 = 0xFF 0xFF 0xFF 0xFF\n"
         "din = 0x78 0x56 0x34 0x12\n"
         "dout = 0xFF 0 0 0x80\n"
         "aux = 4294967295\n"                 // AuxOut shows nowhere
         "text.0 = Vse v poradku (zvoleny modul)\n",
         {"1234.60", "A&BCDEFGv.0200", "-12.345000", "4294967295", "12345678h", "800000FFh"},
         "Status komunikace: 0 - Vse v poradku (zvoleny modul)"},
        {"edges",
         "version = 4294967295\n"
         "identity0 = 0x151 0x52 0x53 0x54\n"  // only the low 8 bits make a character
         "identity1 = 0x55 0 0x57 0x58\n"      // a NUL ends the label's text
         "identity2 = 0x31 0x32 0x33 0x34\n"
         "ain0 = 0xFFFFFFFF 0xFFFFFFFF 0x7F 0\n"
         "cnt0 = 0 0 0 0\n"
         "din = 0 0 0 0\n"
         "dout = 0x1FF 0 0 0\n"               // words are joined whole
         "text.0 = " + longText + "\n",
         {"4.295E7", "QRSTU", "1.103814918E12", "0", "00000000h", "000001FFh"},
         "Status komunikace: 0 - " + Hundred('A')},
    };
    for (const Case& c : cases) {
        // Built inside the loop, so each case has its own run and its output on failure is printed
        // before the next case starts.
        Seen seen(Scenario{c.name, c.ini});
        e2e::CheckRanAndClosed(c.name, seen);
        e2e::CheckSixValues(c.name, seen, c.values);
        EXPECT_EQ(c.status, seen.StatusLine()) << c.name;
        // Value labels size themselves to their text: "&" takes no room.
        for (int field = 0; field < tests::kFieldCount; ++field) {
            const int id = tests::ValueLabel(field).id;
            // Points into the result held by seen, so it must not be used after seen is gone.
            const uireader::Control* label = seen.Control(id);
            EXPECT_NE(nullptr, label) << c.name << " " << LabelName(id);
            // The check above does not stop the test; skipping here avoids a null pointer and lets
            // the remaining labels and cases be checked.
            if (!label) continue;
            SIZE extent = e2e::FormTextExtent(label->text);
            EXPECT_EQ(int(extent.cx), label->rect.width) << std::string(c.name) + " " + LabelName(id) + " width";
            EXPECT_EQ(int(extent.cy), label->rect.height) << std::string(c.name) + " " + LabelName(id) + " height";
        }
        // A status line longer than the bar is cut, not wrapped onto a taller bar.
        const uireader::Control* bar = seen.Control(kStatusBar.id);
        if (bar) {
            // The extra parentheses are needed because the preprocessor would otherwise split the
            // macro's arguments at the commas inside the braces.
            EXPECT_EQ((uireader::Box{kStatusBar.left, kStatusBar.top, kStatusBar.width, kStatusBar.height}), bar->rect)
                << c.name;
        }
    }
}

TEST(Window, AmpersandInTheModuleTypeIsAMnemonicNotText) {
    Seen seen(Scenario{"ampersand", "module_type = A&BCDEFG\nmodule_version = 0200\n"});
    const int identity = tests::ValueLabel(1).id;
    const uireader::Control* label = seen.Control(identity);
    ASSERT_TRUE(label);
    EXPECT_EQ(std::string("A&BCDEFGv.0200"), label->text);
    // Measures the text without "&" and with prefix handling off, so the expected width does not
    // rely on DrawText's own treatment of the mnemonic.
    EXPECT_EQ(int(e2e::FormTextExtent("ABCDEFGv.0200", false).cx), label->rect.width);
    EXPECT_LT(label->rect.width, int(e2e::FormTextExtent("A&BCDEFGv.0200", false).cx));
    // Drawn as DrawText draws it with the mnemonic prefix: B underlined, in
    // the bottom row, which the letters themselves leave empty.
    const uint32_t face = e2e::SystemRgb(COLOR_BTNFACE);
    uireader::Image shown = e2e::ControlPixels(seen, identity);
    // Two references that differ only in DT_NOPREFIX: the screen must match the first and not the
    // second, which also proves that the comparison can tell them apart.
    uireader::Image prefixed =
        e2e::RenderFormText(label->text, label->rect.width, label->rect.height, 0x0000FF, face, kLabelFormat);
    uireader::Image literal = e2e::RenderFormText(label->text, label->rect.width, label->rect.height, 0x0000FF,
                                                  face, kLabelFormat | DT_NOPREFIX);
    // ControlPixels gives no pixels for a control outside the capture, and an empty image would
    // satisfy the inequality with the literal drawing.
    EXPECT_FALSE(shown.pixels.empty());
    EXPECT_TRUE(e2e::SamePixels(prefixed, shown));
    EXPECT_FALSE(e2e::SamePixels(literal, shown));
    int underlined = 0;
    // The height test keeps an empty image from being read at row -1. Each pixel in the text's
    // blue adds one.
    for (int x = 0; x < shown.width && shown.height > 0; ++x) underlined += shown.at(x, shown.height - 1) == 0x0000FF;
    EXPECT_GT(underlined, 0);
}

TEST(Window, WindowHasTheDesignedFrameTitleAndOwner) {
    Seen seen(Scenario{"frame", "text.0 = OK\n"});
    e2e::CheckRanAndClosed("frame", seen);
    const uireader::Window& w = seen.window();
    EXPECT_EQ(std::string(tests::kFormClass), w.className);
    EXPECT_EQ(tests::AnsiFromUtf8(tests::kFormTitle), w.title);
    EXPECT_EQ(tests::kClientWidth, w.clientWidth);
    EXPECT_EQ(tests::kClientHeight, w.clientHeight);
    EXPECT_TRUE(w.visible);
    EXPECT_FALSE(w.zoomed);
    EXPECT_FALSE(w.iconic);
    // Centred on the primary screen from the outer size, rounded down.
    EXPECT_EQ((GetSystemMetrics(SM_CXSCREEN) - w.rect.width) / 2, w.rect.left);
    EXPECT_EQ((GetSystemMetrics(SM_CYSCREEN) - w.rect.height) / 2, w.rect.top);
    // Single border, not resizable, minimize box but no maximize box.
    EXPECT_EQ(static_cast<DWORD>(WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX),
             w.style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));
    // The hidden application window owns the form and carries the title.
    EXPECT_TRUE(w.hasOwner);
    EXPECT_EQ(std::string(tests::kApplicationClass), w.ownerClass);
    EXPECT_EQ(std::string(tests::kApplicationTitle), w.ownerText);
    // Shown, if at all, with no size: it only carries the taskbar button.
    if (w.ownerVisible) {
        // Left and top are copied from the actual rectangle, so only the zero width and height are
        // really checked.
        EXPECT_EQ((uireader::Box{w.ownerRect.left, w.ownerRect.top, 0, 0}), w.ownerRect);
    }
}

TEST(Window, ControlsSitAtTheirDesignPlacesWithTheirCaptions) {
    Seen seen(Scenario{"layout", "text.0 = OK\n"});
    const uireader::Window& w = seen.window();
    // One more than the labels, for the status bar; an unexpected extra control fails here.
    EXPECT_EQ(std::size(kLabels) + 1, w.controls.size());
    for (const tests::LabelDesign& design : kLabels) {
        const uireader::Control* label = seen.Control(design.id);
        const std::string name = LabelName(design.id);
        EXPECT_NE(nullptr, label) << name;
        if (!label) continue;
        EXPECT_EQ(std::string("Static"), label->className) << name;
        EXPECT_TRUE(label->visible) << name;
        EXPECT_EQ(design.left, label->rect.left) << name;
        EXPECT_EQ(design.top, label->rect.top) << name;
        EXPECT_EQ(design.height, label->rect.height) << name;
        // The width is measured from the text actually shown, since it follows the text, while
        // position and height are fixed in the design.
        EXPECT_EQ(int(e2e::FormTextExtent(label->text).cx), label->rect.width) << name;
        // A row without a caption has no fixed text to compare; the value texts are checked after
        // the loop.
        if (design.caption) {
            EXPECT_EQ(tests::AnsiFromUtf8(design.caption), label->text) << name;
        }
    }
    // The values of a full run with the simulated module's defaults.
    e2e::CheckSixValues("layout", seen, {"1.02", "QSIM6283v.0100", "1.234500", "4711", "0000A5F0h", "00000081h"});
    const uireader::Control* bar = seen.Control(kStatusBar.id);
    // Fatal, unlike the label checks, because everything below reads through this pointer.
    ASSERT_TRUE(bar);
    EXPECT_EQ(std::string("msctls_statusbar32"), bar->className);
    EXPECT_EQ((uireader::Box{kStatusBar.left, kStatusBar.top, kStatusBar.width, kStatusBar.height}), bar->rect);
    EXPECT_TRUE(bar->visible);
    EXPECT_FALSE(bar->simpleMode);
    EXPECT_EQ(0ul, static_cast<unsigned long>(bar->style & SBARS_SIZEGRIP));
    EXPECT_EQ(std::string(), bar->partsError);
    EXPECT_EQ(size_t(1), bar->parts.size());
    // The size check above does not stop the test, so this guards the access to the first panel.
    if (bar->parts.size() == 1) {
        const uireader::StatusPart& part = bar->parts[0];
        // For a status bar part, -1 means that it reaches the right edge of the window, so both
        // forms describe a panel over the full width.
        EXPECT_THAT(part.rightEdge, ::testing::AnyOf(-1, ::testing::Ge(kStatusBar.width)));
        EXPECT_EQ(0, part.rect.left);
        EXPECT_EQ(kStatusBar.width, part.rect.right());
        EXPECT_EQ(0u, part.drawType);  // lowered border, the default
        EXPECT_EQ(std::string("Status komunikace: 0 - OK"), part.text);
    }
}

TEST(Window, ValuesDrawBlueAndCaptionsInWindowText) {
    Seen seen(Scenario{"colours", "text.0 = OK\n"});
    const uint32_t face = e2e::SystemRgb(COLOR_BTNFACE);
    for (const tests::LabelDesign& design : kLabels) {
        const std::string name = LabelName(design.id);
        // A list of exactly one colour: a label drawn with smoothed edges would add intermediate
        // shades and fail.
        std::vector<uint32_t> expected = {e2e::DesignRgb(design.colour)};
        EXPECT_EQ(expected, seen.Foreground(design.id)) << name;
        EXPECT_EQ(face, seen.Background(design.id)) << name;
        // Pixel for pixel the text in the form's font and that colour.
        const uireader::Control* label = seen.Control(design.id);
        if (!label) continue;
        // Uses the size of the control itself, so both images have the same dimensions and can be
        // compared pixel by pixel.
        uireader::Image drawn = e2e::RenderFormText(label->text, label->rect.width, label->rect.height,
                                                    expected[0], face, kLabelFormat);
        EXPECT_TRUE(e2e::SamePixels(drawn, e2e::ControlPixels(seen, design.id))) << name;
    }
    EXPECT_EQ(face, seen.Background(kStatusBar.id));
    std::vector<uint32_t> bar = seen.Foreground(kStatusBar.id);
    // Only requires the text colour to be present, since the bar's panel border can add colours of
    // its own.
    EXPECT_THAT(bar, ::testing::Contains(e2e::SystemRgb(COLOR_BTNTEXT)));
}

TEST(Window, MaximizedStartFillsTheScreenWithTheBarAtTheBottom) {
    Scenario scenario{"maximized", "text.0 = OK\n"};
    // Reaches the program through STARTUPINFO, as when a shortcut asks for a maximized window.
    scenario.show = SW_SHOWMAXIMIZED;
    Seen seen(scenario);
    e2e::CheckRanAndClosed("maximized", seen);
    const uireader::Window& w = seen.window();
    EXPECT_TRUE(w.zoomed);
    // The exact size depends on the screen, so the client area is only required to exceed the
    // design; the bar is then checked against the size found.
    EXPECT_GT(w.clientWidth, tests::kClientWidth);
    EXPECT_GT(w.clientHeight, tests::kClientHeight);
    const uireader::Control* bar = seen.Control(kStatusBar.id);
    EXPECT_TRUE(bar);
    if (bar) {
        // The bar keeps its height and moves down: a client height of 740 and a bar of 20 would
        // put its top at 720.
        EXPECT_EQ((uireader::Box{0, w.clientHeight - kStatusBar.height, w.clientWidth, kStatusBar.height}), bar->rect);
        EXPECT_EQ(size_t(1), bar->parts.size());
        if (bar->parts.size() == 1) {
            // The panel must stretch with the bar and not end at the design width.
            EXPECT_EQ(w.clientWidth, bar->parts[0].rect.right());
        }
    }
    // Nothing is rescaled: the labels keep their places.
    for (const tests::LabelDesign& design : kLabels) {
        const uireader::Control* label = seen.Control(design.id);
        EXPECT_NE(nullptr, label) << LabelName(design.id);
        if (!label) continue;
        // Only the position is compared here; sizes and captions belong to the layout test.
        EXPECT_EQ(design.left, label->rect.left) << LabelName(design.id);
        EXPECT_EQ(design.top, label->rect.top) << LabelName(design.id);
    }
    EXPECT_EQ(std::string("Status komunikace: 0 - OK"), seen.StatusLine());
}
