// The library host's binding to Quilm6283.dll: the delay-load helper binds
// the operations to the module the host loaded, instead of loading the DLL
// by name a second time.
#pragma once

#include <windows.h>

namespace cli {

void BindLoadedLibrary(HMODULE module);

}  // namespace cli
