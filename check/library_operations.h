// The eight operations the binding imports, in binding order, with the bytes
// of arguments the 32-bit binding passes to each (the N of a __stdcall
// name's @N).
#pragma once

#include <cstdint>

#include "check/library_facts.h"

namespace check {

struct BoundOperation {
    const char* name;
    uint32_t argumentBytes;
};

extern const BoundOperation kBoundOperations[kOperationCount];

}  // namespace check
