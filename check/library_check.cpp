/*
 * Turns the facts gathered about the library into the first reason it cannot be used, and into the
 * rows, chains and warnings of a report. For an image whose tables were read, GatherDependencies
 * runs first and fills the dependency tree and the forward checks that the rest reads.
 * OperationRows then joins export table, loader results and forward checks; Judge tests path,
 * file, image, load and operations in that order and stops at the first failure. JudgeLibrary and
 * DecideLibrary share those two steps. The tree is a flat vector whose entries name their parent
 * by index in neededBy, kLibrary standing for the library itself, so chains are climbed from the
 * bottom up.
 */
#include "binding/Quilm6283.h"
#include "check/library_check.h"

#include "check/dll_search.h"
#include "check/library_operations.h"
#include "text/hex.h"

namespace check {

namespace {

// The load error the system gives when a DLL an image needs is not found.
constexpr uint32_t kErrorModuleNotFound = 126;

// Used in the message for a library that was looked for by its default name; when a path was
// given, the message shows that path instead.
const char kLibraryName[] = QUILM6283_LIBRARY_FILE;

// N of "@N": one to ten decimal digits that fit 32 bits.
std::optional<uint32_t> ArgumentBytesOf(const std::string& digits) {
    // Ten digits are enough for 4294967295, and the limit keeps the sum below far under the range
    // of 64 bits. Leading zeros count as digits, so eleven characters are refused whatever their
    // value.
    if (digits.empty() || digits.size() > 10) return std::nullopt;
    uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    // Ten digits can still be too large: 4294967296 passes the loop and is refused here, before
    // the cast would turn it into 0.
    if (value > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(value);
}

// Whether `exported` is `plain` decorated as NAME@N, _NAME@N or _NAME.
bool IsDecorated(const std::string& exported, const std::string& plain, std::optional<uint32_t>& bytes) {
    // Skips at most one underscore, so "_Open@8" and "Open@8" are both compared with "Open" from
    // here on.
    const size_t start = !exported.empty() && exported[0] == '_' ? 1 : 0;
    // An exported name shorter than the plain one is compared with what there is of it and so
    // differs; start never exceeds the length, so compare does not throw.
    if (exported.compare(start, plain.size(), plain) != 0) return false;
    const size_t rest = start + plain.size();
    // Nothing follows the name. With the underscore this is _NAME, which tells no argument bytes;
    // without it, it is the plain name itself, which is not a decoration.
    if (rest == exported.size()) {
        bytes.reset();
        return start == 1;
    }
    // Keeps longer names apart: "OpenEx" begins with "Open", but the next character is 'E', so it
    // is another function.
    if (exported[rest] != '@') return false;
    bytes = ArgumentBytesOf(exported.substr(rest + 1));
    // The digits decide: "Open@8" gives 8, while "Open@" and "Open@8x" give no number and so are
    // not decorated forms.
    return bytes.has_value();
}

std::string Hex4(uint32_t value) { return "0x" + text::Hex(value & 0xFFFF, 4); }

std::string Joined(const std::vector<std::string>& names, const char* separator) {
    std::string text;
    // The separator goes in front of a name once the text has something in it: "A", "B" with ", "
    // gives "A, B". An empty list gives an empty text.
    for (const std::string& name : names) text += (text.empty() ? "" : separator) + name;
    return text;
}

// Fills what the causes have in common; members that belong to one cause, such as machine, error
// or operations, are set by the caller afterwards.
LibraryError Error(LibraryError::Cause cause, std::string message, const std::optional<std::string>& path) {
    LibraryError error;
    error.cause = cause;
    error.message = std::move(message);
    error.path = path;
    return error;
}

// What the PE image says against its use by a 32-bit x86 program.
std::optional<LibraryError> ImageError(const LibraryFacts& facts) {
    // Needs facts.path to be set; Judge has returned before this when it is not.
    const std::string& path = *facts.path;
    const pe::Image& image = facts.image.image;
    // The machine is judged before any other problem, so a file for another processor is reported
    // as that even when its tables have a fault too. Without a header read there is no machine to
    // judge, and the problem below speaks.
    if (image.headerRead && image.machine != pe::kMachineI386) {
        // The name may be null for a machine that has none; the message then gives the number
        // alone.
        const char* name = pe::MachineName(image.machine);
        LibraryError error = Error(LibraryError::Cause::WrongMachine,
                                   path + " is not a 32-bit x86 DLL: it is " +
                                       (name ? std::string(name) + " (machine " + Hex4(image.machine) + ")"
                                             : "machine " + Hex4(image.machine)),
                                   path);
        error.machine = image.machine;
        return error;
    }
    std::string reason;
    // A problem in reading the image outranks the other two reasons, which are looked at for an
    // image without one.
    if (facts.image.problem != pe::Problem::None)
        reason = pe::ProblemText(facts.image.problem);
    else if (image.pe32Plus)
        reason = "its optional header is PE32+, for 64-bit code, though its machine is x86";
    else if (!pe::IsDll(image))
        reason = "it is a program, not a DLL";
    if (reason.empty()) return std::nullopt;
    return Error(LibraryError::Cause::NotADll, path + " is not a DLL: " + reason, path);
}

const Dependency& DllAt(const LibraryFacts& facts, int dll) {
    // Takes an index into the tree, never kLibrary, which has no entry there; loops that climb
    // neededBy test for it before they call this.
    return facts.dependencies.dlls[static_cast<size_t>(dll)];
}

// What stands in a missing DLL's place: "was not found", "is a folder: C:\...".
std::string MissingText(const Dependency& dll) {
    // Meant for a DLL already known to be missing: any kind other than Folder reads as "was not
    // found".
    return dll.location.kind == DllLocation::Kind::Folder ? "is a folder: " + dll.location.path : "was not found";
}

// "A.dll, which needs B.dll, which needs C.dll, which was not found": the
// chain below the DLL `from` (the library: kLibrary) down to `dll`.
std::string NeedsText(const LibraryFacts& facts, int from, int dll) {
    std::vector<int> steps;
    // Climbs from the DLL to its parents and inserts each at the front, which turns the order
    // round to top down. The DLL `from` is left out: with library, A, B, C in a chain, from A down
    // to C gives B and C, "B, which needs C, which was not found".
    for (int at = dll; at != from && at != kLibrary; at = DllAt(facts, at).neededBy) steps.insert(steps.begin(), at);
    std::string text;
    for (int step : steps) text += (text.empty() ? "" : ", which needs ") + ShownName(DllAt(facts, step).name);
    return text + ", which " + MissingText(DllAt(facts, dll));
}

const char* EdgeText(Dependency::Need need) {
    switch (need) {
    case Dependency::Need::Import: return " \xE2\x86\x92 ";  // " → "
    case Dependency::Need::Forward: return " forwards to ";
    case Dependency::Need::DelayLoad: return " delay-loads ";
    }
    // Reached by a value outside the enumerators, which is then shown as an import.
    return " \xE2\x86\x92 ";
}

// Where a DLL of a chain is: " (C:\...\A.dll)", " (API set)", ": not found".
std::string PlaceText(const Dependency& dll) {
    switch (dll.location.kind) {
    case DllLocation::Kind::NotFound: return ": not found";
    case DllLocation::Kind::Folder: return " (" + dll.location.path + "): a folder, not a DLL";
    case DllLocation::Kind::ApiSet: return " (API set)";
    case DllLocation::Kind::File:
        // The path, the known DLL mark and the unread text add up, as in "(C:\Probe\A.dll, a known
        // DLL): " and the text; the unread text is shown for this kind alone.
        return " (" + dll.location.path + (dll.location.knownDll ? ", a known DLL" : "") + ")" +
               (dll.unread ? ": " + *dll.unread : "");
    }
    return "";
}

// The library's file name, where the chains start.
std::string LibraryName(const LibraryFacts& facts) {
    // Without a path found, the place looked for still gives a name, so the chains and messages
    // have a start in either case.
    const std::string& full = facts.path ? *facts.path : facts.lookedFor;
    // Both kinds of slash end a folder: "C:\Probe/Vendor.dll" gives "Vendor.dll".
    const size_t separator = full.find_last_of("\\/");
    return separator == std::string::npos ? full : full.substr(separator + 1);
}

// One DLL of the tree with the DLLs above it, each step's need and place.
std::string ChainText(const LibraryFacts& facts, int dll) {
    std::vector<int> steps;
    // Ends because each neededBy leads nearer to kLibrary; an entry that led back to itself would
    // keep this loop, and the others that climb so, running for good.
    for (int at = dll; at != kLibrary; at = DllAt(facts, at).neededBy) steps.insert(steps.begin(), at);
    std::string text = LibraryName(facts);
    for (int step : steps) {
        const Dependency& at = DllAt(facts, step);
        // The need belongs to the step's link with the DLL above it, so its text stands before the
        // name, and the place after it.
        text += EdgeText(at.need) + ShownName(at.name) + PlaceText(at);
    }
    return text;
}

// The names from the library down to that DLL.
std::vector<std::string> ChainNames(const LibraryFacts& facts, int dll) {
    std::vector<std::string> names;
    for (int at = dll; at != kLibrary; at = DllAt(facts, at).neededBy)
        names.insert(names.begin(), ShownName(DllAt(facts, at).name));
    // The library has no entry in the tree, so the climb stops short of it and it is put in front
    // here; a DLL it imports itself gives two names.
    names.insert(names.begin(), LibraryName(facts));
    return names;
}

// The DLLs the library's load needs that were not found, in the tree's order.
std::vector<int> MissingAtLoad(const LibraryFacts& facts) {
    std::vector<int> missing;
    for (size_t i = 0; i < facts.dependencies.dlls.size(); ++i) {
        const Dependency& dll = facts.dependencies.dlls[i];
        // Other groups are left out because their absence does not explain a failed load; Warnings
        // reports the delay-loaded ones and ForwardProblemOf those behind a forwarder.
        if (dll.group == Dependency::Group::Load && Missing(dll.location))
            missing.push_back(static_cast<int>(i));
    }
    return missing;
}

// Why a forwarded operation cannot resolve, as far as the walk knows.
std::optional<ForwardProblem> ForwardProblemOf(const LibraryFacts& facts, int operation) {
    // The range is tested before the array is indexed; an operation without a forward check has
    // nothing to explain.
    if (operation < 0 || operation >= kOperationCount || !facts.forwards[operation]) return std::nullopt;
    const ForwardCheck& check = *facts.forwards[operation];
    // Two hops A.X and B.Y read "forwarded to A.X, which is forwarded to B.Y"; the callers put the
    // operation's name and "is" before it.
    std::string hops;
    for (const std::string& hop : check.hops)
        hops += (hops.empty() ? "forwarded to " : ", which is forwarded to ") + ShownName(hop);
    ForwardProblem problem;
    const std::string dll = check.dll == kLibrary ? LibraryName(facts) : ShownName(DllAt(facts, check.dll).name);
    switch (check.outcome) {
    case ForwardCheck::Outcome::DllNotFound:
        problem.text = hops + "; " + dll + " " + MissingText(DllAt(facts, check.dll));
        // Makes OperationsError report a missing dependency with the DLLs in `missing`, instead of
        // a missing operation.
        problem.dependency = true;
        problem.missing = {check.dll};
        return problem;
    case ForwardCheck::Outcome::Lacks: {
        // The last hop is the one that named the function the DLL lacks, so this outcome needs at
        // least one hop. If it does not parse, the text says "it" in place of an ordinal or a
        // name.
        const std::optional<ForwardTarget> target = ParseForwarder(check.hops.back());
        const std::string function =
            !target ? std::string("it") : target->ordinal ? "ordinal " + std::to_string(*target->ordinal)
                                                          : ShownName(target->function);
        problem.text = hops + "; " + dll + " does not export " + function;
        return problem;
    }
    // The function is exported, so the fault is sought in the DLLs below the one that holds it.
    // When the library itself holds it there is nothing to add here, its own needs being
    // LoadError's matter.
    case ForwardCheck::Outcome::Exports: {
        // The DLL at the end is there, but one it needs is not.
        if (check.dll == kLibrary) return std::nullopt;
        std::vector<std::string> clauses;
        for (size_t i = 0; i < facts.dependencies.dlls.size(); ++i) {
            const Dependency& below = facts.dependencies.dlls[i];
            // A missing delay-loaded DLL does not keep the DLL above it from loading, so it is no
            // reason here.
            if (!Missing(below.location) || below.group == Dependency::Group::DelayLoad)
                continue;
            bool under = false;
            // Climbs from the missing DLL's parent until it meets the DLL at the end of the
            // forwarder or the library. If Vendor.dll is that end and needs A.dll, which needs a
            // missing Usb.dll, the climb goes A.dll, Vendor.dll and stops with `under` set.
            for (int at = below.neededBy; at != kLibrary && !under; at = DllAt(facts, at).neededBy)
                under = at == check.dll;
            if (!under) continue;
            clauses.push_back(NeedsText(facts, check.dll, static_cast<int>(i)));
            problem.missing.push_back(static_cast<int>(i));
        }
        // With nothing missing below, the walk has no explanation; OperationsError then lists an
        // unresolved operation among those the library lacks.
        if (clauses.empty()) return std::nullopt;
        problem.text = hops + "; " + dll + " needs " + Joined(clauses, ", and ");
        problem.dependency = true;
        return problem;
    }
    case ForwardCheck::Outcome::Malformed:
        problem.text = hops + ", which names no DLL and function";
        return problem;
    // The forwarder was not followed to an end, so no reason is claimed.
    case ForwardCheck::Outcome::Unchecked:
        return std::nullopt;
    }
    return std::nullopt;
}

// Delay-loaded DLLs not found, a malformed delay-load table, a walk cut short.
std::vector<std::string> Warnings(const LibraryFacts& facts) {
    std::vector<std::string> warnings;
    for (size_t i = 0; i < facts.dependencies.dlls.size(); ++i) {
        const Dependency& dll = facts.dependencies.dlls[i];
        if (dll.group == Dependency::Group::DelayLoad && Missing(dll.location))
            warnings.push_back(ChainText(facts, static_cast<int>(i)) + "; a call that needs it will fail");
    }
    // A fault in this table does not stop the library from being used, so it is told as a warning
    // and not as an error.
    if (facts.image.image.delayImportsMalformed)
        warnings.push_back(LibraryName(facts) +
                           "'s delay-load import table is malformed: the DLLs listed are those before the fault");
    if (facts.dependencies.stopped) warnings.push_back("the walk stopped: " + *facts.dependencies.stopped);
    return warnings;
}

// The two lists are filled in step: chains[i] leads to dependencies[i], so they must stay equal in
// length and order.
LibraryError MissingDependencyError(const LibraryFacts& facts, std::string message, const std::vector<int>& missing) {
    LibraryError error = Error(LibraryError::Cause::MissingDependency, std::move(message), facts.path);
    for (int dll : missing) {
        error.dependencies.push_back(ShownName(DllAt(facts, dll).name));
        error.chains.push_back(ChainNames(facts, dll));
    }
    return error;
}

std::optional<LibraryError> LoadError(const LibraryFacts& facts) {
    const std::string& path = *facts.path;
    // No error comes from a load that was not tried; Judge then goes on to the operations.
    if (!facts.load.tried || facts.load.loaded) return std::nullopt;
    const std::vector<int> missing = MissingAtLoad(facts);
    // Both sides must agree: the system says a DLL was not found and the walk knows which. If the
    // walk found none missing, the same error is reported below as a failure to initialise, with
    // its number.
    if (facts.load.error == kErrorModuleNotFound && !missing.empty()) {
        // The library's own imports in one list, as the import table has
        // them; each one further down with the DLLs that lead to it.
        std::vector<std::string> direct;
        std::vector<std::string> clauses;
        for (int dll : missing)
            if (DllAt(facts, dll).neededBy == kLibrary && DllAt(facts, dll).location.kind == DllLocation::Kind::NotFound)
                direct.push_back(ShownName(DllAt(facts, dll).name));
        if (!direct.empty())
            clauses.push_back(Joined(direct, ", ") +
                              (direct.size() == 1 ? ", which was not found" : ", which were not found"));
        // The opposite of the condition above, so each missing DLL lands in exactly one of the two
        // places. An import that turned out to be a folder comes here for its own wording.
        for (int dll : missing)
            if (DllAt(facts, dll).neededBy != kLibrary || DllAt(facts, dll).location.kind != DllLocation::Kind::NotFound)
                clauses.push_back(NeedsText(facts, kLibrary, dll));
        // With A.dll and B.dll missing directly and D.dll missing under C.dll, this reads "needs
        // A.dll, B.dll, which were not found, and C.dll, which needs D.dll, which was not found".
        return MissingDependencyError(facts, path + " needs " + Joined(clauses, ", and "), missing);
    }
    // Here the text tells what happened and the message leaves the error number out; the number is
    // still kept in the error's own field.
    if (facts.load.timedOut || facts.load.endedProcess) {
        LibraryError error = Error(LibraryError::Cause::InitFailed, path + " failed to initialise: " + facts.load.text, path);
        error.error = facts.load.error;
        return error;
    }
    const std::string number = "(error " + std::to_string(facts.load.error) + ")";
    LibraryError error = Error(LibraryError::Cause::InitFailed,
                               path + " failed to initialise" +
                                   (facts.load.text.empty() ? " " + number : ": " + facts.load.text + " " + number),
                               path);
    error.error = facts.load.error;
    return error;
}

// Where the operation's forwarder leads, if it has one.
std::optional<ForwardRow> ForwardRowOf(const LibraryFacts& facts, int operation) {
    // Indexes without a range test: OperationRows passes numbers from 0 up to kOperationCount.
    if (!facts.forwards[operation]) return std::nullopt;
    const ForwardCheck& check = *facts.forwards[operation];
    ForwardRow row;
    for (const std::string& hop : check.hops) row.hops.push_back(ShownName(hop));
    row.outcome = check.outcome;
    // A forwarder that ends in the library itself leaves dll and path empty. An API set has a name
    // but no path, as there is no file to show.
    if (check.dll != kLibrary) {
        const Dependency& dll = DllAt(facts, check.dll);
        row.dll = ShownName(dll.name);
        if (dll.location.kind == DllLocation::Kind::File) row.path = dll.location.path;
    }
    return row;
}

// The eight operations, in binding order.
std::vector<OperationRow> OperationRows(const LibraryFacts& facts) {
    std::vector<OperationRow> rows;
    for (int i = 0; i < kOperationCount; ++i) {
        OperationRow row;
        row.name = kBoundOperations[i].name;
        row.bindingBytes = kBoundOperations[i].argumentBytes;
        // The search compares the raw bytes of the export table; the names are made printable
        // after it, since changed names might no longer match.
        row.exported = FindOperationExport(facts.image.image.exports, row.name);
        row.exported.exportedAs = ShownName(row.exported.exportedAs);
        row.exported.forwardedTo = ShownName(row.exported.forwardedTo);
        // Stays empty when the library was not loaded, which keeps "not looked up" apart from
        // "looked up and not found".
        if (facts.load.loaded) row.resolved = facts.resolved[i];
        row.forward = ForwardRowOf(facts, i);
        // What the loader managed counts; where it did not, or was not
        // asked, what the walk found.
        if (row.exported.kind == OperationExport::Kind::Forwarded && !(row.resolved && *row.resolved))
            row.forwardProblem = ForwardProblemOf(facts, i);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<LibraryError> OperationsError(const LibraryFacts& facts, const std::vector<OperationRow>& rows) {
    const std::string& path = *facts.path;
    std::vector<MissingOperation> missing;
    std::string lacks;
    std::vector<std::string> forwardClauses;
    std::vector<std::string> dependencyClauses;
    std::vector<int> missingDlls;
    for (int i = 0; i < kOperationCount; ++i) {
        // What the loader resolved counts as present, however the export table offers it.
        if (facts.resolved[i]) continue;
        const OperationRow& row = rows[static_cast<size_t>(i)];
        const char* name = row.name;
        if (row.exported.kind == OperationExport::Kind::Forwarded) {
            if (const std::optional<ForwardProblem>& problem = row.forwardProblem) {
                if (problem->dependency) {
                    dependencyClauses.push_back(std::string(name) + " is " + problem->text);
                    for (int dll : problem->missing) {
                        // Several operations may forward into the same DLL; it is listed once,
                        // where it was first met, so that the error does not name it twice.
                        bool listed = false;
                        for (int other : missingDlls) listed = listed || other == dll;
                        if (!listed) missingDlls.push_back(dll);
                    }
                } else {
                    forwardClauses.push_back(std::string(name) + " is " + problem->text);
                    // The clause explains the forwarder in the message, while this entry puts the
                    // operation into the structured list. The continue below keeps it out of
                    // `lacks`, so the message names it once.
                    missing.push_back({name, std::nullopt});
                }
                continue;
            }
        }
        // Comes here for an operation that is absent, decorated, or forwarded with no known
        // problem. A decorated one reads "Open (exported as _Open@8)", since the binding's plain
        // name does not find it.
        MissingOperation operation{name, std::nullopt};
        if (row.exported.kind == OperationExport::Kind::Decorated) operation.exportedAs = row.exported.exportedAs;
        lacks += (lacks.empty() ? "" : ", ") + operation.name +
                 (operation.exportedAs ? " (exported as " + *operation.exportedAs + ")" : "");
        missing.push_back(std::move(operation));
    }
    // A DLL not found comes first: the functions it would hold cannot be known.
    if (!dependencyClauses.empty())
        return MissingDependencyError(facts, path + ": " + Joined(dependencyClauses, "; "), missingDlls);
    if (missing.empty()) return std::nullopt;
    std::string message = path;
    if (!lacks.empty()) message += " lacks " + lacks;
    // With operations lacking, the text goes on after "; ", otherwise it starts after the path
    // with ": ".
    if (!forwardClauses.empty()) message += (lacks.empty() ? ": " : "; ") + Joined(forwardClauses, "; ");
    LibraryError error = Error(LibraryError::Cause::MissingOperations, message, path);
    error.operations = std::move(missing);
    return error;
}

// The first reason the library cannot be used, its operations as `rows` has them.
std::optional<LibraryError> Judge(const LibraryFacts& facts, const std::vector<OperationRow>& rows) {
    // Must stay the first test, because the ones after it read *facts.path. The error carries a
    // path when the user's choice was looked for, and none for the default search.
    if (!facts.path) {
        return Error(LibraryError::Cause::NotFound,
                     facts.pathGiven ? facts.lookedFor + " not found"
                                     : std::string(kLibraryName) + " not found: looked for " + facts.lookedFor +
                                           " and on the DLL search path",
                     facts.pathGiven ? std::optional<std::string>(facts.lookedFor) : std::nullopt);
    }
    const std::string& path = *facts.path;
    if (facts.folder) return Error(LibraryError::Cause::NotADll, path + " is a folder, not a DLL", path);
    if (facts.unreadable) {
        const SystemError& failure = *facts.unreadable;
        const std::string number = "(error " + std::to_string(failure.code) + ")";
        LibraryError error = Error(LibraryError::Cause::Unreadable,
                                   path + " can't be read" +
                                       (failure.text.empty() ? " " + number : ": " + failure.text + " " + number),
                                   path);
        error.error = failure.code;
        return error;
    }
    if (facts.tooLarge)
        return Error(LibraryError::Cause::NotADll, path + " is not a DLL: the file is larger than 256 MiB", path);
    // The image comes before the load, so a DLL for another machine is reported as such and not by
    // the loader's error.
    if (std::optional<LibraryError> error = ImageError(facts)) return error;
    if (std::optional<LibraryError> error = LoadError(facts)) return error;
    return OperationsError(facts, rows);
}

// The file was read as a whole.
bool FileRead(const LibraryFacts& facts) {
    return facts.path && !facts.folder && !facts.unreadable && !facts.tooLarge;
}

// Each DLL of the tree once, each under the one that needs it, in the
// order reached.
std::vector<int> TreeOrder(const LibraryFacts& facts) {
    const std::vector<Dependency>& dlls = facts.dependencies.dlls;
    std::vector<int> order;
    std::vector<int> stack;
    auto pushChildren = [&](int parent) {
        // Pushed from the last to the first, so the lowest index is popped first. If the library
        // needs 0 and 1, and 0 needs 2, the order is 0, 2, 1: each DLL is followed at once by
        // those under it.
        for (size_t i = dlls.size(); i-- > 0;)
            if (dlls[i].neededBy == parent) stack.push_back(static_cast<int>(i));
    };
    pushChildren(kLibrary);
    while (!stack.empty()) {
        const int dll = stack.back();
        stack.pop_back();
        order.push_back(dll);
        pushChildren(dll);
    }
    return order;
}

// The DLL of the tree that the library's import table names so, if looked for.
std::optional<int> ImportNode(const LibraryFacts& facts, const std::string& name) {
    for (size_t i = 0; i < facts.dependencies.dlls.size(); ++i) {
        const Dependency& dll = facts.dependencies.dlls[i];
        // Takes direct imports alone: the same name under another DLL, or reached by a forwarder
        // or a delay load, is a different entry. Names are compared without case.
        if (dll.neededBy == kLibrary && dll.need == Dependency::Need::Import && SameName(dll.name, name))
            return static_cast<int>(i);
    }
    return std::nullopt;
}

std::vector<ImportRow> ImportRows(const LibraryFacts& facts) {
    std::vector<ImportRow> rows;
    // Goes by the import table and not by the tree, so that a name the walk did not look for still
    // gets its row, in table order.
    for (const std::string& name : facts.image.image.imports) {
        ImportRow row;
        row.name = ShownName(name);
        const std::optional<int> node = ImportNode(facts, name);
        if (!node) {
            // Not in the tree: the library itself, or past a bound of the walk.
            row.state = SameName(name, LibraryName(facts)) ? ImportRow::State::Itself : ImportRow::State::NotLookedFor;
            if (row.state == ImportRow::State::Itself) row.path = facts.path;
        } else {
            const DllLocation& location = DllAt(facts, *node).location;
            row.state = Missing(location) ? ImportRow::State::NotFound : ImportRow::State::Found;
            // An API set is found without a path, and a folder counts as not found, so a path here
            // is that of a file.
            if (location.kind == DllLocation::Kind::File) row.path = location.path;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

DependencyRow DependencyRowOf(const LibraryFacts& facts, int index) {
    const Dependency& dll = DllAt(facts, index);
    DependencyRow row;
    row.name = ShownName(dll.name);
    row.chain = ChainNames(facts, index);
    row.chainText = ChainText(facts, index);
    row.need = dll.need;
    row.group = dll.group;
    row.found = !Missing(dll.location);
    row.location = dll.location;
    row.unread = dll.unread;
    return row;
}

const char* CauseName(LibraryError::Cause cause) {
    switch (cause) {
    case LibraryError::Cause::NotFound: return "not_found";
    case LibraryError::Cause::NotADll: return "not_a_dll";
    case LibraryError::Cause::Unreadable: return "unreadable";
    case LibraryError::Cause::WrongMachine: return "wrong_machine";
    case LibraryError::Cause::MissingDependency: return "missing_dependency";
    case LibraryError::Cause::InitFailed: return "init_failed";
    case LibraryError::Cause::MissingOperations: return "missing_operations";
    }
    return "unknown";
}

}  // namespace

OperationExport FindOperationExport(const std::vector<pe::Export>& exports, const std::string& name) {
    OperationExport found;
    // A full pass for the plain name comes first, so "Open" wins even if "_Open@8" stands before
    // it in the table.
    for (const pe::Export& entry : exports) {
        if (entry.name != name) continue;
        // A forwarder text marks an export that leads to another function; an empty one means the
        // DLL holds the function itself.
        found.kind = entry.forwarder.empty() ? OperationExport::Kind::Plain : OperationExport::Kind::Forwarded;
        found.forwardedTo = entry.forwarder;
        return found;
    }
    for (const pe::Export& entry : exports) {
        std::optional<uint32_t> bytes;
        if (!IsDecorated(entry.name, name, bytes)) continue;
        found.kind = OperationExport::Kind::Decorated;
        found.exportedAs = entry.name;
        found.argumentBytes = bytes;
        return found;
    }
    // Still as constructed, with the kind Missing.
    return found;
}

std::string ShownName(const std::string& bytes) {
    std::string shown;
    for (char c : bytes) {
        // Plain char may be signed, which would make bytes from 0x80 up negative and give the
        // wrong hex digits.
        const unsigned char byte = static_cast<unsigned char>(c);
        // From the space to the tilde. A backslash in the name is in this range and is not
        // doubled, so the result is for showing and cannot be turned back into the bytes.
        if (byte >= 0x20 && byte <= 0x7E) {
            shown += c;
        } else {
            shown += "\\x" + text::Hex(byte, 2);
        }
    }
    return shown;
}

void GatherDependencies(LibraryFacts& facts, DllFinder& finder) {
    std::vector<std::string> forwarders;
    std::vector<int> operations;
    // The two lists run side by side: if operations 2 and 5 are forwarded, `operations` holds 2
    // and 5 and `forwarders` their targets at 0 and 1.
    for (int i = 0; i < kOperationCount; ++i) {
        const OperationExport found = FindOperationExport(facts.image.image.exports, kBoundOperations[i].name);
        if (found.kind != OperationExport::Kind::Forwarded) continue;
        forwarders.push_back(found.forwardedTo);
        operations.push_back(i);
    }
    DependencyWalk walk = WalkDependencies(LibraryName(facts), facts.image.image, forwarders, finder);
    facts.dependencies = std::move(walk.tree);
    // Puts the answers back under their operation numbers: in that example walk.forwards[1] goes
    // to forwards[5]. This relies on the walk giving one answer for each forwarder, in the order
    // passed.
    for (size_t k = 0; k < operations.size(); ++k) facts.forwards[operations[k]] = std::move(walk.forwards[k]);
}

std::optional<LibraryError> JudgeLibrary(const LibraryFacts& facts) { return Judge(facts, OperationRows(facts)); }

LibraryVerdict DecideLibrary(const LibraryFacts& facts) {
    LibraryVerdict verdict;
    verdict.fileRead = FileRead(facts);
    // This flag and the next both start from fileRead, so the image's fields count for nothing
    // when the file was not read whole.
    verdict.headerRead = verdict.fileRead && facts.image.image.headerRead;
    verdict.tablesRead = verdict.fileRead && facts.image.problem == pe::Problem::None;
    std::vector<OperationRow> operations = OperationRows(facts);
    // Must come before the rows are moved into the verdict below, as Judge reads them.
    verdict.error = Judge(facts, operations);
    if (verdict.tablesRead) {
        verdict.operations = std::move(operations);
        verdict.imports = ImportRows(facts);
        // The library's own missing imports already show in the import rows, so those with another
        // parent are added here; that parent is a tree index and can be passed to DllAt.
        for (int dll : MissingAtLoad(facts))
            if (DllAt(facts, dll).neededBy != kLibrary)
                verdict.missingFurtherDown.push_back(
                    {ShownName(DllAt(facts, dll).name), ShownName(DllAt(facts, DllAt(facts, dll).neededBy).name)});
        for (int dll : TreeOrder(facts)) verdict.tree.push_back(DependencyRowOf(facts, dll));
    }
    verdict.walkStopped = facts.dependencies.stopped;
    verdict.warnings = Warnings(facts);
    return verdict;
}

nlohmann::ordered_json LibraryErrorJson(const LibraryError& error) {
    // The ordered type keeps the members as written here, with those of the cause after them. A
    // missing path becomes null, so the member is there in either case.
    nlohmann::ordered_json json = {
        {"cause", CauseName(error.cause)},
        {"message", error.message},
        {"path", error.path ? nlohmann::ordered_json(*error.path) : nlohmann::ordered_json()},
    };
    switch (error.cause) {
    case LibraryError::Cause::WrongMachine:
        json["machine"] = error.machine;
        break;
    case LibraryError::Cause::MissingDependency:
        json["dependencies"] = error.dependencies;
        json["chains"] = error.chains;
        break;
    case LibraryError::Cause::InitFailed:
    case LibraryError::Cause::Unreadable:
        json["error"] = error.error;
        break;
    case LibraryError::Cause::MissingOperations: {
        // Made an array explicitly, since a default value would be null and an empty list would
        // then not read as [].
        nlohmann::ordered_json operations = nlohmann::ordered_json::array();
        for (const MissingOperation& operation : error.operations)
            operations.push_back({{"name", operation.name},
                                  {"exported_as", operation.exportedAs ? nlohmann::ordered_json(*operation.exportedAs)
                                                                       : nlohmann::ordered_json()}});
        json["operations"] = operations;
        break;
    }
    // These two have no members of their own: cause, message and path say it all.
    case LibraryError::Cause::NotFound:
    case LibraryError::Cause::NotADll:
        break;
    }
    return json;
}

}  // namespace check
