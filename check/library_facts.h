// What the console program learns about Quilm6283.dll before it calls any
// operation: where the file is, which file it is, its PE image, the DLLs it
// needs and where they are, what loading it gave and which operations resolve
// by their plain names. Windows gathers these (library_inspect_win.cpp); what
// they mean is decided by library_check.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "check/dependency_tree.h"
#include "pe/pe_image.h"

namespace check {

constexpr int kOperationCount = 8;

struct LoadOutcome {
    bool tried = false;
    bool loaded = false;
    uint32_t error = 0;  // GetLastError, or the exception code when loading raised one
    std::string text;    // the system's text for the error, trimmed
    // Loaded in a process of its own: loading did not end within the limit
    // (its DllMain did not return), or it ended that process; `text` says
    // which, in words, and `error` is the status the process ended with.
    bool timedOut = false;
    bool endedProcess = false;
};

// A system error: its code and its text, trimmed.
struct SystemError {
    uint32_t code = 0;
    std::string text;
};

// Which file it is: what its bytes and its version resource say (its image's
// file header gives its time stamp and machine).
struct FileIdentity {
    std::optional<uint64_t> size;      // the bytes read
    std::optional<std::string> sha256;  // of those bytes, 64 lowercase hexadecimal digits
    // The strings of its version resource; none without one.
    std::optional<pe::VersionStrings> version;
};

struct LibraryFacts {
    // Searched for (no path given): the first place looked,
    // "<exe folder>\Quilm6283.dll"; given: the full path.
    std::string lookedFor;
    bool pathGiven = false;
    std::optional<std::string> path;  // the full path of what was found
    bool folder = false;              // what was found is a folder
    std::optional<SystemError> unreadable;  // the file could not be opened or read
    bool tooLarge = false;                  // the file is larger than any DLL, and was not read
    pe::ReadResult image;
    // Of the file read whole.
    FileIdentity identity;
    // Walked when the image's tables were read.
    DependencyTree dependencies;
    // Each operation the export table forwards, in binding order: where its
    // forwarder leads.
    std::optional<ForwardCheck> forwards[kOperationCount];
    LoadOutcome load;
    // After a load: each operation, in binding order, resolved by its plain name.
    bool resolved[kOperationCount] = {};
};

}  // namespace check
