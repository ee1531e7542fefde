#include "binding/Quilm6283.h"
#include "cli/library_binding.h"

#include <windows.h>
#include <delayimp.h>

#include "check/dll_search.h"
#include "check/library_inspect.h"
#include "probe/containment.h"

namespace cli {

namespace {

HMODULE inspectedModule = nullptr;

// The delay-load helper binds Quilm6283.dll to the module inspected, instead
// of loading it by name a second time.
FARPROC WINAPI BindInspectedModule(unsigned notification, PDelayLoadInfo info) {
    if (notification == dliNotePreLoadLibrary && inspectedModule && info && info->szDll &&
        check::SameName(info->szDll, QUILM6283_LIBRARY_FILE))
        return reinterpret_cast<FARPROC>(inspectedModule);
    return nullptr;
}

}  // namespace

check::LibraryFacts InspectAndBind(const std::optional<std::string>& path) {
    check::Inspection inspection = check::InspectLibrary(path);
    if (inspection.module) {
        inspectedModule = inspection.module;
        probe::InterceptProcessEnding(inspection.module);
    }
    return std::move(inspection.facts);
}

}  // namespace cli

extern "C" {
PfnDliHook __pfnDliNotifyHook2 = cli::BindInspectedModule;
}
