#include "ui/form.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>

#include "ui/application.h"
#include "ui/control.h"
#include "ui/exception_text.h"
#include "win/code_page.h"

namespace ui {

namespace {

HFONT CreateFormFont(const char* face, int height) {
    return CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, face);
}

bool IsMinimizeCommand(int showCommand) {
    return showCommand == SW_SHOWMINIMIZED || showCommand == SW_MINIMIZE ||
           showCommand == SW_SHOWMINNOACTIVE;
}

// A memory DC measures as the screen does, without the round trips to the
// display that the screen's own DC costs.
int PixelsPerInch(HDC measure) {
    const int pixelsPerInch = measure ? GetDeviceCaps(measure, LOGPIXELSY) : 0;
    return pixelsPerInch > 0 ? pixelsPerInch : 96;
}

// Height of the character "0" in the font, as the layout's text height.
int DigitHeight(HDC measure, HFONT font) {
    if (!measure) return 0;
    HGDIOBJ previous = SelectObject(measure, font);
    SIZE extent = {};
    GetTextExtentPoint32A(measure, "0", 1, &extent);
    SelectObject(measure, previous);
    return extent.cy;
}

// Top left corner of a window of this size centred on the primary screen.
POINT CentredOn(int width, int height) {
    return POINT{std::max(0, (GetSystemMetrics(SM_CXSCREEN) - width) / 2),
                 std::max(0, (GetSystemMetrics(SM_CYSCREEN) - height) / 2)};
}

}  // namespace

Form::Form(Application& application, const FormLayout& layout) : application_(application) {
    HDC measure = CreateCompatibleDC(nullptr);
    font_ = CreateFormFont(layout.fontFace,
                           LoadFontHeight(layout.fontHeight, PixelsPerInch(measure)));
    ownsFont_ = font_ != nullptr;
    // Without its own font the form uses the stock one, which is never deleted.
    if (!font_) font_ = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    scale_ = LayoutScaleFor(DigitHeight(measure, font_));
    if (measure) DeleteDC(measure);

    RegisterWindowClass(layout.className, &BoundWindowProc<Form>,
                        reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1)));
    RECT frame = {0, 0, Scaled(layout.clientWidth), Scaled(layout.clientHeight)};
    AdjustWindowRectEx(&frame, kStyle, FALSE, kExStyle);
    const std::string caption = layout.captionUtf8 ? win::Utf8ToAnsi(layout.captionUtf8) : std::string();
    // Made where the first Show puts it, which then has nothing to move.
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    const POINT centred = CentredOn(width, height);
    CreateWindowExA(kExStyle, layout.className, caption.c_str(), kStyle, centred.x, centred.y,
                    width, height, application.Handle(), nullptr, GetModuleHandleA(nullptr), this);
    if (!handle_) {
        if (ownsFont_) DeleteObject(font_);
        throw std::runtime_error("Cannot create the window");
    }
    GreySystemMenuItems();
    application_.FormCreated(*this);
}

// What the system menu shows for a window without maximize box and sizing
// border; the system applies the same when it opens the menu.
void Form::GreySystemMenuItems() {
    HMENU systemMenu = GetSystemMenu(handle_, FALSE);
    if (!systemMenu) return;
    EnableMenuItem(systemMenu, SC_MAXIMIZE, MF_BYCOMMAND | MF_GRAYED);
    EnableMenuItem(systemMenu, SC_SIZE, MF_BYCOMMAND | MF_GRAYED);
}

Form::~Form() {
    application_.FormDestroyed(*this);
    if (handle_) DestroyWindow(handle_);
    if (ownsFont_) DeleteObject(font_);
}

void Form::Show(int showCommand) {
    if (!handle_) return;
    if (!shown_) {
        shown_ = true;
        CentreOnScreen();
    }
    if (IsMinimizeCommand(showCommand) && application_.MainForm() == this) {
        application_.Minimize(showCommand);
        return;
    }
    ShowWindow(handle_, showCommand);
    UpdateWindow(handle_);
}

void Form::CentreOnScreen() {
    RECT outer = {};
    GetWindowRect(handle_, &outer);
    const POINT centred = CentredOn(outer.right - outer.left, outer.bottom - outer.top);
    if (outer.left == centred.x && outer.top == centred.y) return;
    SetWindowPos(handle_, nullptr, centred.x, centred.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form::RunCreationEventCall(void (*body)(void*), void* context) {
    try {
        body(context);
    } catch (const std::exception& error) {
        application_.ShowException(error.what());
    } catch (...) {
        application_.ShowException(kUnknownExceptionText);
    }
}

void Form::AddControl(Control& control) { controls_.push_back(&control); }

void Form::RemoveControl(Control& control) {
    controls_.erase(std::remove(controls_.begin(), controls_.end(), &control), controls_.end());
}

Control* Form::FindControl(HWND handle) const {
    for (Control* control : controls_)
        if (control->Handle() == handle) return control;
    return nullptr;
}

LRESULT Form::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CTLCOLORSTATIC:
        return OnControlColor(window, reinterpret_cast<HDC>(wParam),
                              reinterpret_cast<HWND>(lParam));
    case WM_SIZE:
        OnSize(wParam, LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_SYSCOMMAND:
        if (OnSystemCommand(wParam)) return 0;
        break;
    case WM_DESTROY:
        OnDestroy();
        return 0;
    case WM_NCDESTROY:
        // The child windows are gone now; their handles may be reused.
        for (Control* control : controls_) control->handle_ = nullptr;
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT Form::OnControlColor(HWND window, HDC dc, HWND controlHandle) {
    Control* control = FindControl(controlHandle);
    HBRUSH brush = control ? control->ControlColor(dc) : nullptr;
    if (brush) return reinterpret_cast<LRESULT>(brush);
    return DefWindowProcA(window, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                          reinterpret_cast<LPARAM>(controlHandle));
}

void Form::OnSize(WPARAM kind, int clientWidth, int clientHeight) {
    if (kind == SIZE_MINIMIZED) return;
    for (Control* control : controls_) control->ParentResized(clientWidth, clientHeight);
}

// The main form is minimized through the application window, which carries
// the taskbar button; minimized as an owned window it could not be restored
// from there.
bool Form::OnSystemCommand(WPARAM command) {
    if ((command & 0xFFF0) != SC_MINIMIZE || application_.MainForm() != this) return false;
    application_.Minimize();
    return true;
}

void Form::OnDestroy() { application_.FormWindowDestroyed(*this); }

}  // namespace ui
