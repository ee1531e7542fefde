// The console program's logic, apart from the console itself: arguments,
// one probe run, and its output as text or JSON.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "check/library_facts.h"
#include "cli/options.h"

namespace cli {

constexpr char kProgramName[] = "Quilm6283ProbeCli";

enum ExitCode : int {
    kExitSuccess = 0,    // the probe ran through every step
    kExitFailure = 1,    // the library reported a failure: a call's code or a request's status
    kExitUsage = 2,      // the command line was not understood
    kExitException = 3,  // an exception inside a library call: a fault, a raised code, the stack check,
                         // the library ending the process or faulting in a thread of its own
    kExitLibraryUnusable = 4,  // the library cannot be used: nothing was called
    kExitTimeout = 5,          // a library call did not return within --timeout
};

struct Output {
    std::string out;  // UTF-8
    std::string err;  // UTF-8
    int exitCode = kExitSuccess;
};

class LibraryHost;

// What the program needs from the system.
struct Platform {
    // The decimal separator of the user's locale, as the window reads it.
    std::function<char()> localeDecimalSeparator;
    // A text in the ANSI code page (the library's and the probe's texts, an
    // exception's message) as UTF-8.
    std::function<std::string(const std::string&)> ansiToUtf8;
    // What there is to know about Quilm6283.dll before calling it: the file
    // at the path given, or the one the loader would take, and what loading
    // it gave, loading bounded by `loadTimeout` (none: no limit). Empty
    // where the library is linked in.
    std::function<check::LibraryFacts(const std::optional<std::string>& path,
                                      const std::optional<CallTimeout>& loadTimeout)>
        inspectLibrary = nullptr;
    // Where the library runs when it is not in this process (Windows: the
    // library host); its calls go there. Null where the library is linked in.
    LibraryHost* host = nullptr;
    // --trace: a sink that writes and flushes each line to the file (or,
    // for "-", to stderr); an empty one, with `error` set, when it cannot
    // be written. Empty where nothing can be traced.
    std::function<std::function<void(const std::string&)>(const std::string& path, std::string& error)>
        openTrace = nullptr;
    // --repeat: writes each run's output on stdout, and its stderr line, as
    // the run ends; where empty, they go into the Output's `out` and `err`.
    std::function<void(const std::string&)> writeOut = nullptr;
    std::function<void(const std::string&)> writeErr = nullptr;
    // --repeat: true once Ctrl+C (or Ctrl+Break) was pressed; interrupted
    // once it was pressed again, which ends the call that runs.
    std::function<bool()> stopRequested = nullptr;
    std::function<bool()> interrupted = nullptr;
    // --repeat: now, as ISO 8601 in UTC with milliseconds.
    std::function<std::string()> utcNow = nullptr;
    // --interval: waits so long, or until stopRequested.
    std::function<void(uint32_t milliseconds)> wait = nullptr;
    // The clock each library call is timed with, for --repeat's summary;
    // steady_clock where empty.
    std::function<std::chrono::steady_clock::time_point()> clock = nullptr;
};

// Ends the library call that did not return within --timeout: called on
// the watchdog's thread while the call still runs (Windows: ends the
// library host, so that the call comes back). The run's output is then
// written as for any run that ended early.
using EndAfterTimeout = std::function<void()>;

// The whole program for these arguments: parses them and, unless they ask for
// help, the version or were not understood, checks the library (when the
// platform can inspect it) and runs the probe once and renders it, or reports
// on the library for --check-library. With --timeout, a call that does not
// return in time is ended through `endAfterTimeout`; once it has come back,
// the run's output says it timed out.
Output Run(const std::vector<std::string>& arguments, const Platform& platform,
           const EndAfterTimeout& endAfterTimeout = nullptr);

// Every exit code, in the order --help lists them.
std::vector<int> ExitCodes();

}  // namespace cli
