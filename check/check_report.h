// The report of --check-library: which file it is, how it exports the eight
// operations, the DLLs it imports, whether it loads, and whether the programs
// can use it.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "check/library_facts.h"

namespace check {

// A few aligned lines, one per item, the last one "usable".
std::string CheckReportText(const LibraryFacts& facts);

// {"usable": ..., "path", "machine", "machine_name", "library" (as
// LibraryIdentityJson), "operations", "imports", "load", "calling_convention"}
// and, when not usable, "library_error".
nlohmann::ordered_json CheckReportJson(const LibraryFacts& facts);

enum class ReportFormat { Text, Json };

struct CheckResult {
    std::string report;  // UTF-8, ending in a line end
    bool usable = false;
};

// The report in that format, and the verdict it ends with.
CheckResult CheckReport(const LibraryFacts& facts, ReportFormat format);

}  // namespace check
