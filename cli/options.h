// The console program's command line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// --timeout: the longest one library call may take.
struct CallTimeout {
    uint32_t milliseconds = 0;  // 1 .. kMaxTimeoutSeconds * 1000
    std::string seconds;        // as messages show it: "5", "0.5", "0.125"
};

const uint32_t kMaxTimeoutSeconds = 86400;

// --interval: the wait between the end of one run and the start of the next.
const uint32_t kMaxIntervalSeconds = 86400;

enum class TraceFormat { Text, JsonLines };

struct Options {
    enum class Action { Probe, CheckLibrary, Help, Version, UsageError };
    Action action = Action::Probe;
    bool json = false;
    bool separatorGiven = false;
    char decimalSeparator = '.';
    std::optional<CallTimeout> timeout;
    std::optional<std::string> tracePath;  // --trace: a file, "-" for stderr
    TraceFormat traceFormat = TraceFormat::Text;
    std::optional<uint64_t> repeat;        // --repeat: runs, 0 until stopped
    uint32_t intervalMilliseconds = 0;     // --interval
    std::string error;  // for UsageError: what was wrong, one line
    std::optional<std::string> libraryPath;  // --library, or --check-library's: the file given
    // --settings, --init-params: what the probe sets the link with (fewer
    // init words than 16 fill with zero).
    bool settingsGiven = false;
    int32_t settings[3] = {9600, 100, 2};
    bool initParamsGiven = false;
    int32_t initParams[16] = {};
};

// Which options mean something only with another (`needsOther`), or nothing
// with it: anything else given together is a usage error naming both.
struct OptionPairing {
    const char* option;
    const char* other;
    bool needsOther;
};
extern const OptionPairing kOptionPairings[];
extern const size_t kOptionPairingCount;

// The arguments after the program's name, UTF-8, read left to right: --help
// (also -h and /?) and --version end the reading, as does the first argument
// not understood.
// An option that takes a value has it in the next argument or after "=";
// one whose value may be left out (--check-library [PATH]) takes the next
// argument unless it starts with "--". An option given twice is not
// understood; so is an option that means nothing with --check-library.
Options ParseArguments(const std::vector<std::string>& arguments);

// Every option's name ("--json", ...), in the order --help lists them.
std::vector<std::string> OptionNames();

// A --timeout value: a positive number of seconds, at most
// kMaxTimeoutSeconds, with at most three decimals after a ".".
std::optional<CallTimeout> ParseTimeout(const std::string& text);

// A --interval value: seconds as for --timeout, 0 allowed.
std::optional<uint32_t> ParseInterval(const std::string& text);

// A word of --settings or --init-params: a 32-bit integer in decimal
// (-2147483648 .. 4294967295, taken as its 32 bits) or 0x hex (1 to 8
// digits after any leading zeros).
std::optional<int32_t> ParseWord(const std::string& text);

// A comma-separated list of at least one and at most `most` such words.
std::optional<std::vector<int32_t>> ParseWords(const std::string& text, size_t most);

// A --repeat value: a whole number, 0 .. 2^64 - 1.
std::optional<uint64_t> ParseCount(const std::string& text);

// A --decimal-separator value: one printable ASCII character that cannot be
// read as part of a number (not a digit, "+", "-", "E" or "e").
bool IsSeparator(const std::string& text);

}  // namespace cli
