#include "check/library_operations.h"

#include "binding/Quilm6283_operations.h"

namespace check {

// From the binding's one table of the operations, which the header's
// prototypes are held to.
const BoundOperation kBoundOperations[kOperationCount] = {
#define QPROBE_BOUND_OPERATION(name, words, needsLink) {"QUILM6283_" #name, 4 * (words)},
    QUILM6283_OPERATIONS(QPROBE_BOUND_OPERATION)
#undef QPROBE_BOUND_OPERATION
};

#define QPROBE_COUNT_OPERATION(name, words, needsLink) +1
static_assert(0 QUILM6283_OPERATIONS(QPROBE_COUNT_OPERATION) == kOperationCount,
              "kOperationCount is the binding's number of operations");
#undef QPROBE_COUNT_OPERATION

}  // namespace check
