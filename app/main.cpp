// Quilm6283Probe: runs the module probe while its window is created, then
// shows the results until the window is closed.
#include <windows.h>

#include <exception>

#include "form1.h"
#include "probe/fpu.h"
#include "ui/application.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int showCommand) {
    SetFpuExtendedPrecision();
    ui::Application application;
    try {
        TForm1 Form1(application);
        return application.Run(showCommand);
    } catch (const std::exception& error) {
        // Only when the window itself cannot be made.
        application.ShowException(error.what());
    }
    return 0;
}
