// What the console program learns about Quilm6283.dll before it calls any
// operation: where the file is, its PE image, where the DLLs it imports are,
// what loading it gave and which operations resolve by their plain names.
// Windows gathers these (library_inspect_win.cpp); what they mean is decided
// by library_check.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pe/pe_image.h"

namespace check {

constexpr int kOperationCount = 8;

struct DependencyFound {
    std::string name;  // as the import table names it
    // Where it was found; empty for an API set, which the system resolves
    // without a file; none: not found.
    std::optional<std::string> path;
};

struct LoadOutcome {
    bool tried = false;
    bool loaded = false;
    uint32_t error = 0;  // GetLastError, or the exception code when loading raised one
    std::string text;    // the system's text for the error, trimmed
};

struct LibraryFacts {
    // Searched for (no path given): the first place looked,
    // "<exe folder>\Quilm6283.dll"; given: the full path.
    std::string lookedFor;
    bool pathGiven = false;
    std::optional<std::string> path;  // the full path of the file found
    std::optional<std::string> readError;  // the file could not be read: why
    pe::ReadResult image;
    std::vector<DependencyFound> imports;  // each DLL of the import table, in its order
    // DLLs not found that the imported DLLs found outside the system's
    // folders need, directly or further down.
    std::vector<std::string> missingFurtherDown;
    LoadOutcome load;
    // After a load: each operation, in binding order, resolved by its plain name.
    bool resolved[kOperationCount] = {};
};

}  // namespace check
