/*
 * Answers the delay-load helper's request for the DLL with the module handed to BindLoadedLibrary,
 * so that call has to come before the first delay-loaded one.
 */
#include "binding/Quilm6283.h"
#include "cli/library_binding.h"

#include <windows.h>
#include <delayimp.h>

#include "check/dll_search.h"

namespace cli {

namespace {

HMODULE gLoadedModule = nullptr;

FARPROC WINAPI BindToLoadedModule(unsigned notification, PDelayLoadInfo info) {
    if (notification == dliNotePreLoadLibrary && gLoadedModule && info && info->szDll &&
        check::SameName(info->szDll, QUILM6283_LIBRARY_FILE))
        return reinterpret_cast<FARPROC>(gLoadedModule);
    // Null lets the helper go on as usual.
    return nullptr;
}

}  // namespace

void BindLoadedLibrary(HMODULE module) { gLoadedModule = module; }

}  // namespace cli

extern "C" {
PfnDliHook __pfnDliNotifyHook2 = cli::BindToLoadedModule;
}
