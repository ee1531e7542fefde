// The report of --check-library: which file it is, how it exports the eight
// operations, the DLLs it imports, whether it loads, and whether the programs
// can use it. The facts give what was read (the path, the file's identity,
// the machine, the load); everything decided comes from the verdict.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "check/library_check.h"
#include "check/library_facts.h"

namespace check {

// A few aligned lines, one per item, the last one "usable".
std::string CheckReportText(const LibraryFacts& facts, const LibraryVerdict& verdict);
std::string CheckReportText(const LibraryFacts& facts);  // with DecideLibrary's verdict

// {"usable": ..., "path", "machine", "machine_name", "library" (as
// LibraryIdentityJson), "operations", "imports", "load", "calling_convention"}
// and, when not usable, "library_error".
nlohmann::ordered_json CheckReportJson(const LibraryFacts& facts, const LibraryVerdict& verdict);
nlohmann::ordered_json CheckReportJson(const LibraryFacts& facts);  // with DecideLibrary's verdict

enum class ReportFormat { Text, Json };

struct CheckResult {
    std::string report;  // UTF-8, ending in a line end
    bool usable = false;
};

// The report in that format, and the verdict it ends with.
CheckResult CheckReport(const LibraryFacts& facts, ReportFormat format);

}  // namespace check
