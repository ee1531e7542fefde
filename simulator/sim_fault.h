// Real processor faults, raised on request inside the simulated module.
#pragma once

#include "sim_settings.h"

// An access violation (a write through a null pointer) or an integer
// division by zero; returns only for SimFault::None.
void RaiseFault(SimFault fault);
