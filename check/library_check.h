// Whether Quilm6283.dll can be used, decided from the facts gathered about it
// before any call, with the one line that says why not.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "check/library_facts.h"
#include "pe/pe_image.h"

namespace check {

// How the export table offers one operation.
struct OperationExport {
    enum class Kind { Plain, Forwarded, Decorated, Missing };
    Kind kind = Kind::Missing;
    std::string exportedAs;                 // Decorated: the name in its place
    std::optional<uint32_t> argumentBytes;  // Decorated as NAME@N or _NAME@N: N
    std::string forwardedTo;                // Forwarded: "OTHER.Name"
};

// The plain name wins; else the first of NAME@N, _NAME@N or _NAME in table order.
OperationExport FindOperationExport(const std::vector<pe::Export>& exports, const std::string& name);

// A name read from a file, as printable ASCII: other bytes as \xNN.
std::string ShownName(const std::string& bytes);

struct MissingOperation {
    std::string name;
    std::optional<std::string> exportedAs;
};

struct LibraryError {
    enum class Cause { NotFound, NotADll, WrongMachine, MissingDependency, InitFailed, MissingOperations };
    Cause cause = Cause::NotFound;
    std::string message;  // one line, without the program's prefix
    std::optional<std::string> path;
    uint16_t machine = 0;                   // WrongMachine
    std::vector<std::string> dependencies;  // MissingDependency
    uint32_t error = 0;                     // InitFailed
    std::vector<MissingOperation> operations;  // MissingOperations
};

// The first reason the library cannot be used, in the order the facts were
// gathered; none when every operation resolves by its plain name.
std::optional<LibraryError> JudgeLibrary(const LibraryFacts& facts);

// {"cause": ..., "message": ..., "path": ..., and the cause's own members}.
nlohmann::ordered_json LibraryErrorJson(const LibraryError& error);

}  // namespace check
