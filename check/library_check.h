// Whether Quilm6283.dll can be used, decided from the facts gathered about it
// before any call, with the one line that says why not; and the verdict
// record that --check-library's report prints: each operation, import and
// DLL of the tree with what the check made of it, and the warnings.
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

// Why a forwarded operation cannot resolve, as far as the walk knows:
// "forwarded to Vendor.QUILM6283_Done; Vendor.dll was not found".
struct ForwardProblem {
    std::string text;
    bool dependency = false;   // a DLL was not found, not a function
    std::vector<int> missing;  // the DLLs not found, their indices in the tree
};

// Where an operation's forwarder leads, names as shown.
struct ForwardRow {
    std::vector<std::string> hops;  // the forwarders followed, its own first
    ForwardCheck::Outcome outcome = ForwardCheck::Outcome::Unchecked;
    std::optional<std::string> dll;   // the DLL it ends at; none for the library itself
    std::optional<std::string> path;  // that DLL's file
};

// One of the eight operations.
struct OperationRow {
    const char* name = "";
    uint32_t bindingBytes = 0;       // the bytes of arguments the binding passes
    OperationExport exported;        // its names as shown
    std::optional<bool> resolved;    // after a load; none when not loaded
    std::optional<ForwardRow> forward;
    // Forwarded and not resolved (or not looked up): why it cannot resolve,
    // when the walk knows.
    std::optional<ForwardProblem> forwardProblem;
};

// One DLL the library's import table names.
struct ImportRow {
    // Itself: the library names itself; NotLookedFor: the walk stopped first.
    enum class State { Found, NotFound, Itself, NotLookedFor };
    std::string name;  // as shown
    State state = State::NotFound;
    std::optional<std::string> path;  // Found as a file, or Itself: the file
};

// A DLL of the tree, where it stands.
struct DependencyRow {
    std::string name;                // as shown
    std::vector<std::string> chain;  // the names from the library down to it
    // The chain with each step's need and place: "Quilm6283.dll → Vendor.dll
    // (C:\Probe\Vendor.dll) → Usb.dll: not found"; a forward's step reads
    // "forwards to", a delay-loaded one's "delay-loads".
    std::string chainText;
    Dependency::Need need = Dependency::Need::Import;
    Dependency::Group group = Dependency::Group::Load;
    bool found = false;  // the loader gets a DLL there: a file or an API set
    DllLocation location;
    std::optional<std::string> unread;
};

// A DLL the library's load needs, not found, below the library's own imports.
struct MissingBelow {
    std::string name;      // as shown
    std::string neededBy;  // the DLL that imports it, as shown
};

// Everything the check decides from the facts, for the report to print.
struct LibraryVerdict {
    bool fileRead = false;    // the file was read whole
    bool headerRead = false;  // and its file header: machine, time stamp, version resource
    bool tablesRead = false;  // and its tables: operations, imports, the tree
    std::vector<OperationRow> operations;  // in binding order, when the tables were read
    std::vector<ImportRow> imports;        // in import table order
    std::vector<MissingBelow> missingFurtherDown;
    std::vector<DependencyRow> tree;       // each DLL once, each under the one that needs it
    std::optional<std::string> walkStopped;
    // What is worth knowing though it does not stop the library: delay-loaded
    // DLLs not found, a malformed delay-load table, a walk cut short.
    std::vector<std::string> warnings;
    std::optional<LibraryError> error;  // none: usable
};

// The verdict, its error the one JudgeLibrary gives.
LibraryVerdict DecideLibrary(const LibraryFacts& facts);

// {"cause": ..., "message": ..., "path": ..., and the cause's own members}.
nlohmann::ordered_json LibraryErrorJson(const LibraryError& error);

}  // namespace check
