// Text in a code page <-> UTF-16 <-> UTF-8.
//
// Every conversion takes its whole input, NUL characters too, and gives ""
// when there is nothing to convert or the system cannot convert it (an
// unknown code page, a text too long for the system's counts, or with
// MB_ERR_INVALID_CHARS bytes that are not valid in the code page). A text
// that is not empty never converts to "", so "" for such a text means the
// conversion failed.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace win {

// MultiByteToWideChar(codePage, flags), into a buffer: code that does
// without std::wstring links none of the run-time's std::wstring, 36 KB
// that the window program, kept to its size budget, cannot spare.
std::vector<wchar_t> CodePageToWideBuffer(std::string_view text, UINT codePage, DWORD flags = 0);

// WideCharToMultiByte(codePage, flags), with the code page's own default
// character. WC_NO_BEST_FIT_CHARS makes a character the code page lacks that
// default character ("?") instead of a look-alike ("C" for "Č").
std::string WideToCodePage(std::wstring_view text, UINT codePage, DWORD flags = 0);

// The ANSI code page (CP_ACP) and UTF-8, with the default flags: bytes that
// are not UTF-8 become U+FFFD, letters the code page lacks are left to the
// system's conversion (look-alikes where it has them).
std::string AnsiToUtf8(std::string_view ansi);
std::string Utf8ToAnsi(std::string_view utf8);

// The rest is inline, so that a program links only what it calls: the
// simulated module converts to the code page alone, and a call that gives
// std::wstring brings in the run-time's.
inline std::string WideToUtf8(std::wstring_view wide) { return WideToCodePage(wide, CP_UTF8); }

// MultiByteToWideChar(codePage, flags).
inline std::wstring CodePageToWide(std::string_view text, UINT codePage, DWORD flags = 0) {
    const std::vector<wchar_t> wide = CodePageToWideBuffer(text, codePage, flags);
    return std::wstring(wide.begin(), wide.end());
}

inline std::wstring Utf8ToWide(std::string_view utf8) { return CodePageToWide(utf8, CP_UTF8); }

}  // namespace win
