#include "probe/library_gate.h"

#include <type_traits>

#include "probe/fault_guard.h"
#include "probe/fpu.h"
#include "probe/library_call_error.h"

#if defined(_WIN32) && defined(__i386__)
#include "probe/stack_check.h"
#include "probe/stack_checked_call.h"
#endif

namespace probe::gate {

namespace {

// Runs body under the fault guard; a structured exception comes out as a
// LibraryCallError for `operation`.
template <typename Body>
void Guarded(const char* operation, Body&& body) {
    try {
        RunGuarded(body);
    } catch (const StructuredException& caught) {
        throw LibraryCallError(operation, caught.what(), caught.Code());
    }
}

#if defined(_WIN32) && defined(__i386__)

template <typename Parameter>
uint32_t Word(Parameter value) {
    static_assert(sizeof(Parameter) == sizeof(uint32_t), "every argument is one 32-bit word");
    if constexpr (std::is_pointer_v<Parameter>)
        return reinterpret_cast<uintptr_t>(value);
    else
        return static_cast<uint32_t>(value);
}

#endif

// The call, with the floating-point state put back as the scope is left, by
// return or by exception.
template <typename... Parameters, typename... Arguments>
uint32_t Enter(const char* operation, uint32_t(QUILM6283_CALL* function)(Parameters...),
               Arguments... arguments) {
    static_assert(sizeof...(Parameters) == sizeof...(Arguments), "one argument per parameter");
    const ScopedProgramFpuState fpu;
#if defined(_WIN32) && defined(__i386__)
    const uint32_t words[] = {Word<Parameters>(arguments)...};
    return CallChecked(operation, reinterpret_cast<const void*>(function), words,
                       sizeof...(Parameters));
#else
    uint32_t result = 0;
    Guarded(operation, [&] { result = function(arguments...); });
    return result;
#endif
}

}  // namespace

#if defined(_WIN32) && defined(__i386__)

uint32_t CallChecked(const char* operation, const void* function, const uint32_t* words,
                     uint32_t count) {
    if (!ThisThreadsCheckedCallArea())
        throw LibraryCallError(operation, "no thread-local slot is left for the library call",
                               std::nullopt);
    uint32_t result = 0;
    int32_t difference = 0;
    Guarded(operation, [&] { result = qprobe_checked_call(function, words, count, &difference); });
    if (auto mismatch = ArgumentSizeMismatch(operation, difference, count * sizeof(uint32_t)))
        throw LibraryCallError(operation, *mismatch, std::nullopt);
    return result;
}

#endif

uint32_t Version(uint32_t* version) {
    return Enter("QUILM6283_Version", &QUILM6283_Version, version);
}

uint32_t Init(LinkHandle* link, InitParams* params) {
    return Enter("QUILM6283_Init", &QUILM6283_Init, link, params);
}

uint32_t SetConfig(LinkHandle link, int32_t setting1, int32_t setting2, int32_t setting3) {
    return Enter("QUILM6283_SetConfig", &QUILM6283_SetConfig, link, setting1, setting2, setting3);
}

uint32_t GetConfig(LinkHandle link, int32_t* setting1, int32_t* setting2, int32_t* setting3) {
    return Enter("QUILM6283_GetConfig", &QUILM6283_GetConfig, link, setting1, setting2, setting3);
}

uint32_t Send1(LinkHandle link, RequestBatch* requests, ReplyBatch* replies, int32_t count) {
    return Enter("QUILM6283_Send1", &QUILM6283_Send1, link, requests, replies, count);
}

uint32_t Send(LinkHandle link, RequestBatch* requests, ReplyBatch* replies, uint32_t* auxOut,
              uint32_t* status) {
    return Enter("QUILM6283_Send", &QUILM6283_Send, link, requests, replies, auxOut, status);
}

uint32_t Error(uint32_t code, ErrorText* text) {
    return Enter("QUILM6283_Error", &QUILM6283_Error, code, text);
}

uint32_t Done(LinkHandle* link) {
    return Enter("QUILM6283_Done", &QUILM6283_Done, link);
}

}  // namespace probe::gate
