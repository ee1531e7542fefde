// The decimal separator of the current thread's locale.
#pragma once

#include <string>

namespace win {

// The separator for a LOCALE_SDECIMAL text: its one character, or "." when
// the text is not exactly one character long (empty when the call failed).
char DecimalSeparatorFromLocaleText(const std::string& text);

// GetLocaleInfoA(GetThreadLocale(), LOCALE_SDECIMAL) under the rule above.
char ReadDecimalSeparator();

}  // namespace win
