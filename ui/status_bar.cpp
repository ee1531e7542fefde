#include "ui/status_bar.h"

#include <commctrl.h>

#include <vector>

#include "ui/form.h"

namespace ui {

StatusBar::StatusBar(Form& form, const StatusBarLayout& layout)
    : Control(form), height_(form.Scaled(layout.height)) {
    INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_BAR_CLASSES};
    InitCommonControlsEx(&classes);
    // Placed by the form, not by the control itself; made in its place.
    RECT client = {};
    GetClientRect(form.Handle(), &client);
    CreateChild(STATUSCLASSNAMEA, "", CCS_NORESIZE | CCS_NOPARENTALIGN, layout.id, 0,
                client.bottom - height_, client.right, height_);
    SetSinglePanel(client.right);
}

void StatusBar::SetPanelText(const std::string& text) {
    SendMessageA(Handle(), SB_SETTEXTA, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

std::string StatusBar::PanelText() const {
    const LRESULT length = LOWORD(SendMessageA(Handle(), SB_GETTEXTLENGTHA, 0, 0));
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    SendMessageA(Handle(), SB_GETTEXTA, 0, reinterpret_cast<LPARAM>(buffer.data()));
    return std::string(buffer.data());
}

void StatusBar::ParentResized(int clientWidth, int clientHeight) {
    SetWindowPos(Handle(), nullptr, 0, clientHeight - height_, clientWidth, height_,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    SetSinglePanel(clientWidth);
}

// One panel up to the bar's right edge, given as a coordinate: comctl32
// recomputes the panel's bounds only when the edges change, and with an edge
// of -1 they would keep the old width.
void StatusBar::SetSinglePanel(int width) {
    int rightEdge = width;
    SendMessageA(Handle(), SB_SETPARTS, 1, reinterpret_cast<LPARAM>(&rightEdge));
}

}  // namespace ui
