#include "check/library_operations.h"

#include "binding/Quilm6283.h"

namespace check {

namespace {

// Each argument of an operation is a pointer or a 32-bit word: one 4-byte
// stack slot of the 32-bit binding, whatever the size on this build.
template <typename Result, typename... Arguments>
constexpr uint32_t ArgumentBytes(Result (QUILM6283_CALL*)(Arguments...)) {
#if defined(_WIN32) && !defined(_WIN64)
    static_assert(((sizeof(Arguments) == 4) && ...), "every argument takes one 4-byte slot");
#endif
    return static_cast<uint32_t>(4 * sizeof...(Arguments));
}

}  // namespace

#define QPROBE_BOUND_OPERATION(name) {#name, ArgumentBytes(&name)}

const BoundOperation kBoundOperations[kOperationCount] = {
    QPROBE_BOUND_OPERATION(QUILM6283_Version),
    QPROBE_BOUND_OPERATION(QUILM6283_Init),
    QPROBE_BOUND_OPERATION(QUILM6283_SetConfig),
    QPROBE_BOUND_OPERATION(QUILM6283_GetConfig),
    QPROBE_BOUND_OPERATION(QUILM6283_Send1),
    QPROBE_BOUND_OPERATION(QUILM6283_Send),
    QPROBE_BOUND_OPERATION(QUILM6283_Error),
    QPROBE_BOUND_OPERATION(QUILM6283_Done),
};

}  // namespace check
