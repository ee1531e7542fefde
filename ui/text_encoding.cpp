/*
 * Converts by way of UTF-16, calling the system twice per step: once for the size, once to fill a
 * buffer of that size.
 */
#include "ui/text_encoding.h"

#include <windows.h>

#include <vector>

namespace ui {

std::string Utf8ToAnsi(const char* utf8) {
    if (!utf8 || !*utf8) return std::string();
    // Length -1 makes the count include the terminating NUL, which the next conversion and the
    // final string rely on.
    const int wideLength = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    if (wideLength <= 0) return std::string();
    std::vector<wchar_t> wide(static_cast<size_t>(wideLength));
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), wideLength);

    const int ansiLength =
        WideCharToMultiByte(CP_ACP, 0, wide.data(), -1, nullptr, 0, nullptr, nullptr);
    if (ansiLength <= 0) return std::string();
    std::vector<char> ansi(static_cast<size_t>(ansiLength));
    WideCharToMultiByte(CP_ACP, 0, wide.data(), -1, ansi.data(), ansiLength, nullptr, nullptr);
    return std::string(ansi.data());
}

}  // namespace ui
