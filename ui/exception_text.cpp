/*
 * Finishes exception texts for display: "Disk full" gains a full stop, "Stop!" does not, since "!"
 * sorts before ".".
 */
#include "ui/exception_text.h"

namespace ui {

const char* const kUnknownExceptionText = "Unknown exception";

std::string ExceptionMessageText(const std::string& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + '.';
    return message;
}

}  // namespace ui
