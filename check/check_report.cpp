/*
 * Renders the facts about a library and the verdict on it as aligned text lines or as a JSON
 * object. Small local helpers turn single values into text, JSON values or fixed words, and the
 * two report builders put these together. The builders do not judge the library: rows, warnings
 * and the error come from the verdict, while path, identity, header values and load outcome come
 * from the facts. The verdict's read flags tell how far the facts can be used, so header values
 * are shown only behind them. CheckReport decides once and renders from that one verdict.
 */
#include "check/check_report.h"

#include <algorithm>

#include "check/library_identity.h"
#include "text/hex.h"

namespace check {

namespace {

const char kCallingConvention[] = "not checked: it shows only when an operation is called";
const size_t kLabelWidth = 21;

// Pads the label to 21 columns, or to its own length plus one when that is more, so a long
// operation name still has a space before its value: "load" gets 17 spaces, a 25-character label
// gets one.
std::string Line(const std::string& label, const std::string& value) {
    std::string line = label;
    line.resize(std::max(kLabelWidth, label.size() + 1), ' ');
    return line + value + "\n";
}

std::string MachineText(uint16_t machine) {
    const std::string code = "0x" + text::Hex(machine, 4);
    const char* name = pe::MachineName(machine);
    // A machine without a known name is shown by its code alone, without brackets.
    return name ? std::string(name) + " (" + code + ")" : std::string(code);
}

// A text from the file on one line: control characters as \xNN.
std::string OneLine(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative, pass the < 0x20 test
        // and be escaped. As unsigned it goes through unchanged, while a tab becomes \x09.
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
    // Each string can be absent by itself, so a version resource that is there still gives all
    // four lines, some of them "none".
    const auto value = [](const std::optional<std::string>& text) { return text ? OneLine(*text) : "none"; };
    return Line("file version", value(version->fileVersion)) +
           Line("product version", value(version->productVersion)) +
           Line("product name", value(version->productName)) + Line("company", value(version->companyName));
}

std::string ExportText(const OperationRow& row) {
    const OperationExport& found = row.exported;
    // An empty resolved says nothing either way; only an explicit false counts as unresolved.
    const bool unresolved = row.resolved && !*row.resolved;
    switch (found.kind) {
    case OperationExport::Kind::Plain:
        return unresolved ? "exported, but it does not resolve" : "exported";
    case OperationExport::Kind::Forwarded:
        // A problem the verdict found with the forward replaces the whole text, target and resolve
        // result included.
        if (row.forwardProblem) return row.forwardProblem->text;
        return "forwarded to " + found.forwardedTo + (unresolved ? ", which does not resolve" : "");
    case OperationExport::Kind::Decorated: {
        // With 8 bytes in the name and 8 in the binding the text ends "8 bytes of arguments, as
        // the binding passes"; with 12 in the binding it ends "8 bytes of arguments; the binding
        // passes 12".
        const std::string only = "only as " + found.exportedAs + ": ";
        if (!found.argumentBytes) return only + "no argument size in the name";
        const std::string bytes = std::to_string(*found.argumentBytes) + " bytes of arguments";
        if (*found.argumentBytes == row.bindingBytes) return only + bytes + ", as the binding passes";
        return only + bytes + "; the binding passes " + std::to_string(row.bindingBytes);
    }
    case OperationExport::Kind::Missing:
        return "missing";
    }
    // Reached only by a value outside the enum, so that every path returns a text.
    return "missing";
}

// These words go into the JSON as they stand, so changing one changes the output format. The same
// holds for the other name functions below.
const char* KindName(OperationExport::Kind kind) {
    switch (kind) {
    case OperationExport::Kind::Plain: return "plain";
    case OperationExport::Kind::Forwarded: return "forwarded";
    case OperationExport::Kind::Decorated: return "decorated";
    case OperationExport::Kind::Missing: return "missing";
    }
    return "missing";
}

std::string LoadText(const LoadOutcome& load) {
    // The order matters: loaded is also false when no load was tried, and that must not read as a
    // failure.
    if (!load.tried) return "not tried";
    if (load.loaded) return "ok";
    // For a load that timed out or ended its process the text alone tells the reason, and no error
    // code is shown.
    if (load.timedOut || load.endedProcess) return "failed: " + load.text;
    // With error 126 and no text this gives "failed: (error 126)"; a text goes before the bracket
    // with one space.
    return "failed: " + (load.text.empty() ? std::string() : load.text + " ") + "(error " +
           std::to_string(load.error) + ")";
}

// A default-constructed JSON value is null, so an absent text keeps its key in the object instead
// of dropping it.
nlohmann::ordered_json OrNull(const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json();
}

// A label with one value per line, the values after the first aligned
// under it; "none" without any.
std::string Lines(const std::string& label, const std::vector<std::string>& values) {
    if (values.empty()) return Line(label, "none");
    std::string text;
    // The empty label is padded to the full 21 columns, which puts later values under the first.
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

// At most one of "path" and "folder" is set: a file fills the first, a folder in the DLL's place
// the second. For a DLL not found and for an API set both are null, and "api_set" tells these two
// apart.
nlohmann::ordered_json DependencyJson(const DependencyRow& dll) {
    const bool file = dll.location.kind == DllLocation::Kind::File;
    return {
        {"name", dll.name},
        {"chain", dll.chain},
        {"need", NeedName(dll.need)},
        {"group", GroupName(dll.group)},
        {"found", dll.found},
        {"path", file ? nlohmann::ordered_json(dll.location.path) : nlohmann::ordered_json()},
        {"folder", dll.location.kind == DllLocation::Kind::Folder ? nlohmann::ordered_json(dll.location.path)
                                                                  : nlohmann::ordered_json()},
        {"api_set", dll.location.kind == DllLocation::Kind::ApiSet},
        {"known_dll", dll.location.knownDll},
        {"system", dll.location.system},
        {"unread", OrNull(dll.unread)},
    };
}

nlohmann::ordered_json ForwardJson(const std::optional<ForwardRow>& forward) {
    if (!forward) return nlohmann::ordered_json();
    return {
        {"hops", forward->hops},
        {"outcome", OutcomeName(forward->outcome)},
        {"dll", OrNull(forward->dll)},
        {"path", OrNull(forward->path)},
    };
}

std::string Listed(const std::vector<std::string>& names) {
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
    return joined.empty() ? std::string("none") : joined;
}

}  // namespace

// Each read flag opens its own block of lines, so a library that fails early gives a shorter
// report. The path and usable lines are written in every case, usable last.
std::string CheckReportText(const LibraryFacts& facts, const LibraryVerdict& verdict) {
    std::string text = Line("path", facts.path ? *facts.path : "not found");
    const pe::Image& image = facts.image.image;
    if (verdict.fileRead) {
        // Size and hash are optional even for a file that was read; a missing one leaves out its
        // line.
        if (facts.identity.size) text += Line("size", std::to_string(*facts.identity.size) + " bytes");
        if (facts.identity.sha256) text += Line("sha256", *facts.identity.sha256);
    }
    if (verdict.headerRead) {
        text += Line("time stamp",
                     std::to_string(image.timeDateStamp) + " (" + UtcTimeText(image.timeDateStamp) + ")");
        text += Line("machine", MachineText(image.machine));
        text += VersionLines(facts.identity.version);
    }
    if (verdict.tablesRead) {
        for (const OperationRow& operation : verdict.operations) text += Line(operation.name, ExportText(operation));
        std::vector<std::string> imports;
        std::vector<std::string> notFound;
        for (const ImportRow& import : verdict.imports) {
            imports.push_back(import.name);
            if (import.state == ImportRow::State::NotFound) notFound.push_back(import.name);
            // Marked, so that an import nobody looked for is not taken for one that was looked for
            // in vain.
            if (import.state == ImportRow::State::NotLookedFor) notFound.push_back(import.name + " (not looked for)");
        }
        // DLLs missing deeper in the tree join the same list with the DLL that needs them, as in
        // "B.dll (needed by A.dll)", since the library's own imports do not name them.
        for (const MissingBelow& missing : verdict.missingFurtherDown)
            notFound.push_back(missing.name + " (needed by " + missing.neededBy + ")");
        text += Line("imports", Listed(imports));
        text += Line("imports not found", Listed(notFound));
        std::vector<std::string> loaded;
        std::vector<std::string> delayLoaded;
        // Only the delay-load group is split off. DLLs reached through a forwarded operation are
        // listed with those loaded along with the library.
        for (const DependencyRow& dll : verdict.tree)
            (dll.group == Dependency::Group::DelayLoad ? delayLoaded : loaded).push_back(dll.chainText);
        text += Lines("dependencies", loaded);
        text += Lines("delay-loaded", delayLoaded);
    }
    // Depends on the file having been read, not on its tables, so a load outcome is shown even
    // when the tables could not be used.
    if (verdict.fileRead) text += Line("load", LoadText(facts.load));
    if (verdict.tablesRead) text += Line("calling convention", kCallingConvention);
    for (const std::string& warning : verdict.warnings) text += Line("warning", warning);
    text += Line("usable", verdict.error ? "no: " + verdict.error->message : "yes");
    return text;
}

// Unlike the text, the JSON keeps its keys whatever was read, with null or an empty array where
// there is nothing to tell. The exception is "library_error", which is there only when the library
// is not usable.
nlohmann::ordered_json CheckReportJson(const LibraryFacts& facts, const LibraryVerdict& verdict) {
    const pe::Image& image = facts.image.image;
    // Without a header the image's machine field means nothing, so no name is looked up and both
    // machine keys become null.
    const char* machineName = verdict.headerRead ? pe::MachineName(image.machine) : nullptr;

    // Made an array explicitly: a default JSON value would be written as null, not [], when there
    // are no rows. The arrays below do the same.
    nlohmann::ordered_json operations = nlohmann::ordered_json::array();
    for (const OperationRow& operation : verdict.operations) {
        const OperationExport& found = operation.exported;
        operations.push_back({
            {"name", operation.name},
            {"export", KindName(found.kind)},
            {"exported_as", found.kind == OperationExport::Kind::Decorated ? nlohmann::ordered_json(found.exportedAs)
                                                                           : nlohmann::ordered_json()},
            {"argument_bytes",
             found.argumentBytes ? nlohmann::ordered_json(*found.argumentBytes) : nlohmann::ordered_json()},
            {"binding_argument_bytes", operation.bindingBytes},
            {"forwarded_to", found.kind == OperationExport::Kind::Forwarded ? nlohmann::ordered_json(found.forwardedTo)
                                                                            : nlohmann::ordered_json()},
            {"resolved", operation.resolved ? nlohmann::ordered_json(*operation.resolved) : nlohmann::ordered_json()},
            {"forward", ForwardJson(operation.forward)},
        });
    }
    nlohmann::ordered_json imports = nlohmann::ordered_json::array();
    // The library importing itself counts as found. An import not looked for gives false, just
    // like one not found.
    for (const ImportRow& import : verdict.imports)
        imports.push_back({{"name", import.name},
                           {"found", import.state == ImportRow::State::Found || import.state == ImportRow::State::Itself},
                           {"path", OrNull(import.path)}});
    nlohmann::ordered_json missingFurtherDown = nlohmann::ordered_json::array();
    // Names only; the DLL that needs each one is given in the text report.
    for (const MissingBelow& missing : verdict.missingFurtherDown) missingFurtherDown.push_back(missing.name);
    nlohmann::ordered_json tree = nlohmann::ordered_json::array();
    for (const DependencyRow& dll : verdict.tree) tree.push_back(DependencyJson(dll));

    nlohmann::ordered_json report = {
        {"usable", !verdict.error},
        {"path", OrNull(facts.path)},
        {"machine", verdict.headerRead ? nlohmann::ordered_json(image.machine) : nlohmann::ordered_json()},
        {"machine_name", machineName ? nlohmann::ordered_json(machineName) : nlohmann::ordered_json()},
        {"library", LibraryIdentityJson(facts)},
        {"operations", operations},
        {"imports", imports},
        {"missing_further_down", missingFurtherDown},
        {"dependency_tree", tree},
        {"dependency_walk_stopped", OrNull(verdict.walkStopped)},
        {"load",
         {{"tried", facts.load.tried},
          {"loaded", facts.load.loaded},
          {"error", facts.load.tried && !facts.load.loaded ? nlohmann::ordered_json(facts.load.error)
                                                           : nlohmann::ordered_json()},
          {"message", facts.load.tried && !facts.load.loaded ? nlohmann::ordered_json(facts.load.text)
                                                             : nlohmann::ordered_json()}}},
        {"calling_convention", kCallingConvention},
        {"warnings", verdict.warnings},
    };
    // ordered_json keeps insertion order, so the error comes after all the other keys.
    if (verdict.error) report["library_error"] = LibraryErrorJson(*verdict.error);
    return report;
}

// Decides anew on each call; a caller that needs both formats should decide once and pass the
// verdict.
std::string CheckReportText(const LibraryFacts& facts) { return CheckReportText(facts, DecideLibrary(facts)); }

nlohmann::ordered_json CheckReportJson(const LibraryFacts& facts) { return CheckReportJson(facts, DecideLibrary(facts)); }

CheckResult CheckReport(const LibraryFacts& facts, ReportFormat format) {
    // One verdict serves both the report and the usable flag, so the two cannot disagree.
    const LibraryVerdict verdict = DecideLibrary(facts);
    CheckResult result;
    // Indented by two, with non-ASCII characters left as UTF-8. The replace handler puts U+FFFD
    // for invalid bytes, where the default one would throw and lose the report. dump adds no line
    // end, so one is appended; the text report already has its own.
    result.report = format == ReportFormat::Json
                        ? CheckReportJson(facts, verdict).dump(2, ' ', false,
                                                               nlohmann::ordered_json::error_handler_t::replace) +
                              "\n"
                        : CheckReportText(facts, verdict);
    result.usable = !verdict.error;
    return result;
}

}  // namespace check
