#include "ui/label.h"

#include <vector>

#include "ui/form.h"
#include "ui/text_encoding.h"

namespace ui {

Label::Label(Form& form, const LabelLayout& layout) : Control(form), fontColor_(layout.fontColor) {
    const std::string text = Utf8ToAnsi(layout.textUtf8);
    CreateChild("STATIC", text.c_str(), SS_LEFT | SS_LEFTNOWORDWRAP, layout.id,
                form.Scaled(layout.left), form.Scaled(layout.top), form.Scaled(layout.width),
                form.Scaled(layout.height));
    SendMessageA(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(form.Font()), FALSE);
    AutoSize();
}

void Label::SetText(const std::string& text) {
    SetWindowTextA(Handle(), text.c_str());
    AutoSize();
}

std::string Label::Text() const {
    const int length = GetWindowTextLengthA(Handle());
    if (length <= 0) return std::string();
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    const int copied = GetWindowTextA(Handle(), buffer.data(), length + 1);
    return std::string(buffer.data(), copied > 0 ? static_cast<size_t>(copied) : 0);
}

void Label::AutoSize() {
    const std::string text = Text();
    // A memory DC measures as the screen does and, unlike the label's own
    // DC, costs Wine no round trip to the display.
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return;
    HGDIOBJ previous =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(Handle(), WM_GETFONT, 0, 0)));
    RECT extent = {0, 0, 0, 0};
    DrawTextA(dc, text.c_str(), -1, &extent, DT_CALCRECT | DT_SINGLELINE);
    if (extent.bottom <= extent.top) {
        // No text: no width, but still one line high.
        TEXTMETRICA metrics = {};
        GetTextMetricsA(dc, &metrics);
        extent = {0, 0, 0, metrics.tmHeight};
    }
    SelectObject(dc, previous);
    DeleteDC(dc);
    SetWindowPos(Handle(), nullptr, 0, 0, extent.right - extent.left, extent.bottom - extent.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HBRUSH Label::ControlColor(HDC dc) {
    SetTextColor(dc, fontColor_.Resolve());
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    return GetSysColorBrush(COLOR_BTNFACE);
}

}  // namespace ui
