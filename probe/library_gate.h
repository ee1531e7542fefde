// The one way into Quilm6283.dll: one thin wrapper per operation, with the
// operation's arguments and result.
//
// Each wrapper makes its call under the fault guard: a structured exception
// inside the library, whatever its code, comes out of the wrapper as a
// LibraryCallError (library_call_error.h) that names the operation and
// carries the code; what() is the exception's message. On 32-bit Windows the
// wrapper also checks the stack pointer after the call: a library built for
// cdecl with the binding's arguments works as a __stdcall one, and one that
// takes a different number of argument bytes for the operation ends the call
// with a LibraryCallError without a code ("QUILM6283_Send took 16 bytes of
// arguments; the binding passes 20"). Afterwards, whether the call returned
// or raised, it puts the program's floating-point state back (fpu.h), so
// nothing the library leaves in the x87 control word or MXCSR reaches the
// program's own arithmetic.
#pragma once

#include <cstdint>

#include "binding/Quilm6283.h"
#include "probe/fpu.h"
#include "probe/library_call_error.h"
#include "probe/operations.h"

namespace probe::gate {

// A call as it starts: each argument's value, or the address passed (of a
// word or a record), in the order of the operation's arguments.
struct GateCall {
    Operation operation;
    uintptr_t arguments[5];
};

// What the gate saw of a call once it ended.
struct GateOutcome {
    bool returned;   // false: it ended with `error`
    uint32_t result;
    bool leftArguments;  // cdecl: the library left its arguments on the stack; the gate took them off
    FpuState left;   // the floating-point state the library left, before the gate put the program's back
    const LibraryCallError* error;  // why the call ended, when it did not return
};

// Hears of every call through the gate, on the calling thread.
class GateObserver {
public:
    virtual void CallStarting(const GateCall& call) = 0;
    virtual void CallEnded(const GateCall& call, const GateOutcome& outcome) = 0;

protected:
    ~GateObserver() = default;
};

// From now on every call is told to `observer`; null: none (the default,
// costing one test a call). The observer hears of a call's end once the
// program's floating-point state is back.
void ObserveCalls(GateObserver* observer);

// Where the calls go when the library is not in this process: the console
// program's library host. Call makes `call` there, the records its
// arguments point to sent and, once it returned, written back; it returns
// the result and fills in what the gate saw there, or throws
// LibraryCallError for what ended the call (there, or the host's end).
class CallRoute {
public:
    virtual uint32_t Call(const GateCall& call, bool& leftArguments, FpuState& left) = 0;

protected:
    ~CallRoute() = default;
};

// From now on every call goes to `route` instead of the operation linked in;
// null: to the operation (the default). The observer is told as before.
void RouteCalls(CallRoute* route);

// Calls `operation` with the argument words of `call`, through the wrapper
// of this gate: how the library host makes a call it was sent.
uint32_t CallByOperation(const GateCall& call);

uint32_t Version(uint32_t* version);
uint32_t Init(LinkHandle* link, InitParams* params);
uint32_t SetConfig(LinkHandle link, int32_t setting1, int32_t setting2, int32_t setting3);
uint32_t GetConfig(LinkHandle link, int32_t* setting1, int32_t* setting2, int32_t* setting3);
uint32_t Send1(LinkHandle link, RequestBatch* requests, ReplyBatch* replies, int32_t count);
uint32_t Send(LinkHandle link, RequestBatch* requests, ReplyBatch* replies, uint32_t* auxOut,
              uint32_t* status);
uint32_t Error(uint32_t code, ErrorText* text);
uint32_t Done(LinkHandle* link);

#if defined(_WIN32) && defined(__i386__)
// How every wrapper calls on 32-bit Windows: function(words[0], ...,
// words[count - 1]) under the fault guard and the stack check, throwing
// LibraryCallError for `operation`. The floating-point state is the
// wrapper's to restore.
// `leftArguments`, if not null, says whether the library left its arguments (cdecl).
uint32_t CallChecked(const char* operation, const void* function, const uint32_t* words,
                     uint32_t count, bool* leftArguments = nullptr);
#endif

}  // namespace probe::gate
