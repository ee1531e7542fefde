// A form laid out like the program's main window, for the layer's tests.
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

namespace uitest {

inline const ui::FormLayout kLayout = {
    "TUiTestForm", u8"Příklad použití knihovny Quilm6283.dll", 489, 217, "MS Sans Serif", -11,
};
inline const ui::StatusBarLayout kStatusBar = {100, 19};
inline const ui::LabelLayout kCaption = {
    4, 56, 104, 56, 13, u8"Čítač CNT0", ui::Color::System(COLOR_WINDOWTEXT)};
inline const ui::LabelLayout kBlack = {2, 56, 56, 93, 13, "Typ a verze modulu", ui::Color::Rgb(0, 0, 0)};
inline const ui::LabelLayout kValue = {7, 256, 32, 32, 13, "Label7", ui::Color::Rgb(0, 0, 255)};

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
