// Quilm6283Probe: runs the module probe while its window is created, then
// shows the results until the window is closed.
#include <windows.h>

#include <exception>

#include "app/form1.h"
#include "binding/Quilm6283.h"
#include "probe/containment.h"
#include "probe/fpu.h"
#include "ui/app_title.h"
#include "ui/application.h"

namespace {

// The exit code after the library ended the run where no call returns: a
// fault in a thread of its own, the process or the probe's thread ended.
const UINT kExitLibraryEndedRun = 3;

// The box, unless the probe's thread is ending under the loader lock, then
// the end: the process is no longer sound.
void EndFatally(const probe::FatalEvent& event) {
    if (!event.underLoaderLock) ui::ShowExceptionBox(nullptr, ui::ApplicationTitle(), event.message);
    TerminateProcess(GetCurrentProcess(), kExitLibraryEndedRun);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int showCommand) {
    probe::LoadProgramFpuState();
    probe::InstallContainment(EndFatally);
    // Bound at load time: the loader has mapped it before this runs.
    if (HMODULE library = GetModuleHandleA(QUILM6283_LIBRARY_FILE)) probe::InterceptProcessEnding(library);
    // Reached only when a window itself cannot be made: the form's is
    // reported in a box the application window owns, the application
    // window's in one without owner.
    try {
        ui::Application application;
        try {
            TForm1 Form1(application);
            return application.Run(showCommand);
        } catch (const std::exception& error) {
            application.ShowException(error.what());
        }
    } catch (const std::exception& error) {
        ui::ShowExceptionBox(nullptr, ui::ApplicationTitle(), error.what());
    }
    return 0;
}
