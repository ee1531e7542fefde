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

// Where qprobe_checked_call keeps, for one thread, what it must put back:
// EBX, ESI, EDI, EBP, the stack pointer, the return address and where the
// difference goes. Not on the stack, where a callee that takes more
// arguments than it was given would write over it.
struct CheckedCallArea {
    uint32_t ebx, esi, edi, ebp;
    uint32_t entryStackPointer;
    uint32_t returnAddress;
    int32_t* stackDifference;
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

// Calls function(words[0], ..., words[count - 1]) and returns its 32-bit
// result. *stackDifference is the stack pointer after the call minus the
// stack pointer before the words were pushed: 0 for a __stdcall callee with
// count words, -4 * count for a cdecl one. On return the stack pointer, EBX,
// ESI, EDI and EBP are as the caller had them and the direction flag is
// clear, whatever the callee did. A structured exception inside the callee
// passes through (the fault guard's longjmp leaves this frame behind); a
// C++ exception cannot, as this frame has no unwind information.
extern "C" uint32_t __cdecl qprobe_checked_call(const void* function, const uint32_t* words,
                                                uint32_t count, int32_t* stackDifference);

}  // namespace probe

#endif
