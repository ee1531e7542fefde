/*
 * Converts UTF-16 through a Windows wide string, replacing the caller's text even on failure.
 */
#include "simulator/sim_code_page.h"

#include "win/code_page.h"

namespace sim {

bool ToAnsiCodePage(const std::u16string& utf16, std::string& text) {
    std::string converted =
        win::WideToCodePage(std::wstring(utf16.begin(), utf16.end()), CP_ACP, WC_NO_BEST_FIT_CHARS);
    text.swap(converted);
    // An empty result is a failure only for nonempty input.
    return !text.empty() || utf16.empty();
}

}  // namespace sim
