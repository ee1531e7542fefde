#include "cli/options.h"

#include <cstring>

#include "cli/utf8_text.h"

namespace cli {

namespace {

using Action = Options::Action;

// How an option takes a value.
enum class Value {
    None,      // a flag: --json
    Required,  // --timeout 5, --timeout=5
    Optional,  // --check-library [PATH]: the next argument unless it is an option
};

// What an option does with its value (none for a flag, or one left out): a
// usage error's message when the value will not do, or "".
using Take = std::string (*)(const std::optional<std::string>& value, Options& options);

struct OptionRule {
    const char* name;
    Value value;
    const char* valueIs;  // what its value is, for messages
    Take take;
};

std::string Quoted(const std::string& value) { return "'" + Escaped(value) + "'"; }

std::string TakeJson(const std::optional<std::string>&, Options& options) {
    options.json = true;
    return "";
}

std::string TakeSeparator(const std::optional<std::string>& value, Options& options) {
    if (!IsSeparator(*value))
        return "--decimal-separator needs one printable ASCII character other than a digit, "
               "'+', '-', 'E' and 'e', not " +
               Quoted(*value);
    options.separatorGiven = true;
    options.decimalSeparator = (*value)[0];
    return "";
}

std::string TakeTimeout(const std::optional<std::string>& value, Options& options) {
    options.timeout = ParseTimeout(*value);
    if (!options.timeout)
        return "--timeout needs a positive number of seconds, at most " +
               std::to_string(kMaxTimeoutSeconds) + " with at most three decimals (5, 0.5), not " +
               Quoted(*value);
    return "";
}

std::string TakeLibraryPath(const std::optional<std::string>& value, Options& options) {
    if (value && value->empty()) return "--check-library needs a path, not an empty argument";
    options.action = Action::CheckLibrary;
    options.libraryPath = value;
    return "";
}

std::string TakeHelp(const std::optional<std::string>&, Options& options) {
    options.action = Action::Help;
    return "";
}

std::string TakeVersion(const std::optional<std::string>&, Options& options) {
    options.action = Action::Version;
    return "";
}

// The options, in the order --help lists them.
const OptionRule kRules[] = {
    {"--json", Value::None, nullptr, TakeJson},
    {"--decimal-separator", Value::Required, "a character", TakeSeparator},
    {"--timeout", Value::Required, "a number of seconds", TakeTimeout},
    {"--check-library", Value::Optional, "a path", TakeLibraryPath},
    {"--help", Value::None, nullptr, TakeHelp},
    {"--version", Value::None, nullptr, TakeVersion},
};

const size_t kRuleCount = sizeof kRules / sizeof kRules[0];

Options UsageError(std::string message) {
    Options options;
    options.action = Action::UsageError;
    options.error = std::move(message);
    return options;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsOption(const std::string& argument) { return argument.compare(0, 2, "--") == 0; }

}  // namespace

bool IsSeparator(const std::string& text) {
    return text.size() == 1 && text[0] >= 0x20 && text[0] <= 0x7E && !IsDigit(text[0]) &&
           std::strchr("+-Ee", text[0]) == nullptr;
}

std::optional<CallTimeout> ParseTimeout(const std::string& text) {
    const size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    if (whole.empty() && fraction.empty()) return std::nullopt;
    if (point != std::string::npos && (fraction.empty() || fraction.size() > 3)) return std::nullopt;
    for (const std::string* part : {&whole, &fraction}) {
        for (char c : *part)
            if (!IsDigit(c)) return std::nullopt;
    }
    // Leading zeros apart, more than the maximum's digits is too large.
    const size_t first = whole.find_first_not_of('0');
    const std::string significant = first == std::string::npos ? "" : whole.substr(first);
    if (significant.size() > std::to_string(kMaxTimeoutSeconds).size()) return std::nullopt;

    uint64_t milliseconds = 0;
    for (char c : significant) milliseconds = milliseconds * 10 + static_cast<uint64_t>(c - '0');
    milliseconds *= 1000;
    const std::string thousandths = (fraction + "000").substr(0, 3);
    milliseconds += static_cast<uint64_t>(std::stoul(thousandths));
    if (milliseconds == 0 || milliseconds > uint64_t{kMaxTimeoutSeconds} * 1000) return std::nullopt;

    CallTimeout timeout;
    timeout.milliseconds = static_cast<uint32_t>(milliseconds);
    timeout.seconds = std::to_string(milliseconds / 1000);
    std::string decimals = thousandths;
    while (!decimals.empty() && decimals.back() == '0') decimals.pop_back();
    if (!decimals.empty()) timeout.seconds += "." + decimals;
    return timeout;
}

Options ParseArguments(const std::vector<std::string>& arguments) {
    Options options;
    bool given[kRuleCount] = {};
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const size_t equals = IsOption(argument) ? argument.find('=') : std::string::npos;
        const std::string name = argument.substr(0, equals);

        size_t rule = 0;
        while (rule < kRuleCount && name != kRules[rule].name) ++rule;
        if (rule == kRuleCount) return UsageError("unknown argument " + Quoted(argument));
        const OptionRule& option = kRules[rule];
        if (given[rule]) return UsageError(name + " is given more than once");
        given[rule] = true;

        std::optional<std::string> value;
        if (equals != std::string::npos) {
            if (option.value == Value::None) return UsageError(name + " takes no value");
            value = argument.substr(equals + 1);
        } else if (option.value == Value::Required) {
            if (i + 1 == arguments.size()) return UsageError(name + " needs " + option.valueIs);
            value = arguments[++i];
        } else if (option.value == Value::Optional && i + 1 < arguments.size() && !IsOption(arguments[i + 1])) {
            value = arguments[++i];
        }
        const std::string error = option.take(value, options);
        if (!error.empty()) return UsageError(error);
        if (options.action == Action::Help || options.action == Action::Version) return options;
    }
    return options;
}

}  // namespace cli
