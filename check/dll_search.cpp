/*
 * Lines up the folders a DLL is looked for in, the fixed ones before the entries of PATH, and
 * gives the helpers that join and split paths and compare DLL names without regard to case.
 */
#include "check/dll_search.h"

#include "text/ascii.h"

namespace check {

namespace {

}  // namespace

std::vector<std::string> DllSearchOrder(const SearchFolders& folders) {
    std::vector<std::string> order;
    for (const std::string* folder :
         {&folders.first, &folders.system, &folders.system16, &folders.windows, &folders.current})
        if (!folder->empty()) order.push_back(*folder);
    size_t start = 0;
    // For "a;;b" start goes 0, 2, 3 and then 5, past the size of 4, which ends the loop; the empty
    // middle entry is dropped.
    while (start <= folders.pathVariable.size()) {
        size_t end = folders.pathVariable.find(';', start);
        if (end == std::string::npos) end = folders.pathVariable.size();
        std::string entry = folders.pathVariable.substr(start, end - start);
        std::string unquoted;
        for (char c : entry)
            if (c != '"') unquoted += c;
        if (!unquoted.empty()) order.push_back(unquoted);
        start = end + 1;
    }
    return order;
}

std::string InFolder(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    const char last = folder.back();
    return last == '\\' || last == '/' ? folder + name : folder + "\\" + name;
}

// A bare file name gives an empty folder, which InFolder turns back into the bare name.
std::string FolderOf(const std::string& path) {
    const size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

bool IsApiSetName(const std::string& name) {
    return text::StartsWithNoCase(name, "api-") || text::StartsWithNoCase(name, "ext-");
}

bool SameName(const std::string& a, const std::string& b) { return text::SameNoCase(a, b); }

}  // namespace check
