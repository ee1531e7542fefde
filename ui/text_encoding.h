// Texts of the layout, stored as UTF-8, turned into the system's code page.
#pragma once

#include <string>

namespace ui {

// UTF-8 -> UTF-16 -> the ANSI code page (CP_ACP, default flags: letters the
// code page lacks are left to the system's conversion). Null gives "".
std::string Utf8ToAnsi(const char* utf8);

}  // namespace ui
