// A top-level form: a fixed-border window with a system menu and a minimize
// box, owned by the application window, with one font for its controls and a
// layout scaled once at load.
#pragma once

#include <windows.h>

#include <type_traits>
#include <vector>

#include "ui/scaling.h"
#include "ui/window_binding.h"

namespace ui {

class Application;
class Control;

struct FormLayout {
    const char* className;
    const char* captionUtf8;
    int clientWidth;  // design pixels
    int clientHeight;
    const char* fontFace;
    int fontHeight;  // design height, negative: character height
};

class Form {
public:
    static constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    static constexpr DWORD kExStyle = 0;

    // Creates the native window, hidden, with the font and client size the
    // scaling rule gives at the screen's resolution. The first form of an
    // application is its main form. Throws std::runtime_error when the
    // window cannot be created.
    Form(Application& application, const FormLayout& layout);
    virtual ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    Application& OwnerApplication() const { return application_; }
    // Null once the window is destroyed, as are its controls' handles.
    HWND Handle() const { return handle_; }
    HFONT Font() const { return font_; }
    const LayoutScale& Scale() const { return scale_; }
    int Scaled(int designValue) const { return scale_.Apply(designValue); }

    // Shows the window with a ShowWindow command; the first time, centres it
    // on the primary screen first. A minimizing command minimizes the main
    // form through its application (Application::Minimize), which shows it
    // again, centred and of normal size, when restored.
    void Show(int showCommand);

protected:
    // Runs the creation event. An exception escaping it is shown through
    // Application::ShowException and the construction goes on.
    template <typename Handler>
    void RunCreationEvent(Handler&& handler) {
        using Body = std::remove_reference_t<Handler>;
        RunCreationEventCall([](void* context) { (*static_cast<Body*>(context))(); },
                             const_cast<void*>(static_cast<const volatile void*>(&handler)));
    }

private:
    friend class Control;
    template <typename T>
    friend LRESULT CALLBACK BoundWindowProc(HWND, UINT, WPARAM, LPARAM);

    void RunCreationEventCall(void (*body)(void*), void* context);
    void CentreOnScreen();
    void GreySystemMenuItems();
    void AddControl(Control& control);
    void RemoveControl(Control& control);
    Control* FindControl(HWND handle) const;

    LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnControlColor(HWND window, HDC dc, HWND control);
    void OnSize(WPARAM kind, int clientWidth, int clientHeight);
    bool OnSystemCommand(WPARAM command);
    void OnDestroy();

    Application& application_;
    HWND handle_ = nullptr;
    HFONT font_ = nullptr;
    bool ownsFont_ = false;
    LayoutScale scale_;
    bool shown_ = false;
    std::vector<Control*> controls_;
};

}  // namespace ui
