/*
 * Turns a call into the library into one that either returns its result or ends with a
 * LibraryCallError. A wrapper such as Send gives Enter its Operation and the linked function;
 * Enter hands the call to the installed route through Routed, or makes it here under the
 * containment scope and Guarded, with CallChecked in between on 32-bit Windows. CallByOperation
 * comes from the other side, turning argument words back into typed arguments for the same
 * wrappers. The observer and the route are process-wide plain pointers, neither owned nor locked
 * here, so both objects must outlive their use.
 */
#include "probe/library_gate.h"

#include <optional>
#include <string>
#include <type_traits>

#include "probe/containment.h"
#include "probe/fault_guard.h"
#include "probe/fpu.h"
#include "probe/guarded_records.h"
#include "probe/library_call_error.h"

#if defined(_WIN32) && defined(__i386__)
#include "probe/stack_check.h"
#include "probe/stack_checked_call.h"
#endif

namespace probe::gate {

namespace {

// The message for a structured exception inside `operation`: an access
// past the end of a guarded record names it, an attempt to end the process
// says so, anything else has the exception's own message.
LibraryCallError CallEndedBy(const char* operation, const StructuredException& caught) {
    if (const std::optional<MemoryAccess>& access = caught.Access()) {
        // The record's name completes the sentence: a write past a record named "its 1024-word
        // text" during QUILM6283_Send gives "QUILM6283_Send wrote past the end of its 1024-word
        // text". An address outside those no-access pages falls through to the messages below.
        if (const auto found = GuardedRecords::FindPastEnd(access->address))
            return LibraryCallError(operation,
                                    std::string(operation) +
                                        (access->write ? " wrote past the end of " : " read past the end of ") +
                                        found->Name(),
                                    caught.Code());
    }
    // The error carries no code in this case, although the caught exception had one, so an empty
    // Code() does not by itself point to the stack check.
    if (std::optional<std::string> ending = EndingAttempt(operation, caught.Code(), caught.Parameters()))
        return LibraryCallError(operation, *ending, std::nullopt);
    return LibraryCallError(operation, caught.what(), caught.Code());
}

// Runs body under the fault guard; a structured exception comes out as a
// LibraryCallError for `operation`, and so does a write in front of one of
// the guarded records the call was given (`arguments`, its argument words).
template <typename Word, typename Body>
void Guarded(const char* operation, const Word* arguments, size_t count, Body&& body) {
    try {
        RunGuarded(body);
    } catch (const StructuredException& caught) {
        throw CallEndedBy(operation, caught);
    }
    // Reached only when body returned, so a write in front of a record comes to light after the
    // call is over, and its result is lost to the throw. A structured exception takes precedence,
    // as it leaves above before this loop.
    for (size_t position = 0; position < count; ++position) {
        // Plain values are looked up like addresses; one matters only if it equals the start of a
        // live record whose check values changed.
        if (arguments[position] == 0) continue;
        if (const auto found = GuardedRecords::FindFrontChangedAt(static_cast<uintptr_t>(arguments[position])))
            throw LibraryCallError(operation,
                                   std::string(operation) + " wrote before the start of " + found->Name(),
                                   std::nullopt);
    }
}

// Tells the containment which call runs, until the scope is left.
class RunningCall {
public:
    explicit RunningCall(const char* operation) { CallStarting(operation); }
    ~RunningCall() { CallFinished(); }
    // A copy would report CallFinished a second time for one CallStarting.
    RunningCall(const RunningCall&) = delete;
    RunningCall& operator=(const RunningCall&) = delete;
};

GateObserver* gObserver = nullptr;
CallRoute* gRoute = nullptr;

// An argument as one word: a pointer's address, a value's bits.
template <typename Parameter>
uintptr_t ArgumentWord(Parameter value) {
    // Pointers are exempt because they are 8 bytes in a 64-bit build; the uintptr_t result holds
    // them whole.
    static_assert(sizeof(Parameter) == sizeof(uint32_t) || std::is_pointer_v<Parameter>,
                  "every argument is one 32-bit word");
    // A value passes through uint32_t first, so it is zero-extended: -1 becomes 0xFFFFFFFF even
    // where uintptr_t has 64 bits, and signedWord in CallByOperation makes it -1 again.
    if constexpr (std::is_pointer_v<Parameter>)
        return reinterpret_cast<uintptr_t>(value);
    else
        return static_cast<uintptr_t>(static_cast<uint32_t>(value));
}

// The call sent along the route, the observer told of it.
uint32_t Routed(CallRoute& route, const GateCall& call) {
    // Read once, so that the start and the end of one call reach the same observer even if
    // ObserveCalls runs in between.
    GateObserver* const observer = gObserver;
    if (observer) observer->CallStarting(call);
    bool leftArguments = false;
    FpuState left;
    uint32_t result = 0;
    try {
        // The result, leftArguments and left are the route's report; this path neither reads nor
        // reloads the calling thread's own floating-point state.
        result = route.Call(call, leftArguments, left);
    } catch (const LibraryCallError& error) {
        if (observer) observer->CallEnded(call, {false, 0, false, left, &error});
        throw;
    }
    if (observer) observer->CallEnded(call, {true, result, leftArguments, left, nullptr});
    return result;
}

// The call, with the floating-point state put back as the scope is left, by
// return or by exception, and the observer, if any, told of it.
template <typename... Parameters, typename... Arguments>
uint32_t Enter(Operation operation, uint32_t(QUILM6283_CALL* function)(Parameters...),
               Arguments... arguments) {
    static_assert(sizeof...(Parameters) == sizeof...(Arguments), "one argument per parameter");
    // Parameters, not Arguments, choose the conversion, so words follow the types the library
    // declares. Slots the operation does not use are zeroed by the aggregate initialization:
    // Version fills one of the five and leaves four at 0.
    if (CallRoute* const route = gRoute)
        return Routed(*route, GateCall{operation, {ArgumentWord<Parameters>(arguments)...}});
#if defined(QPROBE_PLAIN_GATE)
    // The benchmarks' floor only (bench/CMakeLists.txt): the operation called
    // directly, none of the gate around it; the observer is told as below.
    GateObserver* const observer = gObserver;
    const GateCall call{operation, {ArgumentWord<Parameters>(arguments)...}};
    if (observer) observer->CallStarting(call);
    const uint32_t result = function(arguments...);
    if (observer) observer->CallEnded(call, {true, result, false, ReadFpuState(), nullptr});
    return result;
#else
    const char* const name = Info(operation).name;
    // Its destructor runs on return and on throw alike, after the observer has heard the end, so
    // CallEndedBy still works while the call counts as running.
    const RunningCall running(name);
    GateObserver* const observer = gObserver;
    const GateCall call{operation, {ArgumentWord<Parameters>(arguments)...}};
    if (observer) observer->CallStarting(call);
    uint32_t result = 0;
    bool leftArguments = false;
    try {
#if defined(_WIN32) && defined(__i386__)
        // In parameter order, words[0] being the first argument. Narrowing addresses to 32 bits
        // loses nothing, since this branch is compiled for 32-bit Windows only.
        const uint32_t words[] = {static_cast<uint32_t>(ArgumentWord<Parameters>(arguments))...};
        result = CallChecked(name, reinterpret_cast<const void*>(function), words, sizeof...(Parameters),
                             &leftArguments);
#else
        // The function gets its typed arguments directly; call.arguments serves only the look at
        // the records' front check values.
        Guarded(name, call.arguments, sizeof...(Parameters), [&] { result = function(arguments...); });
#endif
    } catch (const LibraryCallError& error) {
        // What the library left, then the program's state back before
        // anything of the program runs.
        const FpuState left = ReadFpuState();
        LoadProgramFpuState();
        if (observer) observer->CallEnded(call, {false, 0, false, left, &error});
        throw;
    } catch (...) {
        // Anything else that is thrown, such as std::bad_alloc while a message is built, also
        // leaves with the program's floating-point state loaded.
        LoadProgramFpuState();
        throw;
    }
    // Must come before LoadProgramFpuState, after which the state the library left can no longer
    // be read.
    const FpuState left = ReadFpuState();
    LoadProgramFpuState();
    if (observer) observer->CallEnded(call, {true, result, leftArguments, left, nullptr});
    return result;
#endif
}

}  // namespace

#if defined(_WIN32) && defined(__i386__)

uint32_t CallChecked(const char* operation, const void* function, const uint32_t* words,
                     uint32_t count, bool* leftArguments) {
    // Tested before the library runs, so this failure has no effect inside it.
    if (!ThisThreadsCheckedCallArea())
        throw LibraryCallError(operation, "no thread-local slot is left for the library call",
                               std::nullopt);
    uint32_t result = 0;
    CheckedCallResult measured = {};
    Guarded(operation, words, count, [&] { result = qprobe_checked_call(function, words, count, &measured); });
    // For Send, count is 5 and the expected size 5 * 4 = 20 bytes. A wrong size is reported ahead
    // of a changed guard zone when both occur.
    if (auto mismatch = ArgumentSizeMismatch(operation, measured.stackDifference, count * sizeof(uint32_t)))
        throw LibraryCallError(operation, *mismatch, std::nullopt);
    if (measured.guardZoneChanged) throw LibraryCallError(operation, GuardZoneChanged(operation), std::nullopt);
    // Only an accepted size gets here, so a difference other than 0 means a cdecl library that
    // left its arguments in place; 0 means it removed them itself.
    if (leftArguments) *leftArguments = measured.stackDifference != 0;
    return result;
}

#endif

// A call already under way keeps the observer it read at its start.
void ObserveCalls(GateObserver* observer) { gObserver = observer; }

void RouteCalls(CallRoute* route) { gRoute = route; }

// Goes through the public wrappers, so these calls get the same guarding and observing as direct
// ones. With a route installed in this process they would be routed too.
uint32_t CallByOperation(const GateCall& call) {
    const uintptr_t* const a = call.arguments;
    // Cuts a slot to its low 32 bits, which suits values only; addresses are taken from a[] at
    // full width.
    const auto word = [&](int position) { return static_cast<uint32_t>(a[position]); };
    const auto signedWord = [&](int position) { return static_cast<int32_t>(static_cast<uint32_t>(a[position])); };
    switch (call.operation) {
    case Operation::Version: return Version(reinterpret_cast<uint32_t*>(a[0]));
    case Operation::Init: return Init(reinterpret_cast<LinkHandle*>(a[0]), reinterpret_cast<InitParams*>(a[1]));
    case Operation::SetConfig: return SetConfig(word(0), signedWord(1), signedWord(2), signedWord(3));
    case Operation::GetConfig:
        return GetConfig(word(0), reinterpret_cast<int32_t*>(a[1]), reinterpret_cast<int32_t*>(a[2]),
                         reinterpret_cast<int32_t*>(a[3]));
    case Operation::Send1:
        return Send1(word(0), reinterpret_cast<RequestBatch*>(a[1]), reinterpret_cast<ReplyBatch*>(a[2]),
                     signedWord(3));
    case Operation::Send:
        return Send(word(0), reinterpret_cast<RequestBatch*>(a[1]), reinterpret_cast<ReplyBatch*>(a[2]),
                    reinterpret_cast<uint32_t*>(a[3]), reinterpret_cast<uint32_t*>(a[4]));
    case Operation::Error: return Error(word(0), reinterpret_cast<ErrorText*>(a[1]));
    case Operation::Done: return Done(reinterpret_cast<LinkHandle*>(a[0]));
    }
    // Reached for an operation value outside the enumeration. Info would index past its table for
    // it, so no name is looked up.
    throw LibraryCallError("", "no such operation", std::nullopt);
}

uint32_t Version(uint32_t* version) {
    return Enter(Operation::Version, &QUILM6283_Version, version);
}

uint32_t Init(LinkHandle* link, InitParams* params) {
    return Enter(Operation::Init, &QUILM6283_Init, link, params);
}

uint32_t SetConfig(LinkHandle link, int32_t setting1, int32_t setting2, int32_t setting3) {
    return Enter(Operation::SetConfig, &QUILM6283_SetConfig, link, setting1, setting2, setting3);
}

uint32_t GetConfig(LinkHandle link, int32_t* setting1, int32_t* setting2, int32_t* setting3) {
    return Enter(Operation::GetConfig, &QUILM6283_GetConfig, link, setting1, setting2, setting3);
}

uint32_t Send1(LinkHandle link, RequestBatch* requests, ReplyBatch* replies, int32_t count) {
    return Enter(Operation::Send1, &QUILM6283_Send1, link, requests, replies, count);
}

uint32_t Send(LinkHandle link, RequestBatch* requests, ReplyBatch* replies, uint32_t* auxOut,
              uint32_t* status) {
    return Enter(Operation::Send, &QUILM6283_Send, link, requests, replies, auxOut, status);
}

uint32_t Error(uint32_t code, ErrorText* text) {
    return Enter(Operation::Error, &QUILM6283_Error, code, text);
}

uint32_t Done(LinkHandle* link) {
    return Enter(Operation::Done, &QUILM6283_Done, link);
}

}  // namespace probe::gate
