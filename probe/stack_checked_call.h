// A call into the library that measures the stack (32-bit Windows only).
//
// The binding declares every operation __stdcall: the callee removes its
// arguments. A library built for cdecl leaves them on the stack, and one that
// declares an operation with other arguments removes a different number of
// bytes; either way the caller's stack pointer is off after the call, which
// a compiled call cannot notice or repair. qprobe_checked_call pushes the
// argument words itself, calls, and reports how far the stack pointer moved,
// with the stack pointer and the callee-saved registers put back.
#pragma once

#if defined(_WIN32) && defined(__i386__)

#include <cstdint>

namespace probe {

// The stack between the caller's frame and the arguments that
// qprobe_checked_call pushes: filled with kGuardZonePattern before the call
// and checked after it, so that a callee that writes above its arguments (or
// takes more argument bytes than it was given and writes them) writes there,
// not into the caller's frame. Two pages, touched in order as stack probing
// does, so as not to skip the stack's guard page.
#define QPROBE_GUARD_ZONE_BYTES 8192
#define QPROBE_GUARD_ZONE_PATTERN 0x5A17C3E9
constexpr uint32_t kGuardZoneBytes = QPROBE_GUARD_ZONE_BYTES;
constexpr uint32_t kGuardZonePattern = QPROBE_GUARD_ZONE_PATTERN;

// What qprobe_checked_call measured.
struct CheckedCallResult {
    // The stack pointer after the call minus the stack pointer before the
    // words were pushed: 0 for a __stdcall callee with count words, -4 *
    // count for a cdecl one.
    int32_t stackDifference;
    // Not 0 when a word of the guard zone changed during the call.
    uint32_t guardZoneChanged;
};

// Where qprobe_checked_call keeps, for one thread, what it must put back:
// EBX, ESI, EDI, EBP, the stack pointer, the return address and where the
// result goes. Not on the stack, where a callee that takes more arguments
// than it was given would write over it.
struct CheckedCallArea {
    uint32_t ebx, esi, edi, ebp;
    uint32_t entryStackPointer;
    uint32_t returnAddress;
    CheckedCallResult* result;
};

extern "C" {
// The thread-local slot that holds each thread's area, allocated by the
// first ThisThreadsCheckedCallArea; qprobe_checked_call reads it from the
// thread environment block.
extern uint32_t qprobe_checked_call_slot;
}

// This thread's area, with the thread-local slot that qprobe_checked_call
// finds it by set to it; null when the process has no thread-local slot
// left. Must have returned non-null on a thread before qprobe_checked_call
// runs there.
CheckedCallArea* ThisThreadsCheckedCallArea();

// Calls function(words[0], ..., words[count - 1]) with the guard zone above
// the words and returns its 32-bit result, with *result what it measured.
// On return the stack pointer, EBX, ESI, EDI and EBP are as the caller had
// them and the direction flag is clear, whatever the callee did. A
// structured exception inside the callee passes through (the fault guard's
// longjmp leaves this frame behind); a C++ exception cannot, as this frame
// has no unwind information.
extern "C" uint32_t __cdecl qprobe_checked_call(const void* function, const uint32_t* words,
                                                uint32_t count, CheckedCallResult* result);

}  // namespace probe

#endif
