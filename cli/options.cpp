/*
 * Turns the console program's arguments into one Options value, or into a usage error that carries
 * its message. ParseArguments walks the arguments once, finds each name in the kRules table,
 * settles whether it has a value and hands that to the rule's Take function, which validates and
 * stores it. The pairs in kOptionPairings are checked only after the last argument, so they hold
 * whatever order the options came in. A message from any step ends the parse with a fresh Options,
 * so half-read settings do not reach the caller.
 */
#include "cli/options.h"

#include <algorithm>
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

// `value` and `take` must agree. ParseArguments passes a value for each Required rule or stops
// with an error, so the functions of those rules dereference it unchecked; the function of an
// Optional rule has to cope with none. `valueIs` may be null for a flag, because only the message
// about a missing Required value prints it.
struct OptionRule {
    const char* name;
    Value value;
    const char* valueIs;  // what its value is, for messages
    Take take;
};

// Values and unknown arguments echoed in a usage error go through here.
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

std::string TakeTrace(const std::optional<std::string>& value, Options& options) {
    if (value->empty()) return "--trace needs a file, or '-' for stderr, not an empty argument";
    options.tracePath = *value;
    return "";
}

std::string TakeTraceFormat(const std::optional<std::string>& value, Options& options) {
    if (*value == "text")
        options.traceFormat = TraceFormat::Text;
    else if (*value == "jsonl")
        options.traceFormat = TraceFormat::JsonLines;
    else
        return "--trace-format needs 'text' or 'jsonl', not " + Quoted(*value);
    return "";
}

std::string TakeRepeat(const std::optional<std::string>& value, Options& options) {
    options.repeat = ParseCount(*value);
    if (!options.repeat)
        return "--repeat needs a whole number of runs (0: until stopped), not " + Quoted(*value);
    return "";
}

std::string TakeInterval(const std::optional<std::string>& value, Options& options) {
    // Parsed into a local first: the field is a plain number and has no state for a refused value.
    const std::optional<uint32_t> milliseconds = ParseInterval(*value);
    if (!milliseconds)
        return "--interval needs a number of seconds, 0 to " + std::to_string(kMaxIntervalSeconds) +
               " with at most three decimals (1, 0.25), not " + Quoted(*value);
    options.intervalMilliseconds = *milliseconds;
    return "";
}

std::string TakeLibraryPath(const std::optional<std::string>& value, Options& options) {
    if (value && value->empty()) return "--check-library needs a path, not an empty argument";
    options.action = Action::CheckLibrary;
    // TakeLibrary makes the same test, so two paths clash in either order. `--library A
    // --check-library` has only one path and checks A.
    if (value && options.libraryPath) return "--library and --check-library PATH both name a DLL";
    if (value) options.libraryPath = value;
    return "";
}

std::string TakeLibrary(const std::optional<std::string>& value, Options& options) {
    if (value->empty()) return "--library needs a path, not an empty argument";
    if (options.libraryPath) return "--library and --check-library PATH both name a DLL";
    options.libraryPath = *value;
    return "";
}

std::string TakeSettings(const std::optional<std::string>& value, Options& options) {
    const std::optional<std::vector<int32_t>> words = ParseWords(*value, 3);
    // ParseWords only caps the count, so the size is tested as well: "9600,100" parses to two
    // words and is refused. The copy below relies on exactly three.
    if (!words || words->size() != 3)
        return "--settings needs three 32-bit integers, decimal or 0x hex, separated by commas (9600,100,2), "
               "not " +
               Quoted(*value);
    std::copy(words->begin(), words->end(), options.settings);
    options.settingsGiven = true;
    return "";
}

std::string TakeInitParams(const std::optional<std::string>& value, Options& options) {
    const std::optional<std::vector<int32_t>> words = ParseWords(*value, 16);
    if (!words)
        return "--init-params needs 1 to 16 32-bit integers, decimal or 0x hex, separated by commas, not " +
               Quoted(*value);
    // Words not given stay zero: "1,2" sets the first two and leaves fourteen zeros. ParseWords'
    // cap of 16 keeps the copy within the array.
    std::fill(std::begin(options.initParams), std::end(options.initParams), 0);
    std::copy(words->begin(), words->end(), options.initParams);
    options.initParamsGiven = true;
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
    {"--trace", Value::Required, "a file, or '-' for stderr", TakeTrace},
    {"--trace-format", Value::Required, "'text' or 'jsonl'", TakeTraceFormat},
    {"--repeat", Value::Required, "a number of runs", TakeRepeat},
    {"--interval", Value::Required, "a number of seconds", TakeInterval},
    {"--library", Value::Required, "a path", TakeLibrary},
    {"--settings", Value::Required, "three numbers", TakeSettings},
    {"--init-params", Value::Required, "up to 16 numbers", TakeInitParams},
    {"--check-library", Value::Optional, "a path", TakeLibraryPath},
    {"--help", Value::None, nullptr, TakeHelp},
    {"--version", Value::None, nullptr, TakeVersion},
};

// Also the index that stands for "no such option" in the searches over kRules, and the size of the
// `given` array in ParseArguments.
const size_t kRuleCount = sizeof kRules / sizeof kRules[0];

}  // namespace

// Order matters, as the first row that applies supplies the message: `--interval 1
// --check-library` is told that --repeat is lacking, not that the two clash. Both names of a row
// must be spelled as in kRules, because ParseArguments uses RuleOf's result as an index without
// testing for a miss.
const OptionPairing kOptionPairings[] = {
    {"--interval", "--repeat", true},
    {"--trace-format", "--trace", true},
    {"--decimal-separator", "--check-library", false},
    {"--trace", "--check-library", false},
    {"--trace-format", "--check-library", false},
    {"--repeat", "--check-library", false},
    {"--interval", "--check-library", false},
    {"--settings", "--check-library", false},
    {"--init-params", "--check-library", false},
};
const size_t kOptionPairingCount = sizeof kOptionPairings / sizeof kOptionPairings[0];

namespace {

size_t RuleOf(const std::string& name);

// The short forms of --help, as a Windows user types them.
bool IsShortHelp(const std::string& argument) { return argument == "-h" || argument == "/?"; }

// Starts from default Options, so nothing read before the error survives. In wmain this means that
// a command line with --repeat and a later mistake does not count as repeating.
Options UsageError(std::string message) {
    Options options;
    options.action = Action::UsageError;
    options.error = std::move(message);
    return options;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

size_t RuleOf(const std::string& name) {
    size_t rule = 0;
    while (rule < kRuleCount && name != kRules[rule].name) ++rule;
    return rule;
}

// A lone "-" compares unequal, as does an empty argument, so neither is taken for an option.
bool IsOption(const std::string& argument) { return argument.compare(0, 2, "--") == 0; }

}  // namespace

std::vector<std::string> OptionNames() {
    std::vector<std::string> names;
    for (const OptionRule& rule : kRules) names.push_back(rule.name);
    return names;
}

// The size test counts bytes, so a character that takes several in UTF-8 is refused along with
// longer text.
bool IsSeparator(const std::string& text) {
    return text.size() == 1 && text[0] >= 0x20 && text[0] <= 0x7E && !IsDigit(text[0]) &&
           std::strchr("+-Ee", text[0]) == nullptr;
}

// Seconds with at most three decimals as milliseconds; none unless it is
// such a number of at most `maxSeconds`.
std::optional<uint64_t> ParseMilliseconds(const std::string& text, uint32_t maxSeconds) {
    // Splits at the first point. A second one ends up in `fraction` and fails the digit test
    // below.
    const size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    // Either side may be missing but not both: ".5" is half a second, while "" is refused.
    if (whole.empty() && fraction.empty()) return std::nullopt;
    // A point must be followed by one to three digits, so "5." and "0.1234" are refused.
    if (point != std::string::npos && (fraction.empty() || fraction.size() > 3)) return std::nullopt;
    for (const std::string* part : {&whole, &fraction}) {
        for (char c : *part)
            if (!IsDigit(c)) return std::nullopt;
    }
    // Leading zeros apart, more than the maximum's digits is too large.
    const size_t first = whole.find_first_not_of('0');
    const std::string significant = first == std::string::npos ? "" : whole.substr(first);
    // Bounds the length before any arithmetic, so the sums below cannot overflow: with a maximum
    // of 86400, at most five digits get through, however many zeros lead them.
    if (significant.size() > std::to_string(maxSeconds).size()) return std::nullopt;

    uint64_t milliseconds = 0;
    for (char c : significant) milliseconds = milliseconds * 10 + static_cast<uint64_t>(c - '0');
    milliseconds *= 1000;
    // Pads on the right to read the decimals as thousandths: "5" becomes "500" and "05" becomes
    // "050".
    const std::string thousandths = (fraction + "000").substr(0, 3);
    milliseconds += static_cast<uint64_t>(std::stoul(thousandths));
    // The digit count alone lets 99999 through, and decimals can pass the maximum too: "86400.001"
    // gives 86400001, over 86400000.
    if (milliseconds > uint64_t{maxSeconds} * 1000) return std::nullopt;
    return milliseconds;
}

std::optional<CallTimeout> ParseTimeout(const std::string& text) {
    const std::optional<uint64_t> parsed = ParseMilliseconds(text, kMaxTimeoutSeconds);
    if (!parsed || *parsed == 0) return std::nullopt;
    const uint64_t milliseconds = *parsed;
    // Adding 1000 and dropping the first digit keeps leading zeros: 50 ms gives "1050", then
    // "050".
    const std::string thousandths = std::to_string(1000 + milliseconds % 1000).substr(1);

    CallTimeout timeout;
    timeout.milliseconds = static_cast<uint32_t>(milliseconds);
    timeout.seconds = std::to_string(milliseconds / 1000);
    // Trailing zeros go, so equal values read alike in messages: "0.50" and "0.5" both show "0.5",
    // and "5.000" shows "5".
    std::string decimals = thousandths;
    while (!decimals.empty() && decimals.back() == '0') decimals.pop_back();
    if (!decimals.empty()) timeout.seconds += "." + decimals;
    return timeout;
}

std::optional<uint32_t> ParseInterval(const std::string& text) {
    const std::optional<uint64_t> milliseconds = ParseMilliseconds(text, kMaxIntervalSeconds);
    if (!milliseconds) return std::nullopt;
    return static_cast<uint32_t>(*milliseconds);
}

std::optional<int32_t> ParseWord(const std::string& text) {
    // A bare "0x" is too short to count as hex and then fails on its "x". A minus sign goes with
    // decimal only, so "-0x10" fails in the same way.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const bool negative = !hex && !text.empty() && text[0] == '-';
    const std::string digits = hex ? text.substr(2) : negative ? text.substr(1) : text;
    if (digits.empty()) return std::nullopt;
    const size_t first = digits.find_first_not_of('0');
    const std::string significant = first == std::string::npos ? "" : digits.substr(first);
    // Eight hex or ten decimal digits fit 64 bits with room to spare, so `value` cannot wrap
    // before the range test below.
    if (significant.size() > (hex ? 8u : 10u)) return std::nullopt;
    uint64_t value = 0;
    for (char c : digits) {
        int digit = -1;
        if (IsDigit(c)) digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return std::nullopt;
        value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    }
    // The negative limit is one above the largest int32_t, which lets -2147483648 in. Without a
    // sign the whole unsigned range is allowed.
    if (negative ? value > 0x80000000u : value > 0xFFFFFFFFu) return std::nullopt;
    // Negation is done unsigned, where it wraps by definition: "-1" gives 0xFFFFFFFF, the same
    // word as "4294967295" and "0xFFFFFFFF".
    const uint32_t bits = negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(value)) : static_cast<uint32_t>(value);
    return static_cast<int32_t>(bits);
}

std::optional<std::vector<int32_t>> ParseWords(const std::string& text, size_t most) {
    std::vector<int32_t> words;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        const std::optional<int32_t> word = ParseWord(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        // An empty piece is not a word, so "", "1,,2" and "1,2," are all refused. The count is
        // tested before the word is added, so the list never grows past `most`.
        if (!word || words.size() == most) return std::nullopt;
        words.push_back(*word);
        if (comma == std::string::npos) return words;
        start = comma + 1;
    }
}

std::optional<uint64_t> ParseCount(const std::string& text) {
    if (text.empty()) return std::nullopt;
    uint64_t count = 0;
    for (char c : text) {
        if (!IsDigit(c)) return std::nullopt;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests whether the next step would pass 2^64 - 1 without performing it. After
        // 1844674407370955161 a 5 is still accepted and gives the maximum itself; a 6 lowers the
        // bound to ...160 and is refused.
        if (count > (UINT64_MAX - digit) / 10) return std::nullopt;
        count = count * 10 + digit;
    }
    return count;
}

Options ParseArguments(const std::vector<std::string>& arguments) {
    Options options;
    // Indexed like kRules. It serves the duplicate test here and the pairing test after the loop.
    bool given[kRuleCount] = {};
    for (size_t i = 0; i < arguments.size(); ++i) {
        // Short forms become the long name before the lookup, so `-h --help` cannot slip past as
        // two options. Only an argument in an option's place is translated; one already consumed
        // as a value is not.
        const std::string& argument = IsShortHelp(arguments[i]) ? std::string("--help") : arguments[i];
        // Only the first "=" splits, so a value may contain more of them: "--trace=a=b" names the
        // file "a=b". An argument without leading dashes is looked up whole.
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
            // A Required value is the next argument whatever it starts with, which is how "-1,2"
            // reaches --init-params. Only the end of the list leaves it missing.
            if (i + 1 == arguments.size()) return UsageError(name + " needs " + option.valueIs);
            value = arguments[++i];
        } else if (option.value == Value::Optional && i + 1 < arguments.size() && !IsOption(arguments[i + 1])) {
            value = arguments[++i];
        }
        const std::string error = option.take(value, options);
        if (!error.empty()) return UsageError(error);
        // Returns before the pairing test, so `--interval 1 --help` still shows the help. A
        // mistake to the left of --help has already ended the parse.
        if (options.action == Action::Help || options.action == Action::Version) return options;
    }
    for (const OptionPairing& pairing : kOptionPairings) {
        // Skips a row whose first option is absent, or whose second is in the permitted state.
        // With `needsOther` that state is present, otherwise absent; what remains is an error.
        if (!given[RuleOf(pairing.option)] || given[RuleOf(pairing.other)] != !pairing.needsOther) continue;
        return UsageError(std::string(pairing.option) + " has no meaning " + (pairing.needsOther ? "without " : "with ") +
                          pairing.other);
    }
    return options;
}

}  // namespace cli
