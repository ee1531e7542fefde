#include "sim_settings_file.h"

#include <windows.h>

namespace {

// Any object inside this module names the module to GetModuleHandleExW.
const char kModuleAnchor = 0;

// The full path of the file this module was loaded from.
bool ModulePath(std::wstring& path) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&kModuleAnchor), &module))
        return false;
    std::wstring buffer(MAX_PATH, L'\0');
    while (true) {
        const DWORD length =
            GetModuleFileNameW(module, &buffer[0], static_cast<DWORD>(buffer.size()));
        if (length == 0) return false;
        if (length < buffer.size()) {
            buffer.resize(length);
            path = buffer;
            return true;
        }
        if (buffer.size() >= 32768) return false;  // longer than any Windows path
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

bool ReadSettingsFileBesideModule(std::string& text) {
    std::wstring path;
    if (!ModulePath(path)) return false;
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
