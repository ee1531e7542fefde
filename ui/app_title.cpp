/*
 * Makes the application's title: ApplicationTitle gets the running program's path, and
 * ApplicationTitleFromPath cuts it down and adjusts its case.
 */
#include "ui/app_title.h"

#include <windows.h>

#include "win/module_file_name.h"

namespace ui {

std::string ApplicationTitleFromPath(const std::string& modulePath) {
    const size_t folderEnd = modulePath.find_last_of("\\/:");
    std::string name =
        folderEnd == std::string::npos ? modulePath : modulePath.substr(folderEnd + 1);
    const size_t dot = name.find('.');
    if (dot != std::string::npos) name.erase(dot);
    // A name of one character or none has nothing to lower-case and stays as it is.
    if (name.size() > 1)
        CharLowerBuffA(&name[1], static_cast<DWORD>(name.size() - 1));
    return name;
}

std::string ApplicationTitle() {
    return ApplicationTitleFromPath(win::ModuleFileNameAnsi(nullptr));
}

}  // namespace ui
