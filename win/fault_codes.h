// The exception codes of processor faults that have a message of their own,
// and which of them are floating-point (x87 or SSE) faults. Access
// violations are not among them: their message needs the exception record.
#pragma once

#include <windows.h>

namespace win {

// "Division by zero", "Floating point overflow", ...; null for a code
// without a message of its own.
const char* FaultText(DWORD code);

// Whether the code is a floating-point fault, after which the x87 may still
// hold the pending exception.
bool IsFloatingPointFault(DWORD code);

}  // namespace win
