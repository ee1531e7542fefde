// How the library's process (the console program's library host) ended, in
// words: the status it ended with, and what was running.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace cli {

struct HostEnd {
    enum class What {
        Process,  // the host's process ended
        Thread,   // the host's calling thread ended, the process did not
    };
    What what = What::Process;
    std::optional<uint32_t> status;  // the process's or the thread's exit code, when known
    bool libraryThread = false;      // a fault on a thread of the library's own ended it
};

// "exit code 0"; a status code as "0xC0000409 (fast fail)",
// "0xC0000005 (access violation)", "0xE0000001".
// The statuses' names are one table, which the window's reader (uireader)
// shares for how the window program ended.
std::string StatusText(uint32_t status);

// Whether the loader ends a process with this status before its program
// runs (0xC0000135: a DLL it needs was not found, or is of another machine).
bool IsLoaderStatus(uint32_t status);

// The status's code for JSON's exception member: null (none) for an exit
// code, the status code itself otherwise.
std::optional<uint32_t> StatusCode(uint32_t status);

// The message, against what was running: `subject` is the call
// ("QUILM6283_Init"), "loading Quilm6283.dll", or empty when nothing ran.
// "QUILM6283_Init ended the library's process with exit code 0",
// "QUILM6283_Send ended the probe's thread with exit code 1",
// "... with 0xC0000005 (access violation) in a thread of the library";
// without a subject "the library's process ended with exit code 0".
std::string HostEndMessage(const std::string& subject, const HostEnd& end);

}  // namespace cli
