#include "sim_fault.h"

// Volatile operands keep the compiler from seeing the null pointer or the
// zero divisor, so the faulting instruction is really executed.
void RaiseFault(SimFault fault) {
    if (fault == SimFault::AccessViolation) {
        volatile int* volatile target = nullptr;
        *target = 6283;
    } else if (fault == SimFault::DivideByZero) {
        volatile int divisor = 0;
        volatile int quotient = 6283 / divisor;
        (void)quotient;
    }
}
