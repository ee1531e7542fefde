/*
 * Turns the two stack measurements of a library call into message text, working only from its
 * arguments.
 */
#include "probe/stack_check.h"

namespace probe {

std::optional<std::string> ArgumentSizeMismatch(const std::string& operation, int32_t difference,
                                                uint32_t bytesPassed) {
    // Widened to 64 bits so that negating it and adding the signed difference cannot wrap.
    const int64_t passed = bytesPassed;
    if (difference == 0 || difference == -passed) return std::nullopt;
    // What the callee removed from the stack: its own argument bytes.
    const int64_t taken = passed + difference;
    // With 20 bytes passed, a difference of -4 gives 16 taken, while -24 gives -4, reported as 4
    // bytes more.
    if (taken < 0)
        return operation + " left " + std::to_string(-taken) +
               " bytes more on the stack than its " + std::to_string(passed) +
               " bytes of arguments";
    return operation + " took " + std::to_string(taken) + " bytes of arguments; the binding passes " +
           std::to_string(passed);
}

std::string GuardZoneChanged(const std::string& operation) {
    return operation + " wrote into the stack above its arguments";
}

}  // namespace probe
