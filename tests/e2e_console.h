// Runs a console program under test with its output redirected to pipes.
#pragma once

#include <windows.h>

#include <string>

namespace e2e {

struct ConsoleRun {
    std::string error;  // why the program could not be run or did not end; empty when it ran
    DWORD exitCode = 0;
    std::string out;  // the bytes it wrote to stdout
    std::string err;  // and to stderr
};

// Runs `exe` with `arguments` (as written on a command line) in `folder`,
// stdin inherited; ends it when it has not ended after `timeoutMs`.
ConsoleRun RunConsole(const std::string& exe, const std::string& arguments, const std::string& folder,
                      DWORD timeoutMs = 60000);

// Everything left to read from a pipe or a file, up to its end or an error.
std::string ReadAll(HANDLE pipe);

}  // namespace e2e
