#include "ui/dpi_awareness.h"

#include <windows.h>

namespace ui {

void MakeProcessDpiAware() {
    HMODULE user32 = GetModuleHandleA("user32.dll");
    if (!user32) return;
    using SetProcessDpiAwareFunction = BOOL(WINAPI*)();
    auto setAware = reinterpret_cast<SetProcessDpiAwareFunction>(
        reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDPIAware")));
    if (setAware) setAware();
}

int ScreenPixelsPerInch() {
    HDC screen = GetDC(nullptr);
    const int pixelsPerInch = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    return pixelsPerInch > 0 ? pixelsPerInch : 96;
}

}  // namespace ui
