/*
 * Loads a DLL into the calling process and reports the outcome as data, with no system error box
 * and no structured exception passed on. LoadLibraryFile comes first, since the module it fills in
 * is what ResolveOperations looks names up in; a null module there marks every operation
 * unresolved.
 */
#include "cli/library_load_win.h"

#include "check/library_operations.h"
#include "probe/fault_guard.h"
#include "probe/fpu.h"
#include "win/code_page.h"
#include "win/system_error_text.h"

namespace cli {

check::LoadOutcome LoadLibraryFile(const std::string& path, HMODULE& module) {
    check::LoadOutcome outcome;
    outcome.tried = true;
    const std::wstring wide = win::Utf8ToWide(path);
    const UINT errorMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    DWORD error = 0;
    try {
        const probe::ScopedProgramFpuState fpu;
        probe::RunGuarded([&] {
            module = LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
            // Read at once, inside the guarded call, before another system call can replace the
            // thread's error code.
            error = module ? 0 : GetLastError();
        });
        outcome.loaded = module != nullptr;
        if (!outcome.loaded) {
            outcome.error = error;
            outcome.text = win::SystemErrorText(error);
        }
    } catch (const probe::StructuredException& exception) {
        // The exception may have cut the assignment off, so the caller's variable is cleared here.
        module = nullptr;
        outcome.error = exception.Code();
        outcome.text = exception.what();
    }
    SetErrorMode(errorMode);
    return outcome;
}

void ResolveOperations(HMODULE module, bool (&resolved)[check::kOperationCount]) {
    for (int i = 0; i < check::kOperationCount; ++i)
        resolved[i] = module && GetProcAddress(module, check::kBoundOperations[i].name) != nullptr;
}

}  // namespace cli
