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

// Where the probe stood when an event happened.
enum class ProbePhase : uint8_t {
    BeforeProbe,   // no call had started yet
    InCall,        // a call was running (FatalEvent::operation)
    BetweenCalls,  // none ran; FatalEvent::lastCall had ended last
    AfterProbe,    // the probe had ended (ProbeEnded)
};

// What ends the run where no call can return it as an exception.
struct FatalEvent {
    const char* operation;  // the call running, null when none was
    const char* message;    // ANSI, without a final period
    bool hasCode;           // the exception's code, for a fault
    uint32_t code;
    bool libraryThread;     // seen on a thread other than the probe's
    bool underLoaderLock;   // seen in a thread's detach: only ending is safe
    ProbePhase phase = ProbePhase::InCall;
    const char* lastCall = nullptr;  // the call that ended last, null before the first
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
// process, TerminateThread of the calling thread, FatalExit; the C
// run-time's exit, _exit, _Exit, quick_exit and abort), ordinary and
// delay-loaded, to interceptors: inside a call on the probe's thread they
// raise an exception that ends the call (see EndingAttempt); those that end
// the process go to the handler in another thread while a call runs (and
// while none runs, see ContainEndingsOutsideCalls); otherwise they do what
// was asked. Its import of SetUnhandledExceptionFilter too: the library's
// filter is recorded, returned to it as the previous one when it sets
// another, and never installed or called; the containment's stays. An
// interceptor of a delay-loaded function passes on to the function itself,
// found by name in its DLL, so that the delay-load helper never binds the
// entry over it. `module` is the loaded library's handle. Returns how many
// entries were replaced.
int InterceptProcessEnding(void* module);

// The gate, around each call: which call runs, and after it the last-chance
// filter installed again, in case the library replaced it.
void CallStarting(const char* operation);
void CallFinished();

// The probe has ended, by return or by exception: from now on an event of a
// library thread happens ProbePhase::AfterProbe.
void ProbeEnded();

// From now on a thread that ends the process through one of the library's
// intercepted imports while no call runs goes to the handler too, as one
// does while a call runs (the window program, whose window would otherwise
// just vanish). Without it, such an attempt does what was asked.
void ContainEndingsOutsideCalls();

// The thread the handler hands the end to (the window program's box
// thread): an exception there once the end has begun ends the process at
// once with exit code 3, as a second one on the ending thread does.
void EndingShownBy(uint32_t threadId);

// The call that runs now, for a thread that watches calls.
struct CallNow {
    uint32_t changes;        // counts every start and finish
    const char* operation;   // null when none runs
    uint32_t startedTick;    // GetTickCount() at its start
    bool probeEnded;         // ProbeEnded was called
};
CallNow CurrentCall();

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
