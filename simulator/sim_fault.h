// Misbehaviour on request inside the simulated module: real processor
// faults, raised exceptions, a changed floating-point state and calls that
// never return.
#pragma once

#include "simulator/sim_settings.h"

namespace sim {

// Loads the x87 control word and the MXCSR the step is set to leave, if any,
// as given: pending x87 exception flags are left as they are.
void LeaveFpuState(const SimStepInjection& injection);

// The step's fault: an access violation (a write through a null pointer), an
// integer division by zero, or RaiseException with the step's code (not
// continuable). RaiseException may return all the same: under Wine when a
// vectored handler continues the exception (mingw-w64's thread library does
// so for 0x406D1388, the thread-naming code); the call then goes on. Outside
// Windows there are no raised exceptions; the process aborts instead.
void RaiseFault(const SimStepInjection& injection);

// Never returns when the step is set to hang: the calling thread sleeps for
// ever, using no processor time.
void HangIfSet(const SimStepInjection& injection);

}  // namespace sim
