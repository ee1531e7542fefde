/*
 * Creates a scenario's folder level by level, then deletes the files left in it by an earlier run.
 */
#include "tests/e2e_folder.h"

#include <windows.h>

namespace e2e {

std::string FreshFolder(const std::string& group, const std::string& name) {
    char temp[MAX_PATH] = "";
    GetTempPathA(MAX_PATH, temp);
    const std::string base = std::string(temp) + group + "\\";
    // CreateDirectoryA makes one level only, so the parent comes first; failing because it exists
    // is harmless.
    CreateDirectoryA(base.c_str(), nullptr);
    const std::string folder = base + name + "\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            // The pattern also finds "." and ".."; these and real subfolders stay.
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileA((folder + found.cFileName).c_str());
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    return folder;
}

}  // namespace e2e
