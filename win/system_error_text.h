// The system's own text for an error code (FormatMessage), in UTF-8.
#pragma once

#include <windows.h>

#include <string>

namespace win {

// The text without the line end and spaces it carries; "" for a code the
// system has no text for.
std::string SystemErrorText(DWORD error);

}  // namespace win
