// Quilm6283Probe: runs the module probe while its window is created, then
// shows the results until the window is closed.
#include <windows.h>

#include <exception>

#include "app/form1.h"
#include "app/watch.h"
#include "binding/Quilm6283.h"
#include "probe/containment.h"
#include "probe/fpu.h"
#include "ui/app_title.h"
#include "ui/application.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int showCommand) {
    probe::LoadProgramFpuState();
    probe::InstallContainment(&app::EndFatally);
    probe::ContainEndingsOutsideCalls();
    // Bound at load time: the loader has mapped it before this runs.
    if (HMODULE library = GetModuleHandleA(QUILM6283_LIBRARY_FILE)) probe::InterceptProcessEnding(library);
    // Its thread shows the containment's box, and asks about a call that
    // does not return; started last, so that its start does not hold up the
    // interception.
    app::StartWatch(ui::ApplicationTitle().c_str());
    int exitCode = 0;
    // Reached only when a window itself cannot be made: the form's is
    // reported in a box the application window owns, the application
    // window's in one without owner.
    try {
        ui::Application application;
        try {
            TForm1 Form1(application);
            exitCode = application.Run(showCommand);
        } catch (const std::exception& error) {
            application.ShowException(error.what());
        }
    } catch (const std::exception& error) {
        ui::ShowExceptionBox(nullptr, ui::ApplicationTitle(), error.what());
    }
    app::AwaitEnding();
    return exitCode;
}
