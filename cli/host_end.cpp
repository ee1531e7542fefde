#include "cli/host_end.h"

#include "text/hex.h"

namespace cli {

namespace {

// The statuses a process is seen to end with, by what ended it; `loader`
// for those the loader ends a process with before its program runs.
struct StatusName {
    uint32_t status;
    const char* name;
    bool loader = false;
};

const StatusName kStatusNames[] = {
    {0x80000003, "breakpoint"},
    {0xC0000005, "access violation"},
    {0xC000001D, "illegal instruction"},
    {0xC0000025, "non-continuable exception"},
    {0xC0000094, "integer division by zero"},
    {0xC0000096, "privileged instruction"},
    {0xC00000FD, "stack overflow"},
    {0xC000013A, "Ctrl+C"},
    {0xC000007B, "a DLL is not a valid image", true},
    {0xC0000135, "a DLL was not found", true},
    {0xC0000139, "an entry point was not found", true},
    {0xC0000142, "a DLL failed to initialise", true},
    {0xC0000374, "heap corruption"},
    {0xC0000409, "fast fail"},
    {0xE06D7363, "C++ exception"},
};

// Statuses with the error or warning severity: NTSTATUS codes, not a
// program's own exit code.
bool IsStatusCode(uint32_t status) { return status >= 0x80000000u; }

const StatusName* Find(uint32_t status) {
    for (const StatusName& known : kStatusNames)
        if (known.status == status) return &known;
    return nullptr;
}

}  // namespace

std::string StatusText(uint32_t status) {
    if (!IsStatusCode(status)) return "exit code " + std::to_string(status);
    const std::string text = "0x" + text::Hex(status, 8);
    const StatusName* known = Find(status);
    return known ? text + " (" + known->name + ")" : text;
}

bool IsLoaderStatus(uint32_t status) {
    const StatusName* known = Find(status);
    return known && known->loader;
}

std::optional<uint32_t> StatusCode(uint32_t status) {
    if (!IsStatusCode(status)) return std::nullopt;
    return status;
}

std::string HostEndMessage(const std::string& subject, const HostEnd& end) {
    const std::string with = (end.status ? " with " + StatusText(*end.status) : std::string()) +
                             (end.libraryThread ? " in a thread of the library" : "");
    if (end.what == HostEnd::What::Thread)
        return (subject.empty() ? "the probe's thread in the library's process ended" : subject + " ended the probe's thread") + with;
    return (subject.empty() ? "the library's process ended" : subject + " ended the library's process") + with;
}

}  // namespace cli
