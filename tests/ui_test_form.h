// A form laid out as the program's main window must be (tests/window_design.h),
// with three of its labels, for the layer's tests.
#pragma once

#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

#include "ui/application.h"
#include "ui/color.h"
#include "ui/form.h"
#include "ui/label.h"
#include "ui/status_bar.h"
#include "tests/window_design.h"

namespace uitest {

inline ui::Color ColourOf(tests::TextColour colour) {
    switch (colour) {
    case tests::TextColour::WindowText: return ui::Color::System(COLOR_WINDOWTEXT);
    case tests::TextColour::Black: return ui::Color::Rgb(0, 0, 0);
    case tests::TextColour::Blue: return ui::Color::Rgb(0, 0, 255);
    }
    return ui::Color::Rgb(255, 255, 255);
}

// A design width of 1: a label takes its text's width whatever it is given.
inline ui::LabelLayout LayoutOf(const tests::LabelDesign& design, const char* textUtf8) {
    return {design.id, design.left, design.top, 1, design.height, textUtf8, ColourOf(design.colour)};
}

// A class of its own, so that its windows are never taken for the program's.
inline const ui::FormLayout kLayout = {
    "TUiTestForm", tests::kFormTitle, tests::kClientWidth, tests::kClientHeight, tests::kFontFace, tests::kFontHeight,
};
inline const ui::StatusBarLayout kStatusBar = {tests::kStatusBar.id, tests::kStatusBar.height};
// Counter CNT0's caption (a text with letters beyond ASCII, in window text),
// the module identity's caption (black) and the library version's value
// (blue), with a text of the tests' own.
inline const tests::LabelDesign& kCaptionDesign = tests::CaptionLabel(3);
inline const tests::LabelDesign& kBlackDesign = tests::CaptionLabel(1);
inline const tests::LabelDesign& kValueDesign = tests::ValueLabel(0);
inline const char kValueText[] = "Value";
inline const ui::LabelLayout kCaption = LayoutOf(kCaptionDesign, kCaptionDesign.caption);
inline const ui::LabelLayout kBlack = LayoutOf(kBlackDesign, kBlackDesign.caption);
inline const ui::LabelLayout kValue = LayoutOf(kValueDesign, kValueText);

class TestForm : public ui::Form {
public:
    using Handler = void (*)(TestForm&);

    explicit TestForm(ui::Application& application, Handler onCreate = nullptr)
        : ui::Form(application, kLayout),
          StatusBar1(*this, kStatusBar),
          Caption(*this, kCaption),
          Black(*this, kBlack),
          Value(*this, kValue) {
        if (onCreate) RunCreationEvent([this, onCreate] { onCreate(*this); });
    }

    ui::StatusBar StatusBar1;
    ui::Label Caption;
    ui::Label Black;
    ui::Label Value;
};

inline RECT ClientRect(HWND window) {
    RECT rect = {};
    GetClientRect(window, &rect);
    return rect;
}

inline std::string WindowText(HWND window) {
    char text[512] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

inline std::string ClassName(HWND window) {
    char name[128] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

inline DWORD Style(HWND window) { return static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE)); }

// Extents measured directly with GDI in the given font.
struct TextMeasure {
    explicit TextMeasure(HFONT font) : dc(CreateCompatibleDC(nullptr)) {
        previous = SelectObject(dc, font);
    }
    ~TextMeasure() {
        SelectObject(dc, previous);
        DeleteDC(dc);
    }
    SIZE Extent(const std::string& text) const {
        SIZE size = {};
        GetTextExtentPoint32A(dc, text.data(), static_cast<int>(text.size()), &size);
        return size;
    }
    int LineHeight() const {
        TEXTMETRICA metrics = {};
        GetTextMetricsA(dc, &metrics);
        return metrics.tmHeight;
    }
    HDC dc;
    HGDIOBJ previous;
};

inline std::string Describe(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " +
           std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top);
}

inline RECT Rect(int left, int top, int width, int height) {
    return RECT{left, top, left + width, top + height};
}

}  // namespace uitest

inline bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// How GoogleTest prints a RECT in a failed check.
inline void PrintTo(const RECT& r, std::ostream* out) { *out << uitest::Describe(r); }
