// The file a module was loaded from.
#pragma once

#include <windows.h>

#include <string>

namespace win {

// GetModuleFileNameW or GetModuleFileNameA, in a buffer that grows past
// MAX_PATH as the path needs; "" when the system cannot name the module.
// Inline, so that a program links only the form it uses: the window
// program does without std::wstring (see code_page.h).
template <typename Char>
std::basic_string<Char> GrowingModuleFileName(HMODULE module,
                                              DWORD(WINAPI* getName)(HMODULE, Char*, DWORD)) {
    // Paths have at most 32767 characters; in a double-byte code page each
    // may take two bytes.
    const size_t largestBuffer = 65536;
    std::basic_string<Char> path(MAX_PATH, Char());
    for (;;) {
        const DWORD length = getName(module, &path[0], static_cast<DWORD>(path.size()));
        // 0 is a failure; a name that fills the buffer may have been cut short.
        if (length < path.size() || path.size() >= largestBuffer) {
            path.resize(length < path.size() ? length : 0);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// The full path of the module's file, however long. A null module is the
// program's own file. "" when the system cannot name the module (a handle
// that is no loaded module).
inline std::wstring ModuleFileName(HMODULE module) {
    return GrowingModuleFileName<wchar_t>(module, &GetModuleFileNameW);
}

// The same in the ANSI code page, as GetModuleFileNameA gives it.
inline std::string ModuleFileNameAnsi(HMODULE module) {
    return GrowingModuleFileName<char>(module, &GetModuleFileNameA);
}

}  // namespace win
