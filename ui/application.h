// The application object: title, decimal separator, the hidden application
// window that owns the forms and carries the taskbar button, the message box
// for exceptions and the message loop.
#pragma once

#include <windows.h>

#include <string>

#include "ui/window_binding.h"

namespace ui {

class Form;

class Application {
public:
    // Reads the decimal separator and the title and creates the application
    // window: hidden, zero size. Throws std::runtime_error when the window
    // cannot be created.
    Application();
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    const std::string& Title() const { return title_; }
    // Read at start and again when the application window gets
    // WM_SETTINGCHANGE.
    char DecimalSeparator() const { return decimalSeparator_; }
    HWND Handle() const { return handle_; }
    // The first form created; null once it is destroyed.
    Form* MainForm() const { return mainForm_; }

    // A stop-icon message box owned by the application window, with the
    // title as caption and the message under ExceptionMessageText's rule.
    void ShowException(const std::string& message) const;

    // Shows the main form with the given show command (WinMain's nCmdShow)
    // and processes messages until the main form is destroyed. Returns the
    // exit code, 0. A minimizing command minimizes the application window
    // instead (see Minimize).
    int Run(int showCommand);

    // Hides the main form and minimizes the application window with the
    // given ShowWindow command; the taskbar button then stands for the
    // program. Restoring the application window, by any means, shows the
    // form again in the state and place it had.
    void Minimize(int showCommand = SW_MINIMIZE);

private:
    friend class Form;
    template <typename T>
    friend LRESULT CALLBACK BoundWindowProc(HWND, UINT, WPARAM, LPARAM);

    void FormCreated(Form& form);
    // The form's window is being destroyed; the loop ends with the main form.
    void FormWindowDestroyed(Form& form);
    // The form object goes away; its window may still exist.
    void FormDestroyed(Form& form);

    LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnClose();
    void OnSize(WPARAM kind);

    char decimalSeparator_ = '.';
    std::string title_;
    HWND handle_ = nullptr;
    Form* mainForm_ = nullptr;
    bool mainFormCreated_ = false;
    // The main form was hidden because the application window was minimized.
    bool mainFormHiddenByMinimize_ = false;
};

// The box Application::ShowException shows, owned by `owner` (null for none)
// and captioned `title`: for when there is no application window.
void ShowExceptionBox(HWND owner, const std::string& title, const std::string& message);

}  // namespace ui
