// Keeps the system from scaling the program's windows on its own.
#pragma once

namespace ui {

// SetProcessDPIAware when user32 has it (looked up at run time).
void MakeProcessDpiAware();

// Pixels per inch of the screen, vertically.
int ScreenPixelsPerInch();

}  // namespace ui
