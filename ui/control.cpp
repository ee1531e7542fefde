/*
 * Ties a child window to its form: creation enters the control in the form's list, which the form
 * uses to pass on colour requests and size changes, and destruction takes it out.
 */
#include "ui/control.h"

#include <stdexcept>
#include <string>

#include "ui/form.h"

namespace ui {

Control::~Control() {
    // Leaving the list first keeps messages sent during DestroyWindow from reaching this
    // half-destroyed object.
    form_.RemoveControl(*this);
    if (handle_ && form_.Handle()) DestroyWindow(handle_);
}

void Control::CreateChild(const char* className, const char* text, DWORD style, int id, int left,
                          int top, int width, int height) {
    handle_ = CreateWindowExA(0, className, text, WS_CHILD | WS_VISIBLE | style, left, top, width,
                              height, form_.Handle(),
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                              GetModuleHandleA(nullptr), nullptr);
    if (!handle_) throw std::runtime_error(std::string("Cannot create a control of class ") + className);
    form_.AddControl(*this);
}

RECT Control::BoundsInForm() const {
    RECT bounds = {};
    if (!handle_) return bounds;
    GetWindowRect(handle_, &bounds);
    // The RECT is passed as two POINTs, so one call converts both corners.
    MapWindowPoints(HWND_DESKTOP, form_.Handle(), reinterpret_cast<POINT*>(&bounds), 2);
    return bounds;
}

HBRUSH Control::ControlColor(HDC) { return nullptr; }

void Control::ParentResized(int, int) {}

}  // namespace ui
