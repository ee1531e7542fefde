// The text of the message box that shows an exception.
#pragma once

#include <string>

namespace ui {

// The message, with "." appended when its last character, taken as unsigned,
// sorts after "."; an empty message stays empty.
std::string ExceptionMessageText(const std::string& message);

// What an exception that is not a std::exception is shown as.
extern const char* const kUnknownExceptionText;

}  // namespace ui
