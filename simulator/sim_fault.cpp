/*
 * Carries out a step's injected misbehaviour on the calling thread, each function acting only when
 * its own field is set. The module calls them in the order state, fault, hang, so a fault runs
 * under the floating-point state just loaded, and a hang is reached only if no fault ended the
 * call.
 */
#include "simulator/sim_fault.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <chrono>
#include <thread>
#endif

namespace sim {

void LeaveFpuState(const SimStepInjection& injection) {
#if (defined(__i386__) || defined(__x86_64__)) && defined(__GNUC__)
    if (injection.setsX87) {
        // If this word unmasks an exception already pending, the next waiting x87 instruction
        // faults, not the load.
        const uint16_t control = injection.x87ControlWord;
        __asm__ __volatile__("fldcw %0" : : "m"(control));
    }
#if defined(__SSE__)
    if (injection.setsMxcsr) {
        // A value with reserved bits set makes the load itself fault.
        const uint32_t mxcsr = injection.mxcsr;
        __asm__ __volatile__("ldmxcsr %0" : : "m"(mxcsr));
    }
#endif
#else
    (void)injection;
#endif
}

// Volatile operands keep the compiler from seeing the null pointer or the
// zero divisor, so the faulting instruction is really executed.
void RaiseFault(const SimStepInjection& injection) {
    if (injection.fault == SimFault::AccessViolation) {
        volatile int* volatile target = nullptr;
        *target = 6283;
    } else if (injection.fault == SimFault::DivideByZero) {
        volatile int divisor = 0;
        volatile int quotient = 6283 / divisor;
        (void)quotient;
    } else if (injection.fault == SimFault::Raise) {
#ifdef _WIN32
        RaiseException(injection.raiseCode, EXCEPTION_NONCONTINUABLE, 0, nullptr);
#else
        std::abort();
#endif
    }
}

void HangIfSet(const SimStepInjection& injection) {
    if (!injection.hangs) return;
    // Outside Windows each sleep ends after 24 hours, so the loop starts another.
    for (;;) {
#ifdef _WIN32
        Sleep(INFINITE);
#else
        std::this_thread::sleep_for(std::chrono::hours(24));
#endif
    }
}

}  // namespace sim
