// Misbehaviour on request inside the simulated module: real processor
// faults, raised exceptions and a changed floating-point state.
#pragma once

#include "sim_settings.h"

// Loads the x87 control word and the MXCSR the step is set to leave, if any,
// as given: pending x87 exception flags are left as they are.
void LeaveFpuState(const SimStepInjection& injection);

// The step's fault: an access violation (a write through a null pointer), an
// integer division by zero, or RaiseException with the step's code (not
// continuable). Returns only for SimFault::None. Outside Windows there are
// no raised exceptions; the process aborts instead.
void RaiseFault(const SimStepInjection& injection);
