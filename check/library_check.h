// Whether Quilm6283.dll can be used, decided from the facts gathered about it
// before any call, with the one line that says why not; and the words the
// verdict and the report share for the DLLs it needs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "check/dependency_tree.h"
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

// Walks the DLLs the library needs (its tables read) through `finder` and
// follows the forwarders of its operations: facts.dependencies and
// facts.forwards.
void GatherDependencies(LibraryFacts& facts, DllFinder& finder);

// The library's file name, where the chains start.
std::string LibraryName(const LibraryFacts& facts);

// One DLL of the tree with the DLLs above it: "Quilm6283.dll → Vendor.dll
// (C:\Probe\Vendor.dll) → Usb.dll: not found"; a forward's step reads
// "forwards to", a delay-loaded one's "delay-loads".
std::string ChainText(const LibraryFacts& facts, int dll);

// The names from the library down to that DLL.
std::vector<std::string> ChainNames(const LibraryFacts& facts, int dll);

// The DLLs the library's load needs that were not found, in the tree's order.
std::vector<int> MissingAtLoad(const LibraryFacts& facts);

// Why a forwarded operation cannot resolve, as far as the walk knows:
// "forwarded to Vendor.QUILM6283_Done; Vendor.dll was not found".
struct ForwardProblem {
    std::string text;
    bool dependency = false;  // a DLL was not found, not a function
    std::vector<int> missing;  // the DLLs not found
};
std::optional<ForwardProblem> ForwardProblemOf(const LibraryFacts& facts, int operation);

// What is worth knowing though it does not stop the library: delay-loaded
// DLLs not found, a malformed delay-load table, a walk cut short.
std::vector<std::string> Warnings(const LibraryFacts& facts);

struct MissingOperation {
    std::string name;
    std::optional<std::string> exportedAs;
};

struct LibraryError {
    enum class Cause {
        NotFound,
        NotADll,
        Unreadable,
        WrongMachine,
        MissingDependency,
        InitFailed,
        MissingOperations,
    };
    Cause cause = Cause::NotFound;
    std::string message;  // one line, without the program's prefix
    std::optional<std::string> path;
    uint16_t machine = 0;                   // WrongMachine
    std::vector<std::string> dependencies;  // MissingDependency: the DLLs not found
    std::vector<std::vector<std::string>> chains;  // MissingDependency: for each, the library down to it
    uint32_t error = 0;                     // InitFailed, Unreadable
    std::vector<MissingOperation> operations;  // MissingOperations
};

// The first reason the library cannot be used, in the order the facts were
// gathered; none when every operation resolves by its plain name.
std::optional<LibraryError> JudgeLibrary(const LibraryFacts& facts);

// {"cause": ..., "message": ..., "path": ..., and the cause's own members}.
nlohmann::ordered_json LibraryErrorJson(const LibraryError& error);

}  // namespace check
