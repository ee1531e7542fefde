// Texts for processor faults caught by the fault guard.
#pragma once

#include <windows.h>

#include <string>

namespace ui {

// The faults the guard turns into exceptions: access violation, integer
// division by zero and overflow, floating-point faults, illegal and
// privileged instruction, stack overflow.
bool IsGuardedFault(DWORD code);

// The message for a fault, e.g. "Access violation at address 6E281234 in
// module 'Quilm6283.dll'. Write of address 00000000" or "Division by zero".
// An empty module name leaves out the "in module" part.
std::string DescribeFault(const EXCEPTION_RECORD& record, const std::string& moduleName);

// The file name, without folder, of the module that holds the address;
// empty when no module does.
std::string ModuleNameAt(const void* address);

}  // namespace ui
