#include "simulator/sim_settings.h"

#include <cstring>

#include "text/ascii.h"

namespace sim {

namespace {

using text::SameNoCase;

constexpr const char* kStepNames[kSimSteps] = {
    "Version", "Init", "SetConfig", "GetConfig", "Send1", "ain0", "cnt0", "din", "dout",
    "Error",   "Done",
};

constexpr const char* kRequestNames[kSimRequestKinds] = {
    "identity0", "identity1", "identity2", "ain0", "cnt0", "din", "dout",
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

int DigitValue(char c, unsigned base) {
    int value = -1;
    if (c >= '0' && c <= '9') value = c - '0';
    else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    return value >= 0 && static_cast<unsigned>(value) < base ? value : -1;
}

// A whole token, decimal or 0x hex, 0..4294967295.
bool ParseUint32(std::string_view text, uint32_t& value) {
    unsigned base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return false;
    uint64_t result = 0;
    for (char c : text) {
        const int digit = DigitValue(c, base);
        if (digit < 0) return false;
        result = result * base + static_cast<unsigned>(digit);
        if (result > 0xFFFFFFFFu) return false;
    }
    value = static_cast<uint32_t>(result);
    return true;
}

// Exactly four numbers separated by blanks.
bool ParseWords(std::string_view text, uint32_t (&words)[4]) {
    uint32_t parsed[4];
    int count = 0;
    while (true) {
        text = Trim(text);
        if (text.empty()) break;
        size_t end = 0;
        while (end < text.size() && !IsBlank(text[end])) ++end;
        if (count == 4 || !ParseUint32(text.substr(0, end), parsed[count])) return false;
        ++count;
        text.remove_prefix(end);
    }
    if (count != 4) return false;
    for (int i = 0; i < 4; ++i) words[i] = parsed[i];
    return true;
}

int FindName(std::string_view name, const char* const* names, int count) {
    for (int i = 0; i < count; ++i)
        if (SameNoCase(name, names[i])) return i;
    return -1;
}

// The first blank-separated word of `text`, taken off it.
std::string_view NextWord(std::string_view& text) {
    text = Trim(text);
    size_t end = 0;
    while (end < text.size() && !IsBlank(text[end])) ++end;
    const std::string_view word = text.substr(0, end);
    text.remove_prefix(end);
    return word;
}

// A run number: 1..4294967295.
bool ParseRun(std::string_view text, uint32_t& run) { return ParseUint32(text, run) && run != 0; }

// "every K", "every K from R", "runs A" or "runs A-B".
bool ParseRuns(std::string_view text, SimRuns& runs) {
    const std::string_view keyword = NextWord(text);
    uint32_t first = 0, last = 0, period = 1;
    if (SameNoCase(keyword, "every")) {
        if (!ParseRun(NextWord(text), period)) return false;
        first = period;
        const std::string_view from = NextWord(text);
        if (!from.empty() && (!SameNoCase(from, "from") || !ParseRun(NextWord(text), first))) return false;
        if (!Trim(text).empty()) return false;
        runs = SimRuns{first, kSimLastRun, period};
        return true;
    }
    if (SameNoCase(keyword, "runs")) {
        const size_t dash = text.find('-');
        if (!ParseRun(Trim(text.substr(0, dash)), first)) return false;
        last = first;
        if (dash != std::string_view::npos && !ParseUint32(Trim(text.substr(dash + 1)), last)) return false;
        if (last < first) return false;
        runs = SimRuns{first, last, 1};
        return true;
    }
    return false;
}

// A whole number with an optional '-', its magnitude at most `limit`.
bool ParseSigned(std::string_view text, uint32_t limit, int64_t& value) {
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    uint32_t magnitude = 0;
    if (!ParseUint32(text, magnitude) || magnitude > limit) return false;
    value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

void SetCharacters(std::string_view text, uint32_t (&words)[4]) {
    for (int i = 0; i < 4; ++i) words[i] = static_cast<unsigned char>(text[i]);
}

// ---- The keys -------------------------------------------------------------

// What a key names between its fixed parts.
enum class Slot {
    None,     // nothing: "version"
    Step,     // a step: "fail.<step>"
    Request,  // a request: "status.<request>", "<request>"
    Value,    // AIN0, CNT0, DIN or DOUT: "<value>.step"
    Code,     // a number: "text.<code>"
};

// Applies a value to the settings, or nothing when it does not parse; gets
// what the slot named (step, request, value's request or code) and the runs
// the value ended in.
using Apply = void (*)(uint32_t named, std::string_view value, const SimRuns& runs, SimSettings& settings);

struct KeyRule {
    const char* prefix;  // the key before its slot, or all of it
    Slot slot;
    const char* suffix;  // the key after its slot
    bool takesRuns;      // its value may end in <runs>
    Apply apply;
};

void ApplyVersion(uint32_t, std::string_view value, const SimRuns&, SimSettings& settings) {
    uint32_t number = 0;
    if (ParseUint32(value, number)) settings.version = number;
}

void ApplyAux(uint32_t, std::string_view value, const SimRuns&, SimSettings& settings) {
    uint32_t number = 0;
    if (!ParseUint32(value, number)) return;
    settings.auxFixed = true;
    settings.aux = number;
}

void ApplyModuleType(uint32_t, std::string_view value, const SimRuns&, SimSettings& settings) {
    if (value.size() != 8) return;
    SetCharacters(value.substr(0, 4), settings.answers[kSimIdentity0]);
    SetCharacters(value.substr(4, 4), settings.answers[kSimIdentity1]);
}

void ApplyModuleVersion(uint32_t, std::string_view value, const SimRuns&, SimSettings& settings) {
    if (value.size() == 4) SetCharacters(value, settings.answers[kSimIdentity2]);
}

void ApplyWords(uint32_t request, std::string_view value, const SimRuns&, SimSettings& settings) {
    uint32_t words[4];
    if (!ParseWords(value, words)) return;
    for (int i = 0; i < 4; ++i) settings.answers[request][i] = words[i];
}

void ApplyStep(uint32_t request, std::string_view value, const SimRuns&, SimSettings& settings) {
    const uint32_t limit = request == kSimAin0 ? static_cast<uint32_t>(kSimAin0Limit) : 0xFFFFFFFFu;
    int64_t step = 0;
    if (ParseSigned(value, limit, step)) settings.variations[request].step = step;
}

void ApplyToggle(uint32_t request, std::string_view value, const SimRuns&, SimSettings& settings) {
    const uint32_t limit = request == kSimAin0 ? 0xFFFFFFu : 0xFFFFFFFFu;
    uint32_t mask = 0;
    if (ParseUint32(value, mask) && mask <= limit) settings.variations[request].toggle = mask;
}

void ApplyCycle(uint32_t request, std::string_view value, const SimRuns&, SimSettings& settings) {
    uint32_t runs = 0;
    if (ParseUint32(value, runs)) settings.variations[request].cycle = runs;
}

void ApplyFail(uint32_t step, std::string_view value, const SimRuns& runs, SimSettings& settings) {
    uint32_t code = 0;
    if (!ParseUint32(value, code)) return;
    settings.steps[step].failCode = code;
    settings.steps[step].failRuns = runs;
}

void ApplyStatus(uint32_t request, std::string_view value, const SimRuns& runs, SimSettings& settings) {
    uint32_t status = 0;
    if (!ParseUint32(value, status)) return;
    settings.status[request] = status;
    settings.statusRuns[request] = runs;
}

void ApplyFault(uint32_t step, std::string_view value, const SimRuns& runs, SimSettings& settings) {
    SimFault fault = SimFault::None;
    if (SameNoCase(value, "access"))
        fault = SimFault::AccessViolation;
    else if (SameNoCase(value, "divide"))
        fault = SimFault::DivideByZero;
    else
        return;
    settings.steps[step].fault = fault;
    settings.steps[step].faultRuns = runs;
}

void ApplyRaise(uint32_t step, std::string_view value, const SimRuns& runs, SimSettings& settings) {
    uint32_t code = 0;
    if (!ParseUint32(value, code)) return;
    settings.steps[step].fault = code != 0 ? SimFault::Raise : SimFault::None;
    settings.steps[step].raiseCode = code;
    settings.steps[step].faultRuns = runs;
}

void ApplyHang(uint32_t step, std::string_view value, const SimRuns& runs, SimSettings& settings) {
    uint32_t number = 0;
    if (!ParseUint32(value, number)) return;
    settings.steps[step].hangs = number != 0;
    settings.steps[step].hangRuns = runs;
}

void ApplyX87(uint32_t step, std::string_view value, const SimRuns& runs, SimSettings& settings) {
    uint32_t word = 0;
    if (!ParseUint32(value, word) || word > 0xFFFFu) return;
    settings.steps[step].setsX87 = true;
    settings.steps[step].x87ControlWord = static_cast<uint16_t>(word);
    settings.steps[step].x87Runs = runs;
}

void ApplyMxcsr(uint32_t step, std::string_view value, const SimRuns& runs, SimSettings& settings) {
    uint32_t mxcsr = 0;
    if (!ParseUint32(value, mxcsr) || mxcsr > 0xFFFFu) return;
    settings.steps[step].setsMxcsr = true;
    settings.steps[step].mxcsr = mxcsr;
    settings.steps[step].mxcsrRuns = runs;
}

void ApplyText(uint32_t code, std::string_view value, const SimRuns&, SimSettings& settings) {
    settings.texts[code] = std::string(value.substr(0, kSimMaxTextLength));
}

// Every key of the file. A key matches at most one rule.
const KeyRule kKeyRules[] = {
    {"version", Slot::None, "", false, ApplyVersion},
    {"aux", Slot::None, "", false, ApplyAux},
    {"module_type", Slot::None, "", false, ApplyModuleType},
    {"module_version", Slot::None, "", false, ApplyModuleVersion},
    {"", Slot::Request, "", false, ApplyWords},
    {"", Slot::Value, ".step", false, ApplyStep},
    {"", Slot::Value, ".toggle", false, ApplyToggle},
    {"", Slot::Value, ".cycle", false, ApplyCycle},
    {"fail.", Slot::Step, "", true, ApplyFail},
    {"status.", Slot::Request, "", true, ApplyStatus},
    {"fault.", Slot::Step, "", true, ApplyFault},
    {"raise.", Slot::Step, "", true, ApplyRaise},
    {"hang.", Slot::Step, "", true, ApplyHang},
    {"x87.", Slot::Step, "", true, ApplyX87},
    {"mxcsr.", Slot::Step, "", true, ApplyMxcsr},
    {"text.", Slot::Code, "", false, ApplyText},
};

}  // namespace

std::vector<std::string> SettingsKeyForms() {
    std::vector<std::string> forms;
    for (const KeyRule& rule : kKeyRules) {
        if (rule.slot == Slot::Request && rule.prefix[0] == '\0') {
            // The data words of a reply: the request's name is the key.
            for (const char* request : kRequestNames) forms.push_back(request);
            continue;
        }
        const char* placeholder = "";
        switch (rule.slot) {
        case Slot::None: break;
        case Slot::Step: placeholder = "<step>"; break;
        case Slot::Request: placeholder = "<request>"; break;
        case Slot::Value: placeholder = "<value>"; break;
        case Slot::Code: placeholder = "<code>"; break;
        }
        forms.push_back(std::string(rule.prefix) + placeholder + rule.suffix);
    }
    return forms;
}

namespace {

// Whether `key` is the rule's, and what its slot names.
bool Matches(const KeyRule& rule, std::string_view key, uint32_t& named) {
    const size_t prefix = std::strlen(rule.prefix);
    const size_t suffix = std::strlen(rule.suffix);
    if (key.size() < prefix + suffix || !SameNoCase(key.substr(0, prefix), rule.prefix) ||
        !SameNoCase(key.substr(key.size() - suffix), rule.suffix))
        return false;
    const std::string_view name = key.substr(prefix, key.size() - prefix - suffix);
    int found = -1;
    switch (rule.slot) {
    case Slot::None: return name.empty();
    case Slot::Step: found = FindName(name, kStepNames, kSimSteps); break;
    case Slot::Request: found = FindName(name, kRequestNames, kSimRequestKinds); break;
    case Slot::Value:
        found = FindName(name, kRequestNames, kSimRequestKinds);
        if (found < kSimAin0) found = -1;
        break;
    case Slot::Code: return ParseUint32(name, named);
    }
    if (found < 0) return false;
    named = static_cast<uint32_t>(found);
    return true;
}

// Splits "<value> [<runs>]": the value is one word.
bool SplitRuns(std::string_view text, std::string_view& value, SimRuns& runs) {
    value = NextWord(text);
    runs = SimRuns{};
    return Trim(text).empty() || ParseRuns(text, runs);
}

void ApplyLine(std::string_view line, SimSettings& settings) {
    line = Trim(line);
    if (line.empty() || line.front() == ';' || line.front() == '#') return;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) return;
    const std::string_view key = Trim(line.substr(0, equals));
    const std::string_view value = Trim(line.substr(equals + 1));

    for (const KeyRule& rule : kKeyRules) {
        uint32_t named = 0;
        if (!Matches(rule, key, named)) continue;
        std::string_view setting = value;
        SimRuns runs;
        if (rule.takesRuns && !SplitRuns(value, setting, runs)) return;
        rule.apply(named, setting, runs, settings);
        return;
    }
}

}  // namespace

void ApplySettingsText(std::string_view text, SimSettings& settings) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
        text.remove_prefix(kByteOrderMark.size());
    while (!text.empty()) {
        const size_t end = text.find('\n');
        ApplyLine(text.substr(0, end), settings);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

}  // namespace sim
