#include "ui/application.h"

#include <stdexcept>

#include "ui/app_title.h"
#include "ui/exception_text.h"
#include "ui/form.h"
#include "win/decimal_separator.h"

namespace ui {

namespace {

const char kApplicationClass[] = "QProbeApplication";
const DWORD kApplicationStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

}  // namespace

Application::Application() {
    decimalSeparator_ = win::ReadDecimalSeparator();
    title_ = ApplicationTitle();
    RegisterWindowClass(kApplicationClass, &BoundWindowProc<Application>, nullptr);
    // Zero size: when shown it only carries the taskbar button.
    CreateWindowExA(0, kApplicationClass, title_.c_str(), kApplicationStyle, 0, 0, 0, 0, nullptr,
                    nullptr, GetModuleHandleA(nullptr), this);
    if (!handle_) throw std::runtime_error("Cannot create the application window");
}

Application::~Application() {
    if (handle_) DestroyWindow(handle_);
}

void Application::ShowException(const std::string& message) const {
    ShowExceptionBox(handle_, title_, message);
}

void ShowExceptionBox(HWND owner, const std::string& title, const std::string& message) {
    MessageBoxA(owner, ExceptionMessageText(message).c_str(), title.c_str(), MB_ICONSTOP | MB_OK);
}

int Application::Run(int showCommand) {
    if (!mainForm_) return 0;
    mainForm_->Show(showCommand);
    if (handle_ && !IsWindowVisible(handle_)) ShowWindow(handle_, SW_SHOWNA);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}

void Application::Minimize(int showCommand) {
    if (!handle_) return;
    if (mainForm_ && mainForm_->Handle()) {
        // Also before the form was first shown: restoring then shows it.
        mainFormHiddenByMinimize_ = true;
        ShowWindow(mainForm_->Handle(), SW_HIDE);
    }
    ShowWindow(handle_, showCommand);
}

void Application::FormCreated(Form& form) {
    if (mainFormCreated_) return;
    mainFormCreated_ = true;
    mainForm_ = &form;
}

void Application::FormWindowDestroyed(Form& form) {
    if (mainForm_ != &form) return;
    mainForm_ = nullptr;
    PostQuitMessage(0);
}

void Application::FormDestroyed(Form& form) {
    if (mainForm_ == &form) mainForm_ = nullptr;
}

LRESULT Application::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SETTINGCHANGE:
        decimalSeparator_ = win::ReadDecimalSeparator();
        return 0;
    case WM_CLOSE:
        return OnClose();
    case WM_SIZE:
        OnSize(wParam);
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// The application window is minimized or restored, through Minimize or from
// outside (the taskbar button, its menu, task switching): the main form
// follows it.
void Application::OnSize(WPARAM kind) {
    HWND form = mainForm_ ? mainForm_->Handle() : nullptr;
    if (!form) return;
    if (kind == SIZE_MINIMIZED) {
        if (IsWindowVisible(form)) {
            mainFormHiddenByMinimize_ = true;
            ShowWindow(form, SW_HIDE);
        }
    } else if (mainFormHiddenByMinimize_) {
        mainFormHiddenByMinimize_ = false;
        // Hidden, the form kept its place and its maximized or normal state.
        ShowWindow(form, SW_SHOW);
    }
}

// Closing the application window (from its taskbar button) closes the main
// form; the loop then ends as usual.
LRESULT Application::OnClose() {
    if (mainForm_ && mainForm_->Handle()) PostMessageA(mainForm_->Handle(), WM_CLOSE, 0, 0);
    return 0;
}

}  // namespace ui
