// Messages for structured exceptions caught by the fault guard (Windows).
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "text/fixed_text.h"

namespace probe {

// The message for an exception record, e.g. "Access violation at address
// 6E281234 in module 'Quilm6283.dll'. Write of address 00000000",
// "Division by zero", or for a code without a text of its own "External
// exception " and the code in eight upper-case hexadecimal digits
// ("External exception E0001234"). An empty module name leaves out the
// "in module" part. Wine's stub for a missing export (0x80000100) gives
// "Quilm6283.dll lacks the operation QUILM6283_Done" from the two names it
// passes, when both can be read as names.
std::string DescribeException(const EXCEPTION_RECORD& record, const std::string& moduleName);

// The same, appended to `text`, without allocating.
void FormatException(const EXCEPTION_RECORD& record, const char* moduleName, text::FixedText& text);

// The file name, without folder, of the module that holds the address;
// empty when no module does.
std::string ModuleNameAt(const void* address);

// The same, appended to `text`, without allocating; a module whose path is
// longer than MAX_PATH characters is named by its path's first MAX_PATH.
void AppendModuleNameAt(const void* address, text::FixedText& text);

}  // namespace probe
