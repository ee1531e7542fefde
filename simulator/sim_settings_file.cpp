#include "simulator/sim_settings_file.h"

#include <windows.h>

#include "win/module_file_name.h"

namespace sim {

namespace {

// Any object inside this module names the module to GetModuleHandleExW.
const char kModuleAnchor = 0;

// The module this code is in; null when the system cannot tell.
HMODULE ThisModule() {
    HMODULE module = nullptr;
    return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                  GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<LPCWSTR>(&kModuleAnchor), &module)
               ? module
               : nullptr;
}

}  // namespace

bool ReadSettingsFileBesideModule(std::string& text) {
    HMODULE module = ThisModule();
    if (!module) return false;  // not the program's folder instead
    std::wstring path = win::ModuleFileName(module);
    const size_t folderEnd = path.find_last_of(L"\\/");
    if (folderEnd == std::wstring::npos) return false;
    path.resize(folderEnd + 1);
    path += L"Quilm6283.ini";

    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::string content;
    char chunk[16384];
    DWORD got = 0;
    bool ok = true;
    try {
        while ((ok = ReadFile(file, chunk, sizeof chunk, &got, nullptr) != 0) && got > 0)
            content.append(chunk, got);
    } catch (...) {  // out of memory: a file that big is no settings file
        ok = false;
    }
    CloseHandle(file);
    if (!ok) return false;
    text.swap(content);
    return true;
}

void WriteToStandardError(const std::string& text) {
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (text.empty() || error == nullptr || error == INVALID_HANDLE_VALUE) return;
    for (size_t at = 0; at < text.size();) {
        DWORD written = 0;
        if (!WriteFile(error, text.data() + at, static_cast<DWORD>(text.size() - at), &written, nullptr) ||
            written == 0)
            return;
        at += written;
    }
}

}  // namespace sim
