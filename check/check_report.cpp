#include "check/check_report.h"

#include <algorithm>
#include <cstdio>

#include "check/library_check.h"
#include "check/library_operations.h"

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
    char code[16];
    std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(machine));
    const char* name = pe::MachineName(machine);
    return name ? std::string(name) + " (" + code + ")" : std::string(code);
}

// The export table was read: operations and imports are known.
bool TablesRead(const LibraryFacts& facts) {
    return facts.path && !facts.readError && facts.image.problem == pe::Problem::None;
}

std::string ExportText(const OperationExport& found, uint32_t bindingBytes, std::optional<bool> resolved) {
    const bool unresolved = resolved && !*resolved;
    switch (found.kind) {
    case OperationExport::Kind::Plain:
        return unresolved ? "exported, but it does not resolve" : "exported";
    case OperationExport::Kind::Forwarded:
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
    return "failed: " + (load.text.empty() ? std::string() : load.text + " ") + "(error " +
           std::to_string(load.error) + ")";
}

nlohmann::ordered_json OrNull(const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json();
}

}  // namespace

std::string CheckReportText(const LibraryFacts& facts) {
    std::string text = Line("path", facts.path ? *facts.path : "not found");
    const pe::Image& image = facts.image.image;
    if (facts.path && image.headerRead) text += Line("machine", MachineText(image.machine));
    if (TablesRead(facts)) {
        for (int i = 0; i < kOperationCount; ++i) {
            const BoundOperation& operation = kBoundOperations[i];
            text += Line(operation.name, ExportText(FindOperationExport(image.exports, operation.name),
                                                    operation.argumentBytes, Resolved(facts, i)));
        }
        std::vector<std::string> imports;
        std::vector<std::string> notFound;
        for (const DependencyFound& dependency : facts.imports) {
            imports.push_back(ShownName(dependency.name));
            if (!dependency.path) notFound.push_back(imports.back());
        }
        for (const std::string& name : facts.missingFurtherDown) notFound.push_back(ShownName(name) + " (further down)");
        auto list = [](const std::vector<std::string>& names) {
            std::string joined;
            for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
            return joined.empty() ? std::string("none") : joined;
        };
        text += Line("imports", list(imports));
        text += Line("imports not found", list(notFound));
    }
    if (facts.path && !facts.readError) text += Line("load", LoadText(facts.load));
    if (TablesRead(facts)) text += Line("calling convention", kCallingConvention);
    const std::optional<LibraryError> error = JudgeLibrary(facts);
    text += Line("usable", error ? "no: " + error->message : "yes");
    return text;
}

nlohmann::ordered_json CheckReportJson(const LibraryFacts& facts) {
    const pe::Image& image = facts.image.image;
    const bool machineKnown = facts.path && image.headerRead;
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
            });
        }
        for (const DependencyFound& dependency : facts.imports)
            imports.push_back({{"name", ShownName(dependency.name)},
                               {"found", dependency.path.has_value()},
                               {"path", dependency.path && !dependency.path->empty() ? OrNull(dependency.path)
                                                                                     : nlohmann::ordered_json()}});
    }
    nlohmann::ordered_json missingFurtherDown = nlohmann::ordered_json::array();
    for (const std::string& name : facts.missingFurtherDown) missingFurtherDown.push_back(ShownName(name));

    const std::optional<LibraryError> error = JudgeLibrary(facts);
    nlohmann::ordered_json report = {
        {"usable", !error},
        {"path", OrNull(facts.path)},
        {"machine", machineKnown ? nlohmann::ordered_json(image.machine) : nlohmann::ordered_json()},
        {"machine_name", machineName ? nlohmann::ordered_json(machineName) : nlohmann::ordered_json()},
        {"operations", operations},
        {"imports", imports},
        {"missing_further_down", missingFurtherDown},
        {"load",
         {{"tried", facts.load.tried},
          {"loaded", facts.load.loaded},
          {"error", facts.load.tried && !facts.load.loaded ? nlohmann::ordered_json(facts.load.error)
                                                           : nlohmann::ordered_json()},
          {"message", facts.load.tried && !facts.load.loaded ? nlohmann::ordered_json(facts.load.text)
                                                             : nlohmann::ordered_json()}}},
        {"calling_convention", kCallingConvention},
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
