#include "binding/Quilm6283.h"
#include "check/library_check.h"

#include <cstdio>

#include "check/library_operations.h"

namespace check {

namespace {

// The load error the system gives when a DLL an image needs is not found.
constexpr uint32_t kErrorModuleNotFound = 126;

const char kLibraryName[] = QUILM6283_LIBRARY_FILE;

// N of "@N": one to ten decimal digits that fit 32 bits.
std::optional<uint32_t> ArgumentBytesOf(const std::string& digits) {
    if (digits.empty() || digits.size() > 10) return std::nullopt;
    uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(value);
}

// Whether `exported` is `plain` decorated as NAME@N, _NAME@N or _NAME.
bool IsDecorated(const std::string& exported, const std::string& plain, std::optional<uint32_t>& bytes) {
    const size_t start = !exported.empty() && exported[0] == '_' ? 1 : 0;
    if (exported.compare(start, plain.size(), plain) != 0) return false;
    const size_t rest = start + plain.size();
    if (rest == exported.size()) {
        bytes.reset();
        return start == 1;
    }
    if (exported[rest] != '@') return false;
    bytes = ArgumentBytesOf(exported.substr(rest + 1));
    return bytes.has_value();
}

std::string Hex4(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value & 0xFFFF));
    return text;
}

std::string Joined(const std::vector<std::string>& names, const char* separator) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : separator) + name;
    return text;
}

LibraryError Error(LibraryError::Cause cause, std::string message, const std::optional<std::string>& path) {
    LibraryError error;
    error.cause = cause;
    error.message = std::move(message);
    error.path = path;
    return error;
}

// What the PE image says against its use by a 32-bit x86 program.
std::optional<LibraryError> ImageError(const LibraryFacts& facts) {
    const std::string& path = *facts.path;
    const pe::Image& image = facts.image.image;
    if (image.headerRead && image.machine != pe::kMachineI386) {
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
    if (facts.image.problem != pe::Problem::None)
        reason = pe::ProblemText(facts.image.problem);
    else if (image.pe32Plus)
        reason = "its optional header is PE32+, for 64-bit code, though its machine is x86";
    else if (!pe::IsDll(image))
        reason = "it is a program, not a DLL";
    if (reason.empty()) return std::nullopt;
    return Error(LibraryError::Cause::NotADll, path + " is not a DLL: " + reason, path);
}

std::optional<LibraryError> LoadError(const LibraryFacts& facts) {
    const std::string& path = *facts.path;
    if (!facts.load.tried || facts.load.loaded) return std::nullopt;
    std::vector<std::string> missing;
    for (const DependencyFound& dependency : facts.imports)
        if (!dependency.path) missing.push_back(ShownName(dependency.name));
    for (const std::string& name : facts.missingFurtherDown) missing.push_back(ShownName(name));
    if (facts.load.error == kErrorModuleNotFound && !missing.empty()) {
        LibraryError error = Error(LibraryError::Cause::MissingDependency,
                                   path + " needs " + Joined(missing, ", ") +
                                       (missing.size() == 1 ? ", which was not found" : ", which were not found"),
                                   path);
        error.dependencies = missing;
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

std::optional<LibraryError> OperationsError(const LibraryFacts& facts) {
    const std::string& path = *facts.path;
    std::vector<MissingOperation> missing;
    std::string list;
    for (int i = 0; i < kOperationCount; ++i) {
        if (facts.resolved[i]) continue;
        const char* name = kBoundOperations[i].name;
        const OperationExport found = FindOperationExport(facts.image.image.exports, name);
        MissingOperation operation{name, std::nullopt};
        if (found.kind == OperationExport::Kind::Decorated) operation.exportedAs = ShownName(found.exportedAs);
        list += (list.empty() ? "" : ", ") + operation.name +
                (operation.exportedAs ? " (exported as " + *operation.exportedAs + ")" : "");
        missing.push_back(std::move(operation));
    }
    if (missing.empty()) return std::nullopt;
    LibraryError error = Error(LibraryError::Cause::MissingOperations, path + " lacks " + list, path);
    error.operations = std::move(missing);
    return error;
}

const char* CauseName(LibraryError::Cause cause) {
    switch (cause) {
    case LibraryError::Cause::NotFound: return "not_found";
    case LibraryError::Cause::NotADll: return "not_a_dll";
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
    for (const pe::Export& entry : exports) {
        if (entry.name != name) continue;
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
    return found;
}

std::string ShownName(const std::string& bytes) {
    std::string shown;
    for (char c : bytes) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte <= 0x7E) {
            shown += c;
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            shown += escape;
        }
    }
    return shown;
}

std::optional<LibraryError> JudgeLibrary(const LibraryFacts& facts) {
    if (!facts.path) {
        return Error(LibraryError::Cause::NotFound,
                     facts.pathGiven ? facts.lookedFor + " not found"
                                     : std::string(kLibraryName) + " not found: looked for " + facts.lookedFor +
                                           " and on the DLL search path",
                     facts.pathGiven ? std::optional<std::string>(facts.lookedFor) : std::nullopt);
    }
    if (facts.readError)
        return Error(LibraryError::Cause::NotADll, *facts.path + " is not a DLL: " + *facts.readError, facts.path);
    if (std::optional<LibraryError> error = ImageError(facts)) return error;
    if (std::optional<LibraryError> error = LoadError(facts)) return error;
    return OperationsError(facts);
}

nlohmann::ordered_json LibraryErrorJson(const LibraryError& error) {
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
        break;
    case LibraryError::Cause::InitFailed:
        json["error"] = error.error;
        break;
    case LibraryError::Cause::MissingOperations: {
        nlohmann::ordered_json operations = nlohmann::ordered_json::array();
        for (const MissingOperation& operation : error.operations)
            operations.push_back({{"name", operation.name},
                                  {"exported_as", operation.exportedAs ? nlohmann::ordered_json(*operation.exportedAs)
                                                                       : nlohmann::ordered_json()}});
        json["operations"] = operations;
        break;
    }
    case LibraryError::Cause::NotFound:
    case LibraryError::Cause::NotADll:
        break;
    }
    return json;
}

}  // namespace check
