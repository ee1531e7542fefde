// Loading the library into the process that calls it (the library host):
// under the fault guard, with the program's floating-point state after it.
#pragma once

#include <windows.h>

#include <string>

#include "check/library_facts.h"

namespace cli {

// Loads the DLL at the full path `path`, its own folder first for the DLLs it
// needs, without the system's error boxes; an exception inside its
// initialisation is a failed load. `module` is the module loaded, left
// loaded, or null.
check::LoadOutcome LoadLibraryFile(const std::string& path, HMODULE& module);

// After a load: each operation, in binding order, resolved by its plain name.
void ResolveOperations(HMODULE module, bool (&resolved)[check::kOperationCount]);

}  // namespace cli
