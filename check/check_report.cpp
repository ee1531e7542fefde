#include "check/check_report.h"

#include <algorithm>

#include "check/dll_search.h"
#include "check/library_check.h"
#include "check/library_identity.h"
#include "check/library_operations.h"
#include "text/hex.h"

namespace check {

namespace {

const char kCallingConvention[] = "not checked: it shows only when an operation is called";
const size_t kLabelWidth = 21;

std::string Line(const std::string& label, const std::string& value) {
    std::string line = label;
    line.resize(std::max(kLabelWidth, label.size() + 1), ' ');
    return line + value + "\n";
}

std::string MachineText(uint16_t machine) {
    const std::string code = "0x" + text::Hex(machine, 4);
    const char* name = pe::MachineName(machine);
    return name ? std::string(name) + " (" + code + ")" : std::string(code);
}

// A text from the file on one line: control characters as \xNN.
std::string OneLine(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            shown += "\\x" + text::Hex(byte, 2);
        else
            shown += c;
    }
    return shown;
}

// The version resource's strings, each on a line of its own; one line
// without a version resource.
std::string VersionLines(const std::optional<pe::VersionStrings>& version) {
    if (!version) return Line("version resource", "none");
    const auto value = [](const std::optional<std::string>& text) { return text ? OneLine(*text) : "none"; };
    return Line("file version", value(version->fileVersion)) +
           Line("product version", value(version->productVersion)) +
           Line("product name", value(version->productName)) + Line("company", value(version->companyName));
}

// The file was read as a whole.
bool FileRead(const LibraryFacts& facts) {
    return facts.path && !facts.folder && !facts.unreadable && !facts.tooLarge;
}

// The export table was read: operations and imports are known.
bool TablesRead(const LibraryFacts& facts) { return FileRead(facts) && facts.image.problem == pe::Problem::None; }

std::string ExportText(const LibraryFacts& facts, int operation, const OperationExport& found, uint32_t bindingBytes,
                       std::optional<bool> resolved) {
    const bool unresolved = resolved && !*resolved;
    switch (found.kind) {
    case OperationExport::Kind::Plain:
        return unresolved ? "exported, but it does not resolve" : "exported";
    case OperationExport::Kind::Forwarded:
        // What the loader managed counts; where it did not, or was not
        // asked, what the walk found.
        if (!(resolved && *resolved))
            if (const std::optional<ForwardProblem> problem = ForwardProblemOf(facts, operation)) return problem->text;
        return "forwarded to " + ShownName(found.forwardedTo) + (unresolved ? ", which does not resolve" : "");
    case OperationExport::Kind::Decorated: {
        const std::string only = "only as " + ShownName(found.exportedAs) + ": ";
        if (!found.argumentBytes) return only + "no argument size in the name";
        const std::string bytes = std::to_string(*found.argumentBytes) + " bytes of arguments";
        if (*found.argumentBytes == bindingBytes) return only + bytes + ", as the binding passes";
        return only + bytes + "; the binding passes " + std::to_string(bindingBytes);
    }
    case OperationExport::Kind::Missing:
        return "missing";
    }
    return "missing";
}

const char* KindName(OperationExport::Kind kind) {
    switch (kind) {
    case OperationExport::Kind::Plain: return "plain";
    case OperationExport::Kind::Forwarded: return "forwarded";
    case OperationExport::Kind::Decorated: return "decorated";
    case OperationExport::Kind::Missing: return "missing";
    }
    return "missing";
}

std::optional<bool> Resolved(const LibraryFacts& facts, int operation) {
    if (!facts.load.loaded) return std::nullopt;
    return facts.resolved[operation];
}

std::string LoadText(const LoadOutcome& load) {
    if (!load.tried) return "not tried";
    if (load.loaded) return "ok";
    if (load.timedOut || load.endedProcess) return "failed: " + load.text;
    return "failed: " + (load.text.empty() ? std::string() : load.text + " ") + "(error " +
           std::to_string(load.error) + ")";
}

nlohmann::ordered_json OrNull(const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json();
}

// The DLL of the tree that the library's import table names so, if looked for.
std::optional<int> ImportNode(const LibraryFacts& facts, const std::string& name) {
    for (size_t i = 0; i < facts.dependencies.dlls.size(); ++i) {
        const Dependency& dll = facts.dependencies.dlls[i];
        if (dll.neededBy == kLibrary && dll.need == Dependency::Need::Import && SameName(dll.name, name))
            return static_cast<int>(i);
    }
    return std::nullopt;
}

// Each DLL of the tree once, each under the one that needs it, in the
// order reached.
std::vector<int> TreeOrder(const LibraryFacts& facts) {
    const std::vector<Dependency>& dlls = facts.dependencies.dlls;
    std::vector<int> order;
    std::vector<int> stack;
    auto pushChildren = [&](int parent) {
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

// A label with one value per line, the values after the first aligned
// under it; "none" without any.
std::string Lines(const std::string& label, const std::vector<std::string>& values) {
    if (values.empty()) return Line(label, "none");
    std::string text;
    for (size_t i = 0; i < values.size(); ++i) text += Line(i == 0 ? label : "", values[i]);
    return text;
}

const char* NeedName(Dependency::Need need) {
    switch (need) {
    case Dependency::Need::Import: return "import";
    case Dependency::Need::Forward: return "forward";
    case Dependency::Need::DelayLoad: return "delay_load";
    }
    return "import";
}

const char* GroupName(Dependency::Group group) {
    switch (group) {
    case Dependency::Group::Load: return "load";
    case Dependency::Group::Forward: return "forward";
    case Dependency::Group::DelayLoad: return "delay_load";
    }
    return "load";
}

const char* OutcomeName(ForwardCheck::Outcome outcome) {
    switch (outcome) {
    case ForwardCheck::Outcome::Exports: return "exports";
    case ForwardCheck::Outcome::DllNotFound: return "dll_not_found";
    case ForwardCheck::Outcome::Lacks: return "lacks";
    case ForwardCheck::Outcome::Malformed: return "malformed";
    case ForwardCheck::Outcome::Unchecked: return "unchecked";
    }
    return "unchecked";
}

nlohmann::ordered_json DependencyJson(const LibraryFacts& facts, int index) {
    const Dependency& dll = facts.dependencies.dlls[static_cast<size_t>(index)];
    const bool file = dll.location.kind == DllLocation::Kind::File;
    return {
        {"name", ShownName(dll.name)},
        {"chain", ChainNames(facts, index)},
        {"need", NeedName(dll.need)},
        {"group", GroupName(dll.group)},
        {"found", !Missing(dll.location)},
        {"path", file ? nlohmann::ordered_json(dll.location.path) : nlohmann::ordered_json()},
        {"folder", dll.location.kind == DllLocation::Kind::Folder ? nlohmann::ordered_json(dll.location.path)
                                                                  : nlohmann::ordered_json()},
        {"api_set", dll.location.kind == DllLocation::Kind::ApiSet},
        {"known_dll", dll.location.knownDll},
        {"system", dll.location.system},
        {"unread", OrNull(dll.unread)},
    };
}

nlohmann::ordered_json ForwardJson(const LibraryFacts& facts, int operation) {
    if (!facts.forwards[operation]) return nlohmann::ordered_json();
    const ForwardCheck& check = *facts.forwards[operation];
    nlohmann::ordered_json hops = nlohmann::ordered_json::array();
    for (const std::string& hop : check.hops) hops.push_back(ShownName(hop));
    const Dependency* dll =
        check.dll == kLibrary ? nullptr : &facts.dependencies.dlls[static_cast<size_t>(check.dll)];
    return {
        {"hops", hops},
        {"outcome", OutcomeName(check.outcome)},
        {"dll", dll ? nlohmann::ordered_json(ShownName(dll->name)) : nlohmann::ordered_json()},
        {"path", dll && dll->location.kind == DllLocation::Kind::File ? nlohmann::ordered_json(dll->location.path)
                                                                      : nlohmann::ordered_json()},
    };
}

}  // namespace

std::string CheckReportText(const LibraryFacts& facts) {
    std::string text = Line("path", facts.path ? *facts.path : "not found");
    const pe::Image& image = facts.image.image;
    if (FileRead(facts)) {
        if (facts.identity.size) text += Line("size", std::to_string(*facts.identity.size) + " bytes");
        if (facts.identity.sha256) text += Line("sha256", *facts.identity.sha256);
    }
    if (FileRead(facts) && image.headerRead) {
        text += Line("time stamp",
                     std::to_string(image.timeDateStamp) + " (" + UtcTimeText(image.timeDateStamp) + ")");
        text += Line("machine", MachineText(image.machine));
        text += VersionLines(facts.identity.version);
    }
    if (TablesRead(facts)) {
        for (int i = 0; i < kOperationCount; ++i) {
            const BoundOperation& operation = kBoundOperations[i];
            text += Line(operation.name, ExportText(facts, i, FindOperationExport(image.exports, operation.name),
                                                    operation.argumentBytes, Resolved(facts, i)));
        }
        std::vector<std::string> imports;
        std::vector<std::string> notFound;
        for (const std::string& name : image.imports) {
            imports.push_back(ShownName(name));
            const std::optional<int> node = ImportNode(facts, name);
            if (!node) {
                if (!SameName(name, LibraryName(facts))) notFound.push_back(imports.back() + " (not looked for)");
            } else if (Missing(facts.dependencies.dlls[static_cast<size_t>(*node)].location)) {
                notFound.push_back(imports.back());
            }
        }
        for (int dll : MissingAtLoad(facts)) {
            const Dependency& missing = facts.dependencies.dlls[static_cast<size_t>(dll)];
            if (missing.neededBy != kLibrary)
                notFound.push_back(ShownName(missing.name) + " (needed by " +
                                   ShownName(facts.dependencies.dlls[static_cast<size_t>(missing.neededBy)].name) +
                                   ")");
        }
        auto list = [](const std::vector<std::string>& names) {
            std::string joined;
            for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
            return joined.empty() ? std::string("none") : joined;
        };
        text += Line("imports", list(imports));
        text += Line("imports not found", list(notFound));
        std::vector<std::string> loaded;
        std::vector<std::string> delayLoaded;
        for (int dll : TreeOrder(facts))
            (facts.dependencies.dlls[static_cast<size_t>(dll)].group == Dependency::Group::DelayLoad ? delayLoaded
                                                                                                     : loaded)
                .push_back(ChainText(facts, dll));
        text += Lines("dependencies", loaded);
        text += Lines("delay-loaded", delayLoaded);
    }
    if (FileRead(facts)) text += Line("load", LoadText(facts.load));
    if (TablesRead(facts)) text += Line("calling convention", kCallingConvention);
    for (const std::string& warning : Warnings(facts)) text += Line("warning", warning);
    const std::optional<LibraryError> error = JudgeLibrary(facts);
    text += Line("usable", error ? "no: " + error->message : "yes");
    return text;
}

nlohmann::ordered_json CheckReportJson(const LibraryFacts& facts) {
    const pe::Image& image = facts.image.image;
    const bool machineKnown = FileRead(facts) && image.headerRead;
    const char* machineName = machineKnown ? pe::MachineName(image.machine) : nullptr;

    nlohmann::ordered_json operations = nlohmann::ordered_json::array();
    nlohmann::ordered_json imports = nlohmann::ordered_json::array();
    if (TablesRead(facts)) {
        for (int i = 0; i < kOperationCount; ++i) {
            const BoundOperation& operation = kBoundOperations[i];
            const OperationExport found = FindOperationExport(image.exports, operation.name);
            const std::optional<bool> resolved = Resolved(facts, i);
            operations.push_back({
                {"name", operation.name},
                {"export", KindName(found.kind)},
                {"exported_as", found.kind == OperationExport::Kind::Decorated
                                    ? nlohmann::ordered_json(ShownName(found.exportedAs))
                                    : nlohmann::ordered_json()},
                {"argument_bytes", found.argumentBytes ? nlohmann::ordered_json(*found.argumentBytes)
                                                       : nlohmann::ordered_json()},
                {"binding_argument_bytes", operation.argumentBytes},
                {"forwarded_to", found.kind == OperationExport::Kind::Forwarded
                                     ? nlohmann::ordered_json(ShownName(found.forwardedTo))
                                     : nlohmann::ordered_json()},
                {"resolved", resolved ? nlohmann::ordered_json(*resolved) : nlohmann::ordered_json()},
                {"forward", ForwardJson(facts, i)},
            });
        }
        for (const std::string& name : image.imports) {
            const std::optional<int> node = ImportNode(facts, name);
            const Dependency* dll = node ? &facts.dependencies.dlls[static_cast<size_t>(*node)] : nullptr;
            const bool itself = !dll && SameName(name, LibraryName(facts));
            imports.push_back({{"name", ShownName(name)},
                               {"found", itself || (dll && !Missing(dll->location))},
                               {"path", itself ? OrNull(facts.path)
                                        : dll && dll->location.kind == DllLocation::Kind::File
                                            ? nlohmann::ordered_json(dll->location.path)
                                            : nlohmann::ordered_json()}});
        }
    }
    nlohmann::ordered_json missingFurtherDown = nlohmann::ordered_json::array();
    nlohmann::ordered_json tree = nlohmann::ordered_json::array();
    nlohmann::ordered_json warnings = nlohmann::ordered_json::array();
    if (TablesRead(facts)) {
        for (int dll : MissingAtLoad(facts))
            if (facts.dependencies.dlls[static_cast<size_t>(dll)].neededBy != kLibrary)
                missingFurtherDown.push_back(ShownName(facts.dependencies.dlls[static_cast<size_t>(dll)].name));
        for (int dll : TreeOrder(facts)) tree.push_back(DependencyJson(facts, dll));
    }
    for (const std::string& warning : Warnings(facts)) warnings.push_back(warning);

    const std::optional<LibraryError> error = JudgeLibrary(facts);
    nlohmann::ordered_json report = {
        {"usable", !error},
        {"path", OrNull(facts.path)},
        {"machine", machineKnown ? nlohmann::ordered_json(image.machine) : nlohmann::ordered_json()},
        {"machine_name", machineName ? nlohmann::ordered_json(machineName) : nlohmann::ordered_json()},
        {"library", LibraryIdentityJson(facts)},
        {"operations", operations},
        {"imports", imports},
        {"missing_further_down", missingFurtherDown},
        {"dependency_tree", tree},
        {"dependency_walk_stopped", OrNull(facts.dependencies.stopped)},
        {"load",
         {{"tried", facts.load.tried},
          {"loaded", facts.load.loaded},
          {"error", facts.load.tried && !facts.load.loaded ? nlohmann::ordered_json(facts.load.error)
                                                           : nlohmann::ordered_json()},
          {"message", facts.load.tried && !facts.load.loaded ? nlohmann::ordered_json(facts.load.text)
                                                             : nlohmann::ordered_json()}}},
        {"calling_convention", kCallingConvention},
        {"warnings", warnings},
    };
    if (error) report["library_error"] = LibraryErrorJson(*error);
    return report;
}

CheckResult CheckReport(const LibraryFacts& facts, ReportFormat format) {
    CheckResult result;
    result.report = format == ReportFormat::Json
                        ? CheckReportJson(facts).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n"
                        : CheckReportText(facts);
    result.usable = !JudgeLibrary(facts);
    return result;
}

}  // namespace check
