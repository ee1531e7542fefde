// Gathers the facts about Quilm6283.dll on Windows, calling none of its
// operations.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "check/library_facts.h"

namespace check {

// What the files say, nothing loaded.
struct FileInspection {
    LibraryFacts facts;
    // The image passes the checks a load needs (a 32-bit x86 DLL, its
    // tables read): worth loading, at facts.path.
    bool loadable = false;
};

// The file at `path` (UTF-8, relative to the current folder) or, without one,
// the Quilm6283.dll the loader would take: the program's folder first, then
// the DLL search path; which file it is, its image and the DLLs it needs,
// read from the files.
FileInspection InspectLibraryFile(const std::optional<std::string>& path);

}  // namespace check
