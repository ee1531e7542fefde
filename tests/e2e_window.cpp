// The real program end to end at 96 pixels per inch in the default locale:
// full runs, the window's layout and colours, a maximized start.
#include "e2e_support.h"

#include <commctrl.h>

#include "sim_codes.h"

using e2e::Scenario;
using e2e::Seen;

namespace {

const std::string kDefaultOkText = SimCodeTextFor(kSimOk);

// How a left-aligned, non-wrapping static control draws its text.
const UINT kLabelFormat = DT_LEFT | DT_EXPANDTABS;

std::string Hundred(char first) {
    std::string text;
    for (int i = 0; i < 100; ++i) text += static_cast<char>(first + i % 26);
    return text;
}

void CheckSixValues(const std::string& label, const Seen& seen, const std::vector<std::string>& expected) {
    std::vector<std::string> actual = e2e::ValueTexts(seen);
    for (size_t i = 0; i < expected.size(); ++i)
        CHECK_EQ_AT(label + " Label" + std::to_string(7 + i), expected[i], i < actual.size() ? actual[i] : "");
}

}  // namespace

TEST(FullRunWithTheSimulatorsDefaults) {
    Seen seen(Scenario{"defaults", "", false});
    e2e::CheckRanAndClosed("defaults", seen);
    CheckSixValues("defaults", seen, {"1.02", "QSIM6283v.0100", "1.234500", "4711", "0000A5F0h", "00000081h"});
    CHECK_EQ("Status komunikace: 0 - " + kDefaultOkText, seen.StatusLine());
    CHECK_EQ(seen.StatusLine(), seen.Text(e2e::kStatusBar1));
}

TEST(FullRunShowsChosenValues) {
    struct Case {
        const char* name;
        std::string ini;
        std::vector<std::string> values;
        std::string status;
    };
    const std::string longText = Hundred('A') + "ZZZZ past the hundredth character";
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
        Seen seen(Scenario{c.name, c.ini});
        e2e::CheckRanAndClosed(c.name, seen);
        CheckSixValues(c.name, seen, c.values);
        CHECK_EQ_AT(c.name, c.status, seen.StatusLine());
        // Value labels size themselves to their text: "&" takes no room.
        for (int id = e2e::kLabel7; id <= e2e::kLabel12; ++id) {
            const uireader::Control* label = seen.Control(id);
            if (!CHECK_EQ_AT(c.name, true, label != nullptr)) continue;
            SIZE extent = e2e::FormTextExtent(label->text);
            CHECK_EQ_AT(std::string(c.name) + " " + label->name + " width", int(extent.cx), label->rect.width);
            CHECK_EQ_AT(std::string(c.name) + " " + label->name + " height", int(extent.cy), label->rect.height);
        }
        // A status line longer than the bar is cut, not wrapped onto a taller bar.
        const uireader::Control* bar = seen.Control(e2e::kStatusBar1);
        if (bar) CHECK_EQ_AT(c.name, (uireader::Box{0, 198, 489, 19}), bar->rect);
    }
}

TEST(AmpersandInTheModuleTypeIsAMnemonicNotText) {
    Seen seen(Scenario{"ampersand", "module_type = A&BCDEFG\nmodule_version = 0200\n"});
    const uireader::Control* label = seen.Control(8);
    if (!CHECK(label)) return;
    CHECK_EQ(std::string("A&BCDEFGv.0200"), label->text);
    CHECK_EQ(int(e2e::FormTextExtent("ABCDEFGv.0200", false).cx), label->rect.width);
    CHECK(label->rect.width < e2e::FormTextExtent("A&BCDEFGv.0200", false).cx);
    // Drawn as DrawText draws it with the mnemonic prefix: B underlined, in
    // the bottom row, which the letters themselves leave empty.
    const uint32_t face = e2e::SystemRgb(COLOR_BTNFACE);
    uireader::Image shown = e2e::ControlPixels(seen, 8);
    uireader::Image prefixed =
        e2e::RenderFormText(label->text, label->rect.width, label->rect.height, 0x0000FF, face, kLabelFormat);
    uireader::Image literal = e2e::RenderFormText(label->text, label->rect.width, label->rect.height, 0x0000FF,
                                                  face, kLabelFormat | DT_NOPREFIX);
    CHECK(!shown.pixels.empty() && shown.pixels == prefixed.pixels);
    CHECK(shown.pixels != literal.pixels);
    int underlined = 0;
    for (int x = 0; x < shown.width && shown.height > 0; ++x) underlined += shown.at(x, shown.height - 1) == 0x0000FF;
    CHECK(underlined > 0);
}

TEST(WindowHasTheDesignedFrameTitleAndOwner) {
    Seen seen(Scenario{"frame", "text.0 = OK\n"});
    e2e::CheckRanAndClosed("frame", seen);
    const uireader::Window& w = seen.window();
    CHECK_EQ(std::string("TForm1"), w.className);
    CHECK_EQ(e2e::Ansi(L"P\u0159\u00EDklad pou\u017Eit\u00ED knihovny Quilm6283.dll"), w.title);
    CHECK_EQ(489, w.clientWidth);
    CHECK_EQ(217, w.clientHeight);
    CHECK(w.visible && !w.zoomed && !w.iconic);
    // Centred on the primary screen from the outer size, rounded down.
    CHECK_EQ((GetSystemMetrics(SM_CXSCREEN) - w.rect.width) / 2, w.rect.left);
    CHECK_EQ((GetSystemMetrics(SM_CYSCREEN) - w.rect.height) / 2, w.rect.top);
    // Single border, not resizable, minimize box but no maximize box.
    CHECK_EQ(static_cast<DWORD>(WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX),
             w.style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));
    // The hidden application window owns the form and carries the title.
    CHECK(w.hasOwner);
    CHECK_EQ(std::string("QProbeApplication"), w.ownerClass);
    CHECK_EQ(std::string("Quilm6283probe"), w.ownerText);
    // Shown, if at all, with no size: it only carries the taskbar button.
    CHECK(!w.ownerVisible || (w.ownerRect.width == 0 && w.ownerRect.height == 0));
}

TEST(ControlsSitAtTheirDesignPlacesWithTheirCaptions) {
    Seen seen(Scenario{"layout", "text.0 = OK\n"});
    const uireader::Window& w = seen.window();
    CHECK_EQ(size_t(13), w.controls.size());
    for (const e2e::LabelDesign& design : e2e::kLabelDesign) {
        const uireader::Control* label = seen.Control(design.id);
        std::string name = "Label" + std::to_string(design.id);
        if (!CHECK_EQ_AT(name, true, label != nullptr)) continue;
        CHECK_EQ_AT(name, std::string("Static"), label->className);
        CHECK_EQ_AT(name, true, label->visible);
        CHECK_EQ_AT(name, design.left, label->rect.left);
        CHECK_EQ_AT(name, design.top, label->rect.top);
        CHECK_EQ_AT(name, 13, label->rect.height);
        if (design.caption) {
            CHECK_EQ_AT(name, e2e::Ansi(design.caption), label->text);
            CHECK_EQ_AT(name, int(e2e::FormTextExtent(label->text).cx), label->rect.width);
        } else {
            // Never the design text: the probe has written "-" or a result.
            CHECK_EQ_AT(name, true, label->text != name && !label->text.empty());
        }
    }
    const uireader::Control* bar = seen.Control(e2e::kStatusBar1);
    if (!CHECK(bar)) return;
    CHECK_EQ(std::string("msctls_statusbar32"), bar->className);
    CHECK_EQ((uireader::Box{0, 198, 489, 19}), bar->rect);
    CHECK(bar->visible);
    CHECK(!bar->simpleMode);
    CHECK_EQ(0ul, static_cast<unsigned long>(bar->style & SBARS_SIZEGRIP));
    CHECK_EQ(std::string(), bar->partsError);
    if (CHECK_EQ(size_t(1), bar->parts.size())) {
        const uireader::StatusPart& part = bar->parts[0];
        CHECK(part.rightEdge == -1 || part.rightEdge >= 489);
        CHECK_EQ(0, part.rect.left);
        CHECK_EQ(489, part.rect.right());
        CHECK_EQ(0u, part.drawType);  // lowered border, the default
        CHECK_EQ(std::string("Status komunikace: 0 - OK"), part.text);
    }
}

TEST(ValuesDrawBlueAndCaptionsInWindowText) {
    Seen seen(Scenario{"colours", "text.0 = OK\n"});
    const uint32_t face = e2e::SystemRgb(COLOR_BTNFACE);
    for (int id = 1; id <= 12; ++id) {
        std::string name = "Label" + std::to_string(id);
        std::vector<uint32_t> expected = {id >= e2e::kLabel7 ? 0x0000FFu
                                          : id == 2          ? 0x000000u
                                                             : e2e::SystemRgb(COLOR_WINDOWTEXT)};
        CHECK_EQ_AT(name, true, seen.Foreground(id) == expected);
        CHECK_EQ_AT(name, face, seen.Background(id));
        // Pixel for pixel the text in the form's font and that colour.
        const uireader::Control* label = seen.Control(id);
        if (!label) continue;
        uireader::Image drawn = e2e::RenderFormText(label->text, label->rect.width, label->rect.height,
                                                    expected[0], face, kLabelFormat);
        CHECK_EQ_AT(name, true, e2e::ControlPixels(seen, id).pixels == drawn.pixels);
    }
    CHECK_EQ(face, seen.Background(e2e::kStatusBar1));
    std::vector<uint32_t> bar = seen.Foreground(e2e::kStatusBar1);
    bool hasText = false;
    for (uint32_t rgb : bar) hasText |= rgb == e2e::SystemRgb(COLOR_BTNTEXT);
    CHECK(hasText);
}

TEST(MaximizedStartFillsTheScreenWithTheBarAtTheBottom) {
    Scenario scenario{"maximized", "text.0 = OK\n"};
    scenario.show = SW_SHOWMAXIMIZED;
    Seen seen(scenario);
    e2e::CheckRanAndClosed("maximized", seen);
    const uireader::Window& w = seen.window();
    CHECK(w.zoomed);
    CHECK(w.clientWidth > 489);
    CHECK(w.clientHeight > 217);
    const uireader::Control* bar = seen.Control(e2e::kStatusBar1);
    if (CHECK(bar)) {
        CHECK_EQ((uireader::Box{0, w.clientHeight - 19, w.clientWidth, 19}), bar->rect);
        if (CHECK_EQ(size_t(1), bar->parts.size())) CHECK_EQ(w.clientWidth, bar->parts[0].rect.right());
    }
    // Nothing is rescaled: the labels keep their places.
    for (const e2e::LabelDesign& design : e2e::kLabelDesign) {
        const uireader::Control* label = seen.Control(design.id);
        if (!label) continue;
        CHECK_EQ_AT(label->name, design.left, label->rect.left);
        CHECK_EQ_AT(label->name, design.top, label->rect.top);
    }
    CHECK_EQ(std::string("Status komunikace: 0 - OK"), seen.StatusLine());
}

int main(int argc, char** argv) { return check::RunAllTests(argc, argv); }
