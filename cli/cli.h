// The console program's logic, apart from the console itself: arguments,
// one probe run, and its output as text or JSON.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/library_facts.h"

namespace cli {

enum ExitCode : int {
    kExitSuccess = 0,    // the probe ran through every step
    kExitFailure = 1,    // the library reported a failure: a call's code or a request's status
    kExitUsage = 2,      // the command line was not understood
    kExitException = 3,  // an exception inside a library call: a fault, a raised code, the stack check
    kExitLibraryUnusable = 4,  // the library cannot be used: nothing was called
};

struct Options {
    enum class Action { Probe, CheckLibrary, Help, Version, UsageError };
    Action action = Action::Probe;
    bool json = false;
    bool separatorGiven = false;
    char decimalSeparator = '.';
    std::string error;  // for UsageError: what was wrong, one line
    std::optional<std::string> libraryPath;  // for CheckLibrary: the file given
};

// The arguments after the program's name, UTF-8, read left to right: --help
// and --version end the reading, as does the first argument not understood.
Options ParseArguments(const std::vector<std::string>& arguments);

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
    std::function<LibraryFacts(const std::optional<std::string>& path)> inspectLibrary = nullptr;
};

struct Output {
    std::string out;  // UTF-8
    std::string err;  // UTF-8
    int exitCode = kExitSuccess;
};

// The whole program for these arguments: parses them and, unless they ask for
// help, the version or were not understood, checks the library (when the
// platform can inspect it) and runs the probe once and renders it, or reports
// on the library for --check-library.
Output Run(const std::vector<std::string>& arguments, const Platform& platform);

}  // namespace cli
