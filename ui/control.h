// A native child window of a form.
#pragma once

#include <windows.h>

namespace ui {

class Form;

class Control {
public:
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    // Null once the form's window, and with it the control's, is destroyed.
    HWND Handle() const { return handle_; }
    int Id() const { return handle_ ? GetDlgCtrlID(handle_) : 0; }
    // Left, top, right and bottom in the form's client coordinates.
    RECT BoundsInForm() const;

protected:
    explicit Control(Form& form) : form_(form) {}
    // Destroys the control's window unless the form's window, and with it
    // the control's, is already gone.
    virtual ~Control();

    // Creates the child window and hands it to the form; throws
    // std::runtime_error when the system refuses.
    void CreateChild(const char* className, const char* text, DWORD style, int id, int left,
                     int top, int width, int height);
    Form& OwnerForm() const { return form_; }

private:
    friend class Form;

    // The answer to WM_CTLCOLORSTATIC for this control; null leaves it to
    // the default.
    virtual HBRUSH ControlColor(HDC dc);
    // The form's client area has a new size.
    virtual void ParentResized(int clientWidth, int clientHeight);

    Form& form_;
    HWND handle_ = nullptr;
};

}  // namespace ui
