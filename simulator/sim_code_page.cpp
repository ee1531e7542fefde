#include "simulator/sim_code_page.h"

#include <windows.h>

#include <climits>

bool ToAnsiCodePage(const std::u16string& utf16, std::string& text) {
    text.clear();
    if (utf16.empty()) return true;
    if (utf16.size() > static_cast<size_t>(INT_MAX / 4)) return false;
    const std::wstring wide(utf16.begin(), utf16.end());
    const int length = static_cast<int>(wide.size());
    const int size =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return false;
    text.resize(static_cast<size_t>(size));
    return WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), length, &text[0], size, nullptr,
                               nullptr) == size;
}
