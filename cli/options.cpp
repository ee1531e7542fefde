#include "cli/options.h"

#include <cstring>

#include "cli/utf8_text.h"

namespace cli {

namespace {

using Action = Options::Action;

// What an option does with its value ("" for a flag): a usage error's
// message when the value will not do, or "".
using Take = std::string (*)(const std::string& value, Options& options);

struct OptionRule {
    const char* name;
    const char* value;  // what its value is, for messages; null for a flag
    Take take;
};

std::string Quoted(const std::string& value) { return "'" + Escaped(value) + "'"; }

std::string TakeSeparator(const std::string& value, Options& options) {
    if (!IsSeparator(value))
        return "--decimal-separator needs one printable ASCII character other than a digit, "
               "'+', '-', 'E' and 'e', not " +
               Quoted(value);
    options.separatorGiven = true;
    options.decimalSeparator = value[0];
    return "";
}

std::string TakeTimeout(const std::string& value, Options& options) {
    options.timeout = ParseTimeout(value);
    if (!options.timeout)
        return "--timeout needs a positive number of seconds, at most " +
               std::to_string(kMaxTimeoutSeconds) + " with at most three decimals (5, 0.5), not " +
               Quoted(value);
    return "";
}

// The options, in the order --help lists them.
const OptionRule kRules[] = {
    {"--json", nullptr, [](const std::string&, Options& options) {
         options.json = true;
         return std::string();
     }},
    {"--decimal-separator", "a character", TakeSeparator},
    {"--timeout", "a number of seconds", TakeTimeout},
    {"--help", nullptr, [](const std::string&, Options& options) {
         options.action = Action::Help;
         return std::string();
     }},
    {"--version", nullptr, [](const std::string&, Options& options) {
         options.action = Action::Version;
         return std::string();
     }},
};

const size_t kRuleCount = sizeof kRules / sizeof kRules[0];

Options UsageError(std::string message) {
    Options options;
    options.action = Action::UsageError;
    options.error = std::move(message);
    return options;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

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
        const size_t equals = argument.compare(0, 2, "--") == 0 ? argument.find('=') : std::string::npos;
        const std::string name = argument.substr(0, equals);

        size_t rule = 0;
        while (rule < kRuleCount && name != kRules[rule].name) ++rule;
        if (rule == kRuleCount) return UsageError("unknown argument " + Quoted(argument));
        const OptionRule& option = kRules[rule];
        if (given[rule]) return UsageError(name + " is given more than once");
        given[rule] = true;

        std::string value;
        if (equals != std::string::npos) {
            if (!option.value) return UsageError(name + " takes no value");
            value = argument.substr(equals + 1);
        } else if (option.value) {
            if (i + 1 == arguments.size()) return UsageError(name + " needs " + option.value);
            value = arguments[++i];
        }
        const std::string error = option.take(value, options);
        if (!error.empty()) return UsageError(error);
        if (options.action != Action::Probe) return options;
    }
    return options;
}

}  // namespace cli
