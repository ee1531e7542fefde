// Binds native windows to the objects that own them.
#pragma once

#include <windows.h>

namespace ui {

// Window procedure for windows owned by objects of type T. The object comes
// as CreateWindowEx's creation parameter and is kept in GWLP_USERDATA;
// T::HandleMessage answers every message from WM_NCCREATE to WM_NCDESTROY,
// and T::handle_ names the window for that time.
template <typename T>
LRESULT CALLBACK BoundWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        T* created = static_cast<T*>(create->lpCreateParams);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
        if (created) created->handle_ = window;
    }
    T* owner = reinterpret_cast<T*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!owner) return DefWindowProcA(window, message, wParam, lParam);
    const LRESULT result = owner->HandleMessage(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        owner->handle_ = nullptr;
    }
    return result;
}

// Registers a window class of this module unless it is already registered.
void RegisterWindowClass(const char* className, WNDPROC procedure, HBRUSH background);

}  // namespace ui
