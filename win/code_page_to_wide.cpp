// A code page to UTF-16, and the conversions between the ANSI code page and
// UTF-8 through it.
#include <climits>

#include "win/code_page.h"

namespace win {

namespace {

std::wstring_view ViewOf(const std::vector<wchar_t>& wide) {
    return std::wstring_view(wide.data(), wide.size());
}

}  // namespace

std::vector<wchar_t> CodePageToWideBuffer(std::string_view text, UINT codePage, DWORD flags) {
    if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) return {};
    const int length = static_cast<int>(text.size());
    const int size = MultiByteToWideChar(codePage, flags, text.data(), length, nullptr, 0);
    if (size <= 0) return {};
    std::vector<wchar_t> wide(static_cast<size_t>(size));
    if (MultiByteToWideChar(codePage, flags, text.data(), length, wide.data(), size) != size) return {};
    return wide;
}

std::string AnsiToUtf8(std::string_view ansi) {
    return WideToUtf8(ViewOf(CodePageToWideBuffer(ansi, CP_ACP)));
}

std::string Utf8ToAnsi(std::string_view utf8) {
    return WideToCodePage(ViewOf(CodePageToWideBuffer(utf8, CP_UTF8)), CP_ACP);
}

}  // namespace win
