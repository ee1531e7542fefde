// Where Windows looks for a DLL named without a folder, for a DLL loaded by
// its full path with LOAD_WITH_ALTERED_SEARCH_PATH: that DLL's own folder
// (for the program's own search, the program's folder), the system folder,
// the 16-bit system folder, the Windows folder, the current folder, then the
// folders of PATH.
#pragma once

#include <string>
#include <vector>

namespace check {

struct SearchFolders {
    std::string first;
    std::string system;
    std::string system16;
    std::string windows;
    std::string current;
    std::string pathVariable;  // PATH: folders separated by ';', each maybe in quotes
};

// The folders in search order; empty entries are left out.
std::vector<std::string> DllSearchOrder(const SearchFolders& folders);

// folder\name, with one backslash between them.
std::string InFolder(const std::string& folder, const std::string& name);

// The folder of a file's path, without the final separator; empty for a bare name.
std::string FolderOf(const std::string& path);

// api-ms-win-*.dll and ext-ms-*.dll: API sets, which the system resolves
// without a file of that name.
bool IsApiSetName(const std::string& name);

// Folder or file names as Windows compares them, ASCII letters without case.
bool SameName(const std::string& a, const std::string& b);

}  // namespace check
