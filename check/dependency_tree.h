// The DLLs the library needs, as the loader finds them: those its import
// table names and theirs in turn, each DLL once; those its forwarded
// operations point to; and those it loads itself at a call (delay-loaded).
// Walked over what a DllFinder says of the system, bounded in depth, in
// count and in files read, so that no image, however made, runs it away.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pe/pe_image.h"

namespace check {

// Where the loader looks for a DLL named without a folder.
enum class SearchOrder {
    // A load by the library's full path (LoadLibraryEx with
    // LOAD_WITH_ALTERED_SEARCH_PATH), for every DLL that load brings in: the
    // library's folder, the system's folders, the current folder, PATH.
    Load,
    // A load by name once the program runs (a forwarded operation bound, a
    // delay-loaded DLL): the program's folder instead of the library's.
    Program,
};

struct DllLocation {
    // Folder: a folder of that name came first, where the loader stops and fails.
    enum class Kind { NotFound, File, Folder, ApiSet };
    Kind kind = Kind::NotFound;
    std::string path;       // File, Folder: the full path, UTF-8
    bool system = false;    // File in the system's folders: named, its own imports never read
    bool knownDll = false;  // File: a known DLL, mapped from the system folder whatever the order
};

// Whether the loader gets no DLL there: none found, or a folder in its place.
inline bool Missing(const DllLocation& location) {
    return location.kind == DllLocation::Kind::NotFound || location.kind == DllLocation::Kind::Folder;
}

// A file's bytes, or why they could not be read ("can't be read: ...").
struct DllFile {
    std::vector<uint8_t> bytes;
    std::optional<std::string> problem;
};

// What the walk asks of the system.
class DllFinder {
public:
    virtual ~DllFinder() = default;
    // `name` as an import table or a forwarder names it, in the ANSI code
    // page, ".dll" added when it has no extension.
    virtual DllLocation Find(const std::string& name, SearchOrder order) = 0;
    virtual DllFile Read(const std::string& path) = 0;
};

// The library itself, as a DLL's neededBy.
constexpr int kLibrary = -1;

struct Dependency {
    // How the DLL above needs it.
    enum class Need { Import, DelayLoad, Forward };
    // When it is loaded: with the library; when a forwarded operation is
    // bound; at a call into a delay-loaded DLL (this one or one above it).
    enum class Group { Load, Forward, DelayLoad };

    std::string name;  // as the DLL above names it (a forward's with ".dll")
    int neededBy = kLibrary;  // the index of the DLL above in the tree
    Need need = Need::Import;
    Group group = Group::Load;
    DllLocation location;
    // Found, but its tables are not known: why ("not a DLL: the file is
    // truncated"). Empty for a DLL of the system's folders, which is named,
    // never walked (at a forward's end it is read for its exports only).
    std::optional<std::string> unread;
};

struct DependencyTree {
    std::vector<Dependency> dlls;  // each DLL once, in the order reached (breadth first)
    // The walk reached one of its bounds: which, as a phrase.
    std::optional<std::string> stopped;
};

// Bounds of the walk.
constexpr int kMaxDepth = 16;          // DLLs below the library
constexpr size_t kMaxDlls = 256;       // in the tree
constexpr size_t kMaxDllsRead = 64;    // files read
constexpr size_t kMaxForwardHops = 8;  // a forwarder's target forwarded on

// "Vendor.QUILM6283_Done": Vendor.dll's QUILM6283_Done; "Vendor.#12" its
// ordinal 12. The DLL's name is all before the last dot, ".dll" added when
// it has no dot of its own, as the loader reads it.
struct ForwardTarget {
    std::string dll;
    std::string function;          // empty for an ordinal
    std::optional<uint32_t> ordinal;
};
std::optional<ForwardTarget> ParseForwarder(const std::string& forwarder);

// Where a forwarded operation leads.
struct ForwardCheck {
    enum class Outcome {
        Exports,      // the DLL at the end exports it (a system DLL's forwarder is the system's)
        DllNotFound,  // the DLL at the end was not found
        Lacks,        // the DLL at the end does not export it
        Malformed,    // a forwarder that names no DLL and function
        Unchecked,    // an API set, a file not read, or a bound of the walk
    };
    // The forwarders followed, the operation's own first.
    std::vector<std::string> hops;
    Outcome outcome = Outcome::Unchecked;
    int dll = kLibrary;  // the DLL at the end, its index in the tree
};

struct DependencyWalk {
    DependencyTree tree;
    std::vector<ForwardCheck> forwards;  // one for each forwarder given, in order
};

// Walks the DLLs that `library` (named `libraryName`, for the DLLs that name
// it back) needs, and follows each of `forwarders` (the library's own, as
// "OTHER.Name").
DependencyWalk WalkDependencies(const std::string& libraryName, const pe::Image& library,
                                const std::vector<std::string>& forwarders, DllFinder& finder);

}  // namespace check
