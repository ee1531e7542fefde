/*
 * Reads the vertical resolution from the screen's device context, with 96 as the fallback.
 */
#include "ui/dpi_awareness.h"

#include <windows.h>

namespace ui {

int ScreenPixelsPerInch() {
    HDC screen = GetDC(nullptr);
    const int pixelsPerInch = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    return pixelsPerInch > 0 ? pixelsPerInch : 96;
}

}  // namespace ui
