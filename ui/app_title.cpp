#include "ui/app_title.h"

#include <windows.h>

#include <vector>

namespace ui {

std::string ApplicationTitleFromPath(const std::string& modulePath) {
    const size_t folderEnd = modulePath.find_last_of("\\/:");
    std::string name =
        folderEnd == std::string::npos ? modulePath : modulePath.substr(folderEnd + 1);
    const size_t dot = name.find('.');
    if (dot != std::string::npos) name.erase(dot);
    if (name.size() > 1)
        CharLowerBuffA(&name[1], static_cast<DWORD>(name.size() - 1));
    return name;
}

std::string ApplicationTitle() {
    std::vector<char> path(MAX_PATH);
    for (;;) {
        const DWORD length =
            GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return std::string();
        if (length < path.size()) return ApplicationTitleFromPath(std::string(path.data(), length));
        if (path.size() >= 32768) return std::string();
        path.resize(path.size() * 2);
    }
}

}  // namespace ui
