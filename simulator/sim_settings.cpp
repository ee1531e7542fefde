/*
 * Turns the text of the settings file into changes to a SimSettings, one line at a time, going on
 * after a line it has to refuse. ApplySettingsText cuts the lines, ApplyLine splits each at its
 * '=' and looks for the row of kKeyRules that matches the key, and that row's function parses the
 * value and stores it only when it is valid. A refusal travels back as text and ends up in the
 * list of ignored lines. SettingsKeyForms reads the same table, so a new row is both accepted and
 * listed.
 */
#include "simulator/sim_settings.h"

#include <cstring>
#include <utility>

#include "text/ascii.h"
#include "text/hex.h"

namespace sim {

namespace {

using text::SameNoCase;

// In the order of SimStep: the position FindName returns becomes the index into settings.steps. A
// missing name would leave a null pointer at the end.
constexpr const char* kStepNames[kSimSteps] = {
    "Version", "Init", "SetConfig", "GetConfig", "Send1", "ain0", "cnt0", "din", "dout",
    "Error",   "Done",
};

// In the order of SimRequestKind, for the same reason; the positions index answers, status and
// variations.
constexpr const char* kRequestNames[kSimRequestKinds] = {
    "identity0", "identity1", "identity2", "ain0", "cnt0", "din", "dout",
};

// Counting '\r' as blank lets Trim drop the end of a CRLF line. '\n' is not needed, as
// ApplySettingsText has cut the lines there.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Reads any hex digit first, then refuses one the base lacks: 'a' is 10 in base 16 but -1 in base
// 10.
int DigitValue(char c, unsigned base) {
    int value = -1;
    if (c >= '0' && c <= '9') value = c - '0';
    else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    return value >= 0 && static_cast<unsigned>(value) < base ? value : -1;
}

// A whole token, decimal or 0x hex, 0..4294967295.
bool ParseUint32(std::string_view text, uint32_t& value) {
    // A leading 0 does not mean octal: "010" is ten.
    unsigned base = 10;
    // More than two characters, so that a digit follows the prefix; "0x" alone stays decimal and
    // fails at the 'x'.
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
        // Tested after each digit, so the result is below 2^32 before each multiplication and 64
        // bits cannot overflow, however long the token. 4294967296 is refused at its last digit.
        if (result > 0xFFFFFFFFu) return false;
    }
    value = static_cast<uint32_t>(result);
    return true;
}

// Exactly four numbers separated by blanks.
bool ParseWords(std::string_view text, uint32_t (&words)[4]) {
    // Collected here first, so that `words` stays as it was when a later number is refused.
    uint32_t parsed[4];
    int count = 0;
    while (true) {
        text = Trim(text);
        if (text.empty()) break;
        size_t end = 0;
        while (end < text.size() && !IsBlank(text[end])) ++end;
        // The count is tested before the parse, since a fifth number would be written past the end
        // of `parsed`.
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
    // From "5 every 2" this takes "5" and leaves " every 2"; blank text gives an empty word, which
    // the callers read as nothing left.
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
        // Without "from" the first run is the period itself: "every 3" holds in 3, 6, 9, while
        // "every 3 from 1" holds in 1, 4, 7.
        first = period;
        const std::string_view from = NextWord(text);
        // A missing number after "from" is an empty word, which ParseRun refuses.
        if (!from.empty() && (!SameNoCase(from, "from") || !ParseRun(NextWord(text), first))) return false;
        if (!Trim(text).empty()) return false;
        runs = SimRuns{first, kSimLastRun, period};
        return true;
    }
    if (SameNoCase(keyword, "runs")) {
        const size_t dash = text.find('-');
        // Without a dash the length is npos and takes all that is left, so "runs 5" becomes 5 to
        // 5. Trim allows blanks around the dash, as in "runs 2 - 6".
        if (!ParseRun(Trim(text.substr(0, dash)), first)) return false;
        last = first;
        if (dash != std::string_view::npos && !ParseUint32(Trim(text.substr(dash + 1)), last)) return false;
        // Refuses "runs 3-0" too: ParseUint32 lets the 0 through, but `first` is at least 1.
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
    // Widened before the sign is applied, because -4294967295 does not fit in 32 bits.
    value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

// Reads text[0] to text[3], so the caller must have checked the length. The cast keeps bytes above
// 127 at 128..255 instead of extending their sign.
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
// the value ended in. Null when applied, otherwise what the value must be.
using Apply = const char* (*)(uint32_t named, std::string_view value, const SimRuns& runs, SimSettings& settings);

// These texts, like the others the Apply functions return, complete the sentence "<value> is not
// ..." in ApplyLine.
const char kNumber[] = "a number 0..4294967295";
const char kShortNumber[] = "a number 0..0xFFFF";

// One row of the key table. Where takesRuns is false, `apply` gets the whole value with its inner
// blanks, which the four data words and the texts need; where it is true, it gets the first word
// only.
struct KeyRule {
    const char* prefix;  // the key before its slot, or all of it
    Slot slot;
    const char* suffix;  // the key after its slot
    bool takesRuns;      // its value may end in <runs>
    Apply apply;
};

const char* ApplyVersion(uint32_t, std::string_view value, const SimRuns&, SimSettings& settings) {
    uint32_t number = 0;
    if (!ParseUint32(value, number)) return kNumber;
    settings.version = number;
    return nullptr;
}

const char* ApplyAux(uint32_t, std::string_view value, const SimRuns&, SimSettings& settings) {
    uint32_t number = 0;
    if (!ParseUint32(value, number)) return kNumber;
    // Kept apart from the number, so that "aux = 0" fixes AuxOut at 0 instead of leaving the
    // sequence number on.
    settings.auxFixed = true;
    settings.aux = number;
    return nullptr;
}

// Writes the same words as the keys identity0 and identity1, so the later line wins. The length is
// counted in bytes: "QSIM6283" puts Q, S, I, M in part 0 and 6, 2, 8, 3 in part 1.
const char* ApplyModuleType(uint32_t, std::string_view value, const SimRuns&, SimSettings& settings) {
    if (value.size() != 8) return "exactly 8 characters";
    SetCharacters(value.substr(0, 4), settings.answers[kSimIdentity0]);
    SetCharacters(value.substr(4, 4), settings.answers[kSimIdentity1]);
    return nullptr;
}

const char* ApplyModuleVersion(uint32_t, std::string_view value, const SimRuns&, SimSettings& settings) {
    if (value.size() != 4) return "exactly 4 characters";
    SetCharacters(value, settings.answers[kSimIdentity2]);
    return nullptr;
}

const char* ApplyWords(uint32_t request, std::string_view value, const SimRuns&, SimSettings& settings) {
    uint32_t words[4];
    if (!ParseWords(value, words)) return "four numbers 0..4294967295";
    for (int i = 0; i < 4; ++i) settings.answers[request][i] = words[i];
    return nullptr;
}

const char* ApplyStep(uint32_t request, std::string_view value, const SimRuns&, SimSettings& settings) {
    const bool ain0 = request == kSimAin0;
    // VaryAin0 multiplies the step by up to 2^24 and counts on this limit to stay below 2^48. The
    // others calculate modulo 2^32, where a step of -1 and one of 4294967295 do the same.
    const uint32_t limit = ain0 ? static_cast<uint32_t>(kSimAin0Limit) : 0xFFFFFFFFu;
    int64_t step = 0;
    if (!ParseSigned(value, limit, step))
        return ain0 ? "a whole number -8388607..8388607" : "a whole number -4294967295..4294967295";
    settings.variations[request].step = step;
    return nullptr;
}

const char* ApplyToggle(uint32_t request, std::string_view value, const SimRuns&, SimSettings& settings) {
    const bool ain0 = request == kSimAin0;
    uint32_t mask = 0;
    // AIN0's mask covers three bytes, since its Byte3 holds the decimals and does not vary.
    if (!ParseUint32(value, mask) || mask > (ain0 ? 0xFFFFFFu : 0xFFFFFFFFu))
        return ain0 ? "a mask 0..0xFFFFFF" : kNumber;
    settings.variations[request].toggle = mask;
    return nullptr;
}

const char* ApplyCycle(uint32_t request, std::string_view value, const SimRuns&, SimSettings& settings) {
    uint32_t runs = 0;
    if (!ParseUint32(value, runs)) return kNumber;
    // With a cycle of 3, runs 1 to 6 get the indexes 0, 1, 2, 0, 1, 2.
    settings.variations[request].cycle = runs;
    return nullptr;
}

const char* ApplyFail(uint32_t step, std::string_view value, const SimRuns& runs, SimSettings& settings) {
    uint32_t code = 0;
    if (!ParseUint32(value, code)) return kNumber;
    settings.steps[step].failCode = code;
    // Stored even when the line names no runs: `runs` is then the default, so a later "fail.Init =
    // 5" lifts an earlier limit. The other functions that take runs do likewise.
    settings.steps[step].failRuns = runs;
    return nullptr;
}

const char* ApplyStatus(uint32_t request, std::string_view value, const SimRuns& runs, SimSettings& settings) {
    uint32_t status = 0;
    if (!ParseUint32(value, status)) return kNumber;
    settings.status[request] = status;
    settings.statusRuns[request] = runs;
    return nullptr;
}

// Has no word for "no fault"; "raise.<step> = 0" clears one.
const char* ApplyFault(uint32_t step, std::string_view value, const SimRuns& runs, SimSettings& settings) {
    SimFault fault = SimFault::None;
    if (SameNoCase(value, "access"))
        fault = SimFault::AccessViolation;
    else if (SameNoCase(value, "divide"))
        fault = SimFault::DivideByZero;
    else
        return "access or divide";
    settings.steps[step].fault = fault;
    settings.steps[step].faultRuns = runs;
    return nullptr;
}

const char* ApplyRaise(uint32_t step, std::string_view value, const SimRuns& runs, SimSettings& settings) {
    uint32_t code = 0;
    if (!ParseUint32(value, code)) return kNumber;
    // Shares `fault` and `faultRuns` with ApplyFault, so the later of the two lines replaces the
    // earlier, and code 0 removes a fault set by either.
    settings.steps[step].fault = code != 0 ? SimFault::Raise : SimFault::None;
    settings.steps[step].raiseCode = code;
    settings.steps[step].faultRuns = runs;
    return nullptr;
}

const char* ApplyHang(uint32_t step, std::string_view value, const SimRuns& runs, SimSettings& settings) {
    uint32_t number = 0;
    if (!ParseUint32(value, number)) return kNumber;
    settings.steps[step].hangs = number != 0;
    settings.steps[step].hangRuns = runs;
    return nullptr;
}

const char* ApplyX87(uint32_t step, std::string_view value, const SimRuns& runs, SimSettings& settings) {
    uint32_t word = 0;
    if (!ParseUint32(value, word) || word > 0xFFFFu) return kShortNumber;
    // The flag makes 0 a control word like any other. No value of this key clears it again.
    settings.steps[step].setsX87 = true;
    settings.steps[step].x87ControlWord = static_cast<uint16_t>(word);
    settings.steps[step].x87Runs = runs;
    return nullptr;
}

const char* ApplyMxcsr(uint32_t step, std::string_view value, const SimRuns& runs, SimSettings& settings) {
    uint32_t mxcsr = 0;
    // The limit matches the 16 bits the file format allows, although the field has 32.
    if (!ParseUint32(value, mxcsr) || mxcsr > 0xFFFFu) return kShortNumber;
    settings.steps[step].setsMxcsr = true;
    settings.steps[step].mxcsr = mxcsr;
    settings.steps[step].mxcsrRuns = runs;
    return nullptr;
}

// Any text goes; a longer one is cut to its first kSimMaxTextLength bytes.
const char* ApplyText(uint32_t code, std::string_view value, const SimRuns&, SimSettings& settings) {
    // An empty value is stored as an empty text, which differs from having no entry for the code.
    settings.texts[code] = std::string(value.substr(0, kSimMaxTextLength));
    return nullptr;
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
        // Both tests are needed: "status.<request>" has the same slot but a prefix, and
        // "<value>.step" has no prefix but another slot.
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
    // The length comes first: it keeps prefix and suffix from overlapping and key.size() - suffix
    // from wrapping below zero.
    if (key.size() < prefix + suffix || !SameNoCase(key.substr(0, prefix), rule.prefix) ||
        !SameNoCase(key.substr(key.size() - suffix), rule.suffix))
        return false;
    // For "ain0.step" and the suffix ".step" this is "ain0", and `named` becomes 3, the value of
    // kSimAin0.
    const std::string_view name = key.substr(prefix, key.size() - prefix - suffix);
    int found = -1;
    switch (rule.slot) {
    case Slot::None: return name.empty();
    case Slot::Step: found = FindName(name, kStepNames, kSimSteps); break;
    case Slot::Request: found = FindName(name, kRequestNames, kSimRequestKinds); break;
    case Slot::Value:
        found = FindName(name, kRequestNames, kSimRequestKinds);
        // The identities come before kSimAin0 in the enum and do not vary, so "identity0.step"
        // ends as an unknown key.
        if (found < kSimAin0) found = -1;
        break;
    // Compared as a number, so "text.16" and "text.0x10" set the same entry.
    case Slot::Code: return ParseUint32(name, named);
    }
    if (found < 0) return false;
    named = static_cast<uint32_t>(found);
    return true;
}

// Splits "<value> [<runs>]": the value is one word; `rest` is what follows
// it. False when that is not a run condition.
bool SplitRuns(std::string_view text, std::string_view& value, std::string_view& rest, SimRuns& runs) {
    value = NextWord(text);
    rest = Trim(text);
    // Reset to every run first; that is the result when nothing follows the value.
    runs = SimRuns{};
    return rest.empty() || ParseRuns(rest, runs);
}

// The most bytes of a line an explanation quotes.
constexpr size_t kQuotedLength = 60;

// `text` in double quotes, in printable ASCII: other bytes, '"' and '\' as
// \xNN; cut after kQuotedLength bytes, "..." then.
std::string Quoted(std::string_view text) {
    std::string quoted = "\"";
    for (size_t i = 0; i < text.size() && i < kQuotedLength; ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        // The quote and the backslash are escaped too, so that neither can be mistaken for the
        // closing quote or the start of an escape.
        if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\')
            quoted += static_cast<char>(byte);
        else
            quoted += "\\x" + text::Hex(byte, 2);
    }
    quoted += '"';
    if (text.size() > kQuotedLength) quoted += "...";
    return quoted;
}

// What a value that did not parse may have meant to be a comment is told.
std::string CommentHint(std::string_view refused) {
    // In "version = 102 ; new" the value is "102 ; new", which is no number; the hint tells the
    // reason.
    return refused.find_first_of(";#") != std::string_view::npos ? "; a comment needs a line of its own" : "";
}

// Applies one line; "" when it was applied or is a comment or blank,
// otherwise why it was ignored.
std::string ApplyLine(std::string_view line, SimSettings& settings) {
    line = Trim(line);
    if (line.empty() || line.front() == ';' || line.front() == '#') return "";
    // The first '=' splits the line, so a text may contain more of them: "text.5 = a=b" sets
    // "a=b".
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) return "no '=' in " + Quoted(line);
    const std::string_view key = Trim(line.substr(0, equals));
    const std::string_view value = Trim(line.substr(equals + 1));
    if (key.empty()) return "no key before '='";

    for (const KeyRule& rule : kKeyRules) {
        uint32_t named = 0;
        if (!Matches(rule, key, named)) continue;
        std::string_view setting = value;
        std::string_view rest;
        SimRuns runs;
        // Checked before `apply` runs, so a bad run condition leaves the earlier setting of that
        // key untouched, value and runs alike.
        if (rule.takesRuns && !SplitRuns(value, setting, rest, runs))
            return std::string(key) + ": " + Quoted(rest) +
                   " after the value is not a run condition (every K, every K from R, runs A, runs A-B)" +
                   CommentHint(rest);
        // Null means applied; otherwise the returned text says what was expected, and nothing was
        // stored.
        if (const char* expected = rule.apply(named, setting, runs, settings))
            return std::string(key) + ": " + Quoted(setting) + " is not " + expected + CommentHint(setting);
        return "";
    }
    return "unknown key " + Quoted(key);
}

}  // namespace

// Lines build on what `settings` already holds, and a refused line undoes none of those before it.
std::vector<IgnoredLine> ApplySettingsText(std::string_view text, SimSettings& settings) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    // Left in place, the mark would become part of the first line, whose key would then be unknown
    // or whose comment sign would be missed.
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
        text.remove_prefix(kByteOrderMark.size());
    std::vector<IgnoredLine> ignored;
    // Comments and blank lines are counted as well, so the number is the one an editor shows.
    for (size_t number = 1; !text.empty(); ++number) {
        const size_t end = text.find('\n');
        std::string why = ApplyLine(text.substr(0, end), settings);
        if (!why.empty()) ignored.push_back({number, std::move(why)});
        // Has to leave before the next statement: npos + 1 wraps to 0, which would remove nothing
        // and repeat the last line forever.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return ignored;
}

// Each entry stays on one line, as Quoted has escaped the control bytes of refused text.
std::string IgnoredLinesText(const std::vector<IgnoredLine>& lines) {
    std::string text;
    for (const IgnoredLine& line : lines)
        text += "Quilm6283.dll: Quilm6283.ini line " + std::to_string(line.number) + " ignored: " + line.why + "\n";
    return text;
}

}  // namespace sim
