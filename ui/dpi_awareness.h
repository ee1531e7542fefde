// The screen's resolution. The program declares itself DPI aware in its
// manifest (app/app.manifest), so the system does not scale its windows.
#pragma once

namespace ui {

// Pixels per inch of the screen, vertically.
int ScreenPixelsPerInch();

}  // namespace ui
