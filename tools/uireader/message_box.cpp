// Reading a message box: caption, text, buttons and which icon it shows.
#include "tools/uireader/internal.h"

namespace uireader {

namespace {

struct BoxParts {
    HWND text = nullptr;
    HWND icon = nullptr;
    std::vector<HWND> buttons;
};

BOOL CALLBACK SortChild(HWND child, LPARAM param) {
    BoxParts* parts = reinterpret_cast<BoxParts*>(param);
    std::string cls = ClassOf(child);
    LONG style = GetWindowLongA(child, GWL_STYLE);
    if (lstrcmpiA(cls.c_str(), "Static") == 0) {
        if (GetDlgCtrlID(child) == 0xFFFF) parts->text = child;
        else if ((style & SS_TYPEMASK) == SS_ICON) parts->icon = child;
    } else if (lstrcmpiA(cls.c_str(), "Button") == 0 && (style & WS_VISIBLE)) {
        parts->buttons.push_back(child);
    }
    return TRUE;
}

// The system icon drawn as the static control draws it, on the background
// found in the capture.
Image RenderIcon(HICON icon, int width, int height, uint32_t background) {
    return PaintImage(width, height, [&](HDC dc) {
        HBRUSH brush = CreateSolidBrush(RGB(background >> 16, (background >> 8) & 0xFF, background & 0xFF));
        RECT area{0, 0, width, height};
        FillRect(dc, &area, brush);
        DeleteObject(brush);
        DrawIconEx(dc, 0, 0, icon, width, height, 0, nullptr, DI_NORMAL);
    });
}

// The name of the system icon that the capture shows, or "" for none.
std::string MatchIcon(const Image& seen) {
    static const struct {
        LPCSTR id;
        const char* name;
    } candidates[] = {{IDI_HAND, "stop"},
                      {IDI_EXCLAMATION, "exclamation"},
                      {IDI_ASTERISK, "information"},
                      {IDI_QUESTION, "question"}};
    if (seen.width <= 0 || seen.height <= 0) return "";
    const size_t allowed = seen.pixels.size() / 50;  // 2 %
    for (const auto& candidate : candidates) {
        Image drawn = RenderIcon(LoadIconA(nullptr, candidate.id), seen.width, seen.height, seen.at(0, 0));
        if (drawn.pixels.size() != seen.pixels.size()) continue;
        size_t differ = 0;
        for (size_t i = 0; i < seen.pixels.size(); ++i) differ += seen.pixels[i] != drawn.pixels[i];
        if (differ <= allowed) return candidate.name;
    }
    return "";
}

}  // namespace

MessageBoxSeen ReadMessageBox(HWND box, DWORD timeoutMs, DWORD pollMs) {
    MessageBoxSeen seen;
    seen.caption = TextOf(box, timeoutMs);
    BoxParts parts;
    EnumChildWindows(box, SortChild, reinterpret_cast<LPARAM>(&parts));
    if (parts.text) seen.text = TextOf(parts.text, timeoutMs);
    for (HWND button : parts.buttons) seen.buttons.push_back(TextOf(button, timeoutMs));

    if (!parts.icon || !IsWindowVisible(parts.icon)) {
        seen.icon = "none";
        return seen;
    }
    // The icon shows once the box has painted; until then the capture is blank.
    DWORD start = GetTickCount();
    for (;;) {
        seen.icon = MatchIcon(CaptureScreen(ScreenRect(parts.icon)));
        if (!seen.icon.empty()) return seen;
        if (GetTickCount() - start >= timeoutMs) break;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, pollMs, QS_ALLINPUT);
    }
    seen.icon = "unknown";
    return seen;
}

}  // namespace uireader
