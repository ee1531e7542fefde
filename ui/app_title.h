// The application's title, made from the program file's name.
#pragma once

#include <string>

namespace ui {

// The file name without its folder and without everything from its first "."
// on, every character after the first lower-cased in the ANSI code page
// (CharLowerBuffA). The path is taken as it is: GetModuleFileNameA already
// gives ANSI text, so no OEM conversion is applied.
// "C:\\bin\\Quilm6283Probe.exe" gives "Quilm6283probe".
std::string ApplicationTitleFromPath(const std::string& modulePath);

// The title of the running program (GetModuleFileNameA of the exe).
std::string ApplicationTitle();

}  // namespace ui
