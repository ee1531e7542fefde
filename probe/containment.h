// What a library can do to the process that no call returns from: fault in
// a thread of its own, fault after clearing the exception chain, end the
// process or the calling thread. Contained here for the whole process, so
// that the program ends with its own word and code, never with the
// library's (32-bit Windows; elsewhere the functions do nothing).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace probe {

// What ends the run where no call can return it as an exception.
struct FatalEvent {
    const char* operation;  // the call running, null when none was
    const char* message;    // ANSI, without a final period
    bool hasCode;           // the exception's code, for a fault
    uint32_t code;
    bool libraryThread;     // seen on a thread other than the probe's
    bool underLoaderLock;   // seen in a thread's detach: only ending is safe
};

// Called on the thread where the event happened; ends the process and does
// not return. It may run while the library holds the heap's lock: it must
// not allocate, take a lock or call into the C run-time.
using FatalHandler = void (*)(const FatalEvent& event);

// For the rest of the process: the calling thread is the probe's (the one
// that calls the library); a vectored exception handler gives a call's
// fault back to the fault guard when the library cleared the exception
// chain, and hands a fault that no handler can see to `handler`; the
// last-chance filter hands it whatever no handler took; a thread detach of
// the probe's thread inside a call goes to `handler` too.
void InstallContainment(FatalHandler handler);

// Points the library's imports of the functions that end the process or the
// calling thread (ExitProcess, ExitThread, TerminateProcess of its own
// process, FatalExit; the C run-time's exit, _exit, _Exit, quick_exit and
// abort), ordinary and delay-loaded, to interceptors: inside a call on the
// probe's thread they raise an exception that ends the call (see
// EndingAttempt), in another thread while a call runs they go to the
// handler, otherwise they do what was asked. `module` is the loaded
// library's handle. Returns how many entries were replaced.
int InterceptProcessEnding(void* module);

// The gate, around each call: which call runs, and after it the last-chance
// filter installed again, in case the library replaced it.
void CallStarting(const char* operation);
void CallFinished();

// The code the interceptors raise, with the attempt's kind and its exit
// code as the two parameters.
constexpr uint32_t kEndingAttemptCode = 0xE0514558;
enum EndingKind : uint32_t { kEndsProcess = 0, kEndsThread = 1, kAborts = 2 };

// The message for an exception of kEndingAttemptCode raised inside
// `operation`: "QUILM6283_Init tried to end the process with exit code 0",
// "... tried to end the probe's thread with exit code 0", "... tried to
// abort the process"; none for another code or malformed parameters.
std::optional<std::string> EndingAttempt(const std::string& operation, uint32_t code,
                                         const std::vector<uintptr_t>& parameters);

}  // namespace probe
