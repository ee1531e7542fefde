// Quilm6283Probe: runs the module probe while its window is created, then
// shows the results until the window is closed.
#include <windows.h>

#include <exception>

#include "app/form1.h"
#include "probe/fpu.h"
#include "ui/app_title.h"
#include "ui/application.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int showCommand) {
    probe::SetFpuExtendedPrecision();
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
