/*
 * Fetches the message as UTF-16, trims its tail and converts the rest to UTF-8.
 */
#include "win/system_error_text.h"

#include "win/code_page.h"

namespace win {

std::string SystemErrorText(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide = length != 0 && text ? std::wstring(text, length) : std::wstring();
    // FormatMessageW allocated this buffer with LocalAlloc, so it is released here, once wide
    // holds its own copy.
    if (text) LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L' ' || wide.back() == L'\t'))
        wide.pop_back();
    return WideToUtf8(wide);
}

}  // namespace win
