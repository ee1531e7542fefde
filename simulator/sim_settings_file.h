// The optional settings file Quilm6283.ini in the folder of the DLL itself.
#pragma once

#include <string>

namespace sim {

// Reads the whole file into `text`; false when there is none or it cannot
// be read. Never looks in the program's folder or the current directory.
bool ReadSettingsFileBesideModule(std::string& text);

// Writes `text` to the process's stderr, if it has one; nothing for "".
void WriteToStandardError(const std::string& text);

}  // namespace sim
