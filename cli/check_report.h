// The report of --check-library: what the file is, how it exports the eight
// operations, the DLLs it imports, whether it loads, and whether the programs
// can use it.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "cli/library_facts.h"

namespace cli {

// A few aligned lines, one per item, the last one "usable".
std::string CheckReportText(const LibraryFacts& facts);

// {"usable": ..., "path", "machine", "machine_name", "operations", "imports",
// "load", "calling_convention"} and, when not usable, "library_error".
nlohmann::ordered_json CheckReportJson(const LibraryFacts& facts);

// The whole --check-library run: exit 0 when usable, 4 when not.
Output CheckLibrary(const Options& options, const Platform& platform);

}  // namespace cli
