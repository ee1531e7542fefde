/*
 * Prepares a folder for each scenario, runs the program there once, and answers the tests'
 * questions from the stored result. The Seen constructor copies the program and its DLL, writes
 * the settings and calls the reader; its accessors only look into that result. The free functions
 * either check such a result or draw reference text with GDI, which tests compare with the
 * captured pixels. Colours cross between the two as 0xRRGGBB and are turned into COLORREF only
 * next to GDI calls.
 */
#include "tests/e2e_support.h"

#include <algorithm>
#include <cstdio>

#include "tests/e2e_folder.h"
#include "win/code_page.h"

namespace e2e {

// Numbers are given low part first: 0x39 0x30 joins to 0x3039, which is 12345, and the final 3
// moves the decimal point three places, giving 12.345. The bytes 1 2 3 4 of din likewise read
// 04030201h.
const char kTestModuleSettings[] =
    "version = 205\n"
    "module_type = TESTMOD1\n"
    "module_version = 0300\n"
    "ain0 = 0x39 0x30 0 3\n"
    "cnt0 = 42 0 0 0\n"
    "din = 1 2 3 4\n"
    "dout = 5 6 7 8\n"
    "text.0 = Vse v poradku\n";
// Must change together with the settings above: version 205 appears as 2.05, and type and version
// are joined with "v." between them.
const char* const kTestModuleTexts[6] = {"2.05", "TESTMOD1v.0300", "12.345000", "42", "04030201h", "08070605h"};

namespace {

// Binary mode keeps each "\n" a single byte. The file is closed even after a short write, and a
// failing close counts as failure because buffered bytes may only be written then.
bool WriteFileBytes(const std::string& path, const std::string& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

void PrintIni(const std::string& ini) {
    size_t start = 0;
    while (start < ini.size()) {
        size_t end = ini.find('\n', start);
        // A last line without a newline runs to the end of the text; start then becomes size + 1,
        // which ends the loop.
        if (end == std::string::npos) end = ini.size();
        std::printf("      | %s\n", ini.substr(start, end - start).c_str());
        start = end + 1;
    }
}

// Failed checks of the running test so far.
int FailedPartsSoFar() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return test ? test->result()->total_part_count() : 0;
}

}  // namespace

// failuresBefore_ is initialised before the body runs, so a check failing in this constructor also
// makes the destructor print the scenario.
Seen::Seen(const Scenario& scenario)
    : scenario_(scenario), folder_(FreshFolder("qprobe-e2e", scenario.name)), failuresBefore_(FailedPartsSoFar()) {
    // The virtual display has no window manager.
    static const bool unmanaged = uireader::UseUnmanagedWineWindows();
    // The static above is set once per process, but its outcome is checked again for each
    // scenario, so no test passes unnoticed without it.
    EXPECT_TRUE(unmanaged);
    const std::string bin = QPROBE_BIN_FOLDER;
    const std::string exe = folder_ + scenario.exeName;
    // The program may get another name from the scenario, while the DLL keeps its own. FALSE lets
    // a copy replace an existing file. If a step fails, the run is skipped and only the error is
    // set.
    if (!CopyFileA((bin + "Quilm6283Probe.exe").c_str(), exe.c_str(), FALSE) ||
        !CopyFileA((bin + "Quilm6283.dll").c_str(), (folder_ + "Quilm6283.dll").c_str(), FALSE)) {
        result_.error = "cannot copy Quilm6283Probe.exe and Quilm6283.dll from " + bin + " (error " +
                        std::to_string(GetLastError()) + ")";
    } else if (scenario.withIni && !WriteFileBytes(folder_ + "Quilm6283.ini", scenario.ini)) {
        result_.error = "cannot write " + folder_ + "Quilm6283.ini";
    } else {
        uireader::RunOptions options;
        // The scenario holds the name in the ANSI code page, so the whole path is converted with
        // CP_ACP to the wide form the reader takes.
        options.exe = win::CodePageToWide(exe, CP_ACP);
        options.show = scenario.show;
        options.mainClass = scenario.mainClass;
        options.steps = scenario.steps;
        options.capture = scenario.capture;
        result_ = uireader::RunAndRead(options);
    }
    // A non-fatal check: the object stays usable after a failed run, and the accessors then return
    // their markers for missing controls.
    EXPECT_EQ(std::string(), result_.error) << scenario_.name;
}

Seen::~Seen() {
    // Compares counts instead of asking whether the test failed, so failures from before this
    // object was built do not trigger its output.
    if (FailedPartsSoFar() == failuresBefore_) return;
    std::printf("    scenario %s in %s, %s:\n", scenario_.name.c_str(), folder_.c_str(),
                scenario_.withIni ? "Quilm6283.ini" : "no Quilm6283.ini");
    if (scenario_.withIni) PrintIni(scenario_.ini);
    std::printf("    the reader saw:\n");
    for (const std::string& line : uireader::Describe(result_)) std::printf("      %s\n", line.c_str());
    std::fflush(stdout);
}

std::string Seen::Text(int id) const {
    const uireader::Control* control = Control(id);
    return control ? control->text : "<no control " + std::to_string(id) + ">";
}

// The two markers tell a missing bar from a bar without panels when a comparison fails.
std::string Seen::StatusLine() const {
    const uireader::Control* bar = Control(tests::kStatusBar.id);
    if (!bar) return "<no status bar>";
    if (bar->parts.empty()) return "<no status panel>";
    return bar->parts[0].text;
}

std::vector<uint32_t> Seen::Foreground(int id) const {
    const uireader::Control* control = Control(id);
    if (!control) return {};
    return uireader::ForegroundColours(result_.image, uireader::ControlInImage(result_.window, *control));
}

uint32_t Seen::Background(int id) const {
    const uireader::Control* control = Control(id);
    // Colours use the low 24 bits only, so this value cannot equal a real one and a missing
    // control fails the comparison.
    if (!control) return 0xFFFFFFFF;
    std::vector<uireader::ColourCount> counts =
        uireader::ColoursIn(result_.image, uireader::ControlInImage(result_.window, *control));
    return counts.empty() ? 0xFFFFFFFF : counts[0].rgb;
}

std::vector<std::string> ValueTexts(const Seen& seen) {
    std::vector<std::string> texts;
    for (int field = 0; field < tests::kFieldCount; ++field) texts.push_back(seen.Text(tests::ValueLabel(field).id));
    return texts;
}

// A field beyond the texts read is compared as a marker, so a short list fails its check without
// an access out of range.
void CheckSixValues(const std::string& label, const Seen& seen, const std::vector<std::string>& expected) {
    std::vector<std::string> actual = ValueTexts(seen);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(expected[i], i < actual.size() ? actual[i] : "<no such field>")
            << label + " " + (i < actual.size() ? LabelName(tests::ValueLabel(static_cast<int>(i)).id) : "");
}

void CheckRanAndClosed(const std::string& label, const Seen& seen, size_t boxes) {
    const uireader::RunResult& r = seen.result();
    EXPECT_TRUE(r.windowFound) << label;
    EXPECT_EQ(std::string(tests::kFormClass), r.window.className) << label;
    EXPECT_EQ(boxes, r.boxes.size()) << label;
    EXPECT_TRUE(r.exited) << label;
    EXPECT_EQ(0ul, static_cast<unsigned long>(r.exitCode)) << label;
}

uint32_t SystemRgb(int index) {
    COLORREF c = GetSysColor(index);
    // COLORREF keeps red in the lowest byte, so the bytes swap ends: pure blue is 0x00FF0000 there
    // and becomes 0x0000FF here.
    return uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c);
}

uint32_t DesignRgb(tests::TextColour colour) {
    switch (colour) {
    case tests::TextColour::WindowText: return SystemRgb(COLOR_WINDOWTEXT);
    case tests::TextColour::Black: return 0x000000;
    case tests::TextColour::Blue: return 0x0000FF;
    }
    return 0xFFFFFFFF;
}

std::string LabelName(int id) { return "Label" + std::to_string(id); }

namespace {

// The form's font at 96 pixels per inch; elsewhere, as its height differs
// from 8 points there, scaled by the pixels per inch.
HFONT CreateFormFont(HDC dc) {
    int ppi = GetDeviceCaps(dc, LOGPIXELSY);
    // At 120 pixels per inch the height is multiplied by 1.25, and MulDiv rounds to the nearest
    // integer.
    int height = ppi == 96 ? tests::kFontHeight : MulDiv(tests::kFontHeight, ppi, 96);
    return CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, tests::kFontFace);
}

}  // namespace

SIZE FormTextExtent(const std::string& text, bool prefix) {
    HDC dc = GetDC(nullptr);
    HFONT font = CreateFormFont(dc);
    HGDIOBJ old = SelectObject(dc, font);
    RECT r{0, 0, 0, 0};
    // DT_CALCRECT draws nothing; it extends the empty rectangle to the size of the text.
    DrawTextA(dc, text.c_str(), -1, &r, DT_CALCRECT | DT_SINGLELINE | (prefix ? 0 : DT_NOPREFIX));
    // The old font goes back first, because a font must not be deleted while it is selected into a
    // device context.
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(nullptr, dc);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

uireader::Image RenderFormText(const std::string& text, int width, int height, uint32_t textRgb,
                               uint32_t backgroundRgb, UINT format) {
    return uireader::PaintImage(width, height, [&](HDC dc) {
        HFONT font = CreateFormFont(dc);
        HGDIOBJ old = SelectObject(dc, font);
        COLORREF background = RGB(backgroundRgb >> 16, (backgroundRgb >> 8) & 0xFF, backgroundRgb & 0xFF);
        HBRUSH brush = CreateSolidBrush(background);
        RECT area{0, 0, width, height};
        FillRect(dc, &area, brush);
        DeleteObject(brush);
        SetTextColor(dc, RGB(textRgb >> 16, (textRgb >> 8) & 0xFF, textRgb & 0xFF));
        // DrawText fills behind the characters in the default opaque mode, so this must match the
        // brush that filled the area.
        SetBkColor(dc, background);
        DrawTextA(dc, text.c_str(), -1, &area, format);
        SelectObject(dc, old);
        DeleteObject(font);
    });
}

uireader::Image ControlPixels(const Seen& seen, int id) {
    uireader::Image part;
    const uireader::Control* control = seen.Control(id);
    if (!control) return part;
    uireader::Box area = uireader::ControlInImage(seen.window(), *control);
    const uireader::Image& image = seen.image();
    // A control partly outside the capture gives an image without pixels, not a clipped one, which
    // keeps image.at within range.
    if (area.left < 0 || area.top < 0 || area.right() > image.width || area.bottom() > image.height) return part;
    part.width = area.width;
    part.height = area.height;
    for (int y = area.top; y < area.bottom(); ++y)
        for (int x = area.left; x < area.right(); ++x) part.pixels.push_back(image.at(x, y));
    return part;
}

::testing::AssertionResult SamePixels(const uireader::Image& expected, const uireader::Image& actual) {
    const bool same = expected.pixels == actual.pixels;
    ::testing::AssertionResult result = same ? ::testing::AssertionSuccess() : ::testing::AssertionFailure();
    result << "expected " << expected.width << "x" << expected.height << " (" << expected.pixels.size()
           << " pixels), actual " << actual.width << "x" << actual.height << " (" << actual.pixels.size()
           << " pixels)";
    if (same) return result;
    const size_t common = std::min(expected.pixels.size(), actual.pixels.size());
    size_t first = 0;
    while (first < common && expected.pixels[first] == actual.pixels[first]) ++first;
    // The pixels differ, yet the common part is equal, so only the lengths can differ.
    if (first == common) return result << ", the same up to the shorter's end";
    char colours[48];
    std::snprintf(colours, sizeof colours, "%06X, actual %06X", static_cast<unsigned>(expected.pixels[first]),
                  static_cast<unsigned>(actual.pixels[first]));
    result << "; pixel " << first;
    // Pixels are stored row by row: with a width of 10, pixel 23 is at (3,2). The test for zero
    // avoids a division by zero.
    if (expected.width > 0) result << " (" << first % expected.width << "," << first / expected.width << ")";
    return result << " expected " << colours;
}

int FormZeroHeight() {
    HDC dc = GetDC(nullptr);
    HFONT font = CreateFormFont(dc);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE extent{0, 0};
    // The height returned is that of the font's character cell, not of the drawn digit.
    GetTextExtentPoint32A(dc, "0", 1, &extent);
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(nullptr, dc);
    return extent.cy;
}

}  // namespace e2e
