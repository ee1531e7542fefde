// The output of a run that an exception ends where no call can return it
// (a fault in a thread of the library, the library ending the process):
// made from the output rendered before the call and the exception's facts,
// in buffers of fixed size, since the handler that writes it must not
// allocate.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cli {

struct FatalFacts {
    const char* operation;  // the call running, null when none was
    const char* message;    // UTF-8
    bool hasCode;
    uint32_t code;
    bool libraryThread;
};

// What follows the ready stdout (ReadyOutput::outSoFar) on stdout: with
// --json the "exception" member and the document's end, so that the whole
// is the document a run ended by that exception renders; nothing for text.
// Returns the bytes written into `buffer` (cut at `size`).
// With `compact` the document is on one line, as --repeat writes it.
size_t FatalOutTail(bool json, const FatalFacts& facts, char* buffer, size_t size, bool compact = false);

// The stderr line: "Quilm6283ProbeCli: QUILM6283_Init: <message>\n".
size_t FatalErrLine(const FatalFacts& facts, char* buffer, size_t size);

}  // namespace cli
