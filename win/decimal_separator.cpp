#include "win/decimal_separator.h"

#include <windows.h>

namespace win {

char DecimalSeparatorFromLocaleText(const std::string& text) {
    return text.size() == 1 ? text[0] : '.';
}

char ReadDecimalSeparator() {
    char buffer[16] = {};
    const int length = GetLocaleInfoA(GetThreadLocale(), LOCALE_SDECIMAL, buffer, sizeof buffer);
    // The count includes the terminating NUL; 0 means the call failed.
    return DecimalSeparatorFromLocaleText(length > 0 ? std::string(buffer) : std::string());
}

}  // namespace win
