// Gathers the facts about Quilm6283.dll on Windows, calling none of its
// operations.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "check/library_facts.h"

namespace check {

struct Inspection {
    LibraryFacts facts;
    // The library as loaded, left loaded; null when it was not.
    HMODULE module = nullptr;
};

// The file at `path` (UTF-8, relative to the current folder) or, without one,
// the Quilm6283.dll the loader would take: the program's folder first, then
// the DLL search path. A file that passes the image checks is loaded, so that
// its initialisation runs, and stays loaded.
Inspection InspectLibrary(const std::optional<std::string>& path);

}  // namespace check
