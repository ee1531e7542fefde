// Gathers the facts about Quilm6283.dll on Windows, calling none of its
// operations.
#pragma once

#include <optional>
#include <string>

#include "cli/library_facts.h"

namespace cli {

// The file at `path` (UTF-8, relative to the current folder) or, without one,
// the Quilm6283.dll the loader would take: the program's folder first, then
// the DLL search path. A file that passes the image checks is loaded, so that
// its initialisation runs, and stays loaded: the delay-load helper binds the
// operations to that module.
LibraryFacts InspectLibrary(const std::optional<std::string>& path);

}  // namespace cli
