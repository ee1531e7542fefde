#include "ui/label.h"

#include <vector>

#include "ui/form.h"
#include "win/code_page.h"

namespace ui {

namespace {

// The extent of the text on one line in the font, "&" taken as the mnemonic
// prefix; no width but one line high when empty. False when it cannot be
// measured. A memory DC measures as the screen does and, unlike the label's
// own DC, costs Wine no round trip to the display.
bool MeasureLine(HFONT font, const char* text, SIZE& size) {
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return false;
    HGDIOBJ previous = SelectObject(dc, font);
    RECT extent = {0, 0, 0, 0};
    DrawTextA(dc, text, -1, &extent, DT_CALCRECT | DT_SINGLELINE);
    if (extent.bottom <= extent.top) {
        TEXTMETRICA metrics = {};
        GetTextMetricsA(dc, &metrics);
        extent = {0, 0, 0, metrics.tmHeight};
    }
    SelectObject(dc, previous);
    DeleteDC(dc);
    size = SIZE{extent.right - extent.left, extent.bottom - extent.top};
    return true;
}

}  // namespace

Label::Label(Form& form, const LabelLayout& layout) : Control(form), fontColor_(layout.fontColor) {
    const std::string text = layout.textUtf8 ? win::Utf8ToAnsi(layout.textUtf8) : std::string();
    // Made at the size of its text, so that nothing needs resizing.
    SIZE size = {form.Scaled(layout.width), form.Scaled(layout.height)};
    MeasureLine(form.Font(), text.c_str(), size);
    CreateChild("STATIC", text.c_str(), SS_LEFT | SS_LEFTNOWORDWRAP, layout.id,
                form.Scaled(layout.left), form.Scaled(layout.top), size.cx, size.cy);
    SendMessageA(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(form.Font()), FALSE);
}

void Label::SetText(const std::string& text) {
    SetWindowTextA(Handle(), text.c_str());
    AutoSize(text.c_str());
}

std::string Label::Text() const {
    const int length = GetWindowTextLengthA(Handle());
    if (length <= 0) return std::string();
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    const int copied = GetWindowTextA(Handle(), buffer.data(), length + 1);
    return std::string(buffer.data(), copied > 0 ? static_cast<size_t>(copied) : 0);
}

void Label::AutoSize(const char* text) {
    SIZE size = {};
    if (!MeasureLine(OwnerForm().Font(), text, size)) return;
    RECT outer = {};
    GetWindowRect(Handle(), &outer);
    if (outer.right - outer.left == size.cx && outer.bottom - outer.top == size.cy) return;
    SetWindowPos(Handle(), nullptr, 0, 0, size.cx, size.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HBRUSH Label::ControlColor(HDC dc) {
    SetTextColor(dc, fontColor_.Resolve());
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    return GetSysColorBrush(COLOR_BTNFACE);
}

}  // namespace ui
