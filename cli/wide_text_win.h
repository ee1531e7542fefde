// Text between the console program's UTF-8 and Windows' UTF-16 and code pages.
#pragma once

#include <windows.h>

#include <string>

namespace cli {

// A text in that code page as UTF-16; empty when it does not convert.
std::wstring Widen(UINT codePage, const std::string& text);

// UTF-16 as UTF-8.
std::string Utf8(const std::wstring& wide);

}  // namespace cli
