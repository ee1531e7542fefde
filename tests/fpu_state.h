// The floating-point state as the program sees it, for the tests of the
// library gate.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "probe/fpu.h"

struct FpuState {
    uint16_t x87Control = 0;
    uint16_t x87Status = 0;
    uint16_t x87Tag = 0xFFFF;  // two bits a register, 11 for empty
    uint32_t mxcsr = 0;
};

// Reads without changing anything: fnstcw and fnstsw do not wait for pending
// exceptions.
inline FpuState CurrentFpuState() {
    FpuState state;
#if (defined(__i386__) || defined(__x86_64__)) && defined(__GNUC__)
    __asm__ __volatile__("fnstcw %0" : "=m"(state.x87Control));
    __asm__ __volatile__("fnstsw %0" : "=m"(state.x87Status));
    // fnstenv masks the x87 exceptions; fldenv puts the environment back.
    uint32_t environment[7];
    __asm__ __volatile__("fnstenv %0\n\tfldenv %0" : "=m"(environment));
    state.x87Tag = static_cast<uint16_t>(environment[2]);
#if defined(__SSE__)
    __asm__ __volatile__("stmxcsr %0" : "=m"(state.mxcsr));
#endif
#endif
    return state;
}

// The program's own control words. MXCSR's exception flags (bits 0-5) are
// left out: they are sticky and say nothing about how the next operation
// computes.
inline bool HasProgramControlWords(const FpuState& state) {
#if (defined(__i386__) || defined(__x86_64__)) && defined(__GNUC__)
    return state.x87Control == probe::kProgramX87ControlWord && (state.mxcsr & ~0x3Fu) == probe::kProgramMxcsr;
#else
    (void)state;
    return true;
#endif
}

// No x87 exception flag (status bits 0-5) is set.
inline bool NoX87ExceptionFlags(const FpuState& state) { return (state.x87Status & 0x3F) == 0; }

// Nothing is left on the x87 register stack.
inline bool X87StackEmpty(const FpuState& state) { return state.x87Tag == 0xFFFF; }

inline std::string Show(const FpuState& state) {
    char text[80];
    std::snprintf(text, sizeof text, "x87 control %04X status %04X tag %04X, MXCSR %08X",
                  static_cast<unsigned>(state.x87Control), static_cast<unsigned>(state.x87Status),
                  static_cast<unsigned>(state.x87Tag), static_cast<unsigned>(state.mxcsr));
    return text;
}
