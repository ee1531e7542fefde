// The program's floating-point state: set at start-up, and put back after
// every call into the library, which may leave it changed.
#pragma once

#include <cstdint>

namespace probe {

// x87: extended precision (bits 8-9 = 11), round to nearest (bits 10-11 =
// 00), all six exceptions masked (bits 0-5), as a reset unit has it. The
// fixed-point format relies on it.
constexpr uint16_t kProgramX87ControlWord = 0x037F;

// SSE: round to nearest, all six exceptions masked, no flush-to-zero, no
// denormals-are-zero, no exception flags. Doubles are computed in SSE.
constexpr uint32_t kProgramMxcsr = 0x1F80;

// Resets the x87 unit first (fninit: no exception flag left pending, and
// the register stack empty, whatever a library left on it; no compiled code
// keeps an x87 value across a call, nor across this), then loads both words. Only x86 has
// them.
inline void LoadProgramFpuState() {
#if (defined(__i386__) || defined(__x86_64__)) && defined(__GNUC__)
    const uint16_t control = kProgramX87ControlWord;
    __asm__ __volatile__("fninit\n\tfldcw %0"
                         :
                         : "m"(control)
                         : "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
#if defined(__SSE__)
    const uint32_t mxcsr = kProgramMxcsr;
    __asm__ __volatile__("ldmxcsr %0" : : "m"(mxcsr));
#endif
#endif
}

// The floating-point state as a library left it.
struct FpuState {
    uint16_t x87Control = kProgramX87ControlWord;
    uint16_t x87Tag = 0xFFFF;  // two bits a register, 11 for empty
    uint32_t mxcsr = kProgramMxcsr;

    // The x87 registers that hold a value.
    int X87Values() const {
        int values = 0;
        for (int shift = 0; shift < 16; shift += 2) values += ((x87Tag >> shift) & 3) != 3;
        return values;
    }
    // Anything other than the program's: control words, or values left.
    bool Changed() const {
        return x87Control != kProgramX87ControlWord || (mxcsr & ~0x3Fu) != kProgramMxcsr || x87Tag != 0xFFFF;
    }
};

// Reads it without changing it (fnstenv masks the x87 exceptions; fldenv
// puts them back). The program's values where x86 has no such state.
inline FpuState ReadFpuState() {
    FpuState state;
#if (defined(__i386__) || defined(__x86_64__)) && defined(__GNUC__)
    uint32_t environment[7];
    __asm__ __volatile__("fnstenv %0\n\tfldenv %0" : "=m"(environment));
    state.x87Control = static_cast<uint16_t>(environment[0]);
    state.x87Tag = static_cast<uint16_t>(environment[2]);
#if defined(__SSE__)
    __asm__ __volatile__("stmxcsr %0" : "=m"(state.mxcsr));
#endif
#endif
    return state;
}

// Puts the program's floating-point state back when the scope is left, by
// return or by exception: around each call into foreign code.
class ScopedProgramFpuState {
public:
    ScopedProgramFpuState() = default;
    ~ScopedProgramFpuState() { LoadProgramFpuState(); }
    ScopedProgramFpuState(const ScopedProgramFpuState&) = delete;
    ScopedProgramFpuState& operator=(const ScopedProgramFpuState&) = delete;
};

}  // namespace probe
