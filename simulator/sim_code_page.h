// Conversion of the settings file's text to the ANSI code page (Windows).
#pragma once

#include <string>

namespace sim {

// UTF-16 to the ANSI code page (CP_ACP). A character the code page lacks
// becomes its default character, "?", never a look-alike ("Č" is not "C").
// False when the system cannot convert.
bool ToAnsiCodePage(const std::u16string& utf16, std::string& text);

}  // namespace sim
