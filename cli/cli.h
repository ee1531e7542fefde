// The console program's logic, apart from the console itself: arguments,
// one probe run, and its output as text or JSON.
#pragma once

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

// What the program writes should the process have to end while the next
// library call runs, rendered before the call: once it runs nothing may be
// allocated, as the library may hold the heap's lock.
struct ReadyOutput {
    // The call did not return within --timeout (empty without --timeout).
    Output timedOut;
    // An exception that no call returned ended the process: stdout up to
    // it, the texts so far or, with --json, the document before its end,
    // which FatalOutTail (fatal_output.h) completes; then, with --repeat,
    // outAfter on stdout (the summary's JSON line) and errAfter on stderr
    // (the summary) after the exception's line.
    std::string outSoFar;
    bool json = false;
    bool compactJson = false;  // --repeat: the document on one line
    std::string outAfter;
    std::string errAfter;
    // --repeat: a second Ctrl+C ends the run at once with this.
    bool repeating = false;
    Output interrupted;
};

// What the program needs from the system.
struct Platform {
    // The decimal separator of the user's locale, as the window reads it.
    std::function<char()> localeDecimalSeparator;
    // A text in the ANSI code page (the library's and the probe's texts, an
    // exception's message) as UTF-8.
    std::function<std::string(const std::string&)> ansiToUtf8;
    // What there is to know about Quilm6283.dll before calling it: the file
    // at the path given, or the one the loader would take. Empty where the
    // library is linked in.
    std::function<check::LibraryFacts(const std::optional<std::string>& path)> inspectLibrary = nullptr;
    // Optional: the output made ready for what may end the process, before
    // the library is first touched and again before each call.
    std::function<void(const ReadyOutput& ready)> outputReady = nullptr;
    // --trace: a sink that writes and flushes each line to the file (or,
    // for "-", to stderr); an empty one, with `error` set, when it cannot
    // be written. Empty where nothing can be traced.
    std::function<std::function<void(const std::string&)>(const std::string& path, std::string& error)>
        openTrace = nullptr;
    // --repeat: writes each run's output on stdout as the run ends; where
    // empty, it goes into the Output's `out`.
    std::function<void(const std::string&)> writeOut = nullptr;
    // --repeat: true once Ctrl+C (or Ctrl+Break) was pressed.
    std::function<bool()> stopRequested = nullptr;
    // --repeat: now, as ISO 8601 in UTC with milliseconds.
    std::function<std::string()> utcNow = nullptr;
    // --interval: waits so long, or until stopRequested.
    std::function<void(uint32_t milliseconds)> wait = nullptr;
};

// Writes the output of a run whose library call did not return within
// --timeout and ends the process with its exit code. Called on the
// watchdog's thread while the probe's thread is still inside the call,
// with the ReadyOutput's timedOut made before the call: it must not
// allocate.
using EndAfterTimeout = std::function<void(const Output& output)>;

// The whole program for these arguments: parses them and, unless they ask for
// help, the version or were not understood, checks the library (when the
// platform can inspect it) and runs the probe once and renders it, or reports
// on the library for --check-library. With --timeout, a call that does not
// return in time ends the run through `endAfterTimeout`; should that return,
// Run returns the same output once the call has returned.
Output Run(const std::vector<std::string>& arguments, const Platform& platform,
           const EndAfterTimeout& endAfterTimeout = nullptr);

// Every exit code, in the order --help lists them.
std::vector<int> ExitCodes();

}  // namespace cli
