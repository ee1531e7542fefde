#include "simulator/sim_settings.h"

#include <cstring>

namespace sim {

namespace {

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

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

// Splits "prefix.rest" when the key starts with `prefix` and a dot.
bool SplitPrefix(std::string_view key, const char* prefix, std::string_view& rest) {
    const size_t length = std::strlen(prefix);
    if (key.size() <= length + 1 || key[length] != '.' || !SameNoCase(key.substr(0, length), prefix))
        return false;
    rest = key.substr(length + 1);
    return true;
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

void SetCharacters(std::string_view text, uint32_t (&words)[4]) {
    for (int i = 0; i < 4; ++i) words[i] = static_cast<unsigned char>(text[i]);
}

void ApplyLine(std::string_view line, SimSettings& settings) {
    line = Trim(line);
    if (line.empty() || line.front() == ';' || line.front() == '#') return;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) return;
    const std::string_view key = Trim(line.substr(0, equals));
    const std::string_view value = Trim(line.substr(equals + 1));

    uint32_t number = 0;
    std::string_view name;
    if (SameNoCase(key, "version")) {
        if (ParseUint32(value, number)) settings.version = number;
    } else if (SameNoCase(key, "aux")) {
        if (ParseUint32(value, number)) {
            settings.auxFixed = true;
            settings.aux = number;
        }
    } else if (SameNoCase(key, "module_type")) {
        if (value.size() == 8) {
            SetCharacters(value.substr(0, 4), settings.answers[kSimIdentity0]);
            SetCharacters(value.substr(4, 4), settings.answers[kSimIdentity1]);
        }
    } else if (SameNoCase(key, "module_version")) {
        if (value.size() == 4) SetCharacters(value, settings.answers[kSimIdentity2]);
    } else if (SplitPrefix(key, "fail", name)) {
        const int step = FindName(name, kStepNames, kSimSteps);
        if (step >= 0 && ParseUint32(value, number)) settings.steps[step].failCode = number;
    } else if (SplitPrefix(key, "fault", name)) {
        const int step = FindName(name, kStepNames, kSimSteps);
        if (step >= 0 && SameNoCase(value, "access"))
            settings.steps[step].fault = SimFault::AccessViolation;
        else if (step >= 0 && SameNoCase(value, "divide"))
            settings.steps[step].fault = SimFault::DivideByZero;
    } else if (SplitPrefix(key, "raise", name)) {
        const int step = FindName(name, kStepNames, kSimSteps);
        if (step >= 0 && ParseUint32(value, number)) {
            settings.steps[step].fault = number != 0 ? SimFault::Raise : SimFault::None;
            settings.steps[step].raiseCode = number;
        }
    } else if (SplitPrefix(key, "hang", name)) {
        const int step = FindName(name, kStepNames, kSimSteps);
        if (step >= 0 && ParseUint32(value, number)) settings.steps[step].hangs = number != 0;
    } else if (SplitPrefix(key, "x87", name)) {
        const int step = FindName(name, kStepNames, kSimSteps);
        if (step >= 0 && ParseUint32(value, number) && number <= 0xFFFFu) {
            settings.steps[step].setsX87 = true;
            settings.steps[step].x87ControlWord = static_cast<uint16_t>(number);
        }
    } else if (SplitPrefix(key, "mxcsr", name)) {
        const int step = FindName(name, kStepNames, kSimSteps);
        if (step >= 0 && ParseUint32(value, number) && number <= 0xFFFFu) {
            settings.steps[step].setsMxcsr = true;
            settings.steps[step].mxcsr = number;
        }
    } else if (SplitPrefix(key, "status", name)) {
        const int request = FindName(name, kRequestNames, kSimRequestKinds);
        if (request >= 0 && ParseUint32(value, number)) settings.status[request] = number;
    } else if (SplitPrefix(key, "text", name)) {
        if (ParseUint32(name, number))
            settings.texts[number] = std::string(value.substr(0, kSimMaxTextLength));
    } else {
        const int request = FindName(key, kRequestNames, kSimRequestKinds);
        uint32_t words[4];
        if (request >= 0 && ParseWords(value, words))
            for (int i = 0; i < 4; ++i) settings.answers[request][i] = words[i];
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
