// System commands to the program's windows, and their state afterwards.
#include "tools/uireader/internal.h"

#include <algorithm>

namespace uireader {

namespace {

struct Named {
    const char* name;
    Command command;
};

// Read in both directions, by ParseCommand and CommandName. A new command needs a row here and, if
// it is sent as WM_SYSCOMMAND, a case in SystemCommandOf.
const Named kCommands[] = {
    {"minimize", Command::Minimize},
    {"restore", Command::Restore},
    {"close", Command::Close},
    {"switch", Command::Switch},
};

HWND FindByClass(DWORD pid, const std::string& className) {
    for (HWND window : TopLevelWindowsOf(pid))
        if (ClassOf(window) == className) return window;
    return nullptr;
}

// The main window, its owner and the top-level windows owned by either.
std::vector<HWND> WindowsOfMain(DWORD pid, HWND main) {
    // The main window comes first, then its owner if it has one, then the others in the order
    // TopLevelWindowsOf gives them.
    std::vector<HWND> windows{main};
    HWND owner = GetWindow(main, GW_OWNER);
    if (owner) windows.push_back(owner);
    for (HWND window : TopLevelWindowsOf(pid)) {
        HWND itsOwner = GetWindow(window, GW_OWNER);
        // Without the null test, a main window that has no owner would match every other unowned
        // window, null being equal to null. The search keeps out the main window, which is itself
        // owned by the owner and already listed.
        if (itsOwner && (itsOwner == main || itsOwner == owner) &&
            std::find(windows.begin(), windows.end(), window) == windows.end())
            windows.push_back(window);
    }
    return windows;
}

WindowState StateOf(HWND window) {
    WindowState state;
    state.className = ClassOf(window);
    state.visible = IsWindowVisible(window) != 0;
    state.iconic = IsIconic(window) != 0;
    state.zoomed = IsZoomed(window) != 0;
    state.rect = ScreenRect(window);
    WINDOWPLACEMENT placement{};
    // GetWindowPlacement needs the length set beforehand. If the call fails, showCmd and
    // normalRect keep their initial values.
    placement.length = sizeof placement;
    if (GetWindowPlacement(window, &placement)) {
        state.showCmd = placement.showCmd;
        const RECT& r = placement.rcNormalPosition;
        // The placement holds edges while Box holds a size: 100,50 to 589,267 becomes 489x217.
        state.normalRect = Box{r.left, r.top, r.right - r.left, r.bottom - r.top};
    }
    return state;
}

WPARAM SystemCommandOf(Command command) {
    switch (command) {
    case Command::Minimize: return SC_MINIMIZE;
    case Command::Restore: return SC_RESTORE;
    case Command::Close: return SC_CLOSE;
    // RunStep handles Switch before it asks for a system command, so the 0 below is not sent.
    case Command::Switch: break;
    }
    return 0;
}

}  // namespace

std::vector<WindowState> StatesOfMain(DWORD pid, HWND main) {
    std::vector<WindowState> states;
    for (HWND window : WindowsOfMain(pid, main)) states.push_back(StateOf(window));
    return states;
}

// The name must match exactly, in lower case; on failure `command` is left as it was.
bool ParseCommand(const std::string& name, Command& command) {
    for (const Named& named : kCommands) {
        if (name == named.name) {
            command = named.command;
            return true;
        }
    }
    return false;
}

const char* CommandName(Command command) {
    for (const Named& named : kCommands)
        if (named.command == command) return named.name;
    return "?";
}

StepResult RunStep(const CommandStep& step, DWORD pid, HANDLE process, HWND main, DWORD timeoutMs) {
    StepResult result;
    result.step = step;
    HWND target = FindByClass(pid, step.windowClass);
    if (!target) {
        result.error = "no window of class " + Quote(step.windowClass);
    } else if (step.command == Command::Switch) {
        // Restores an iconic window (a message to its thread, answered before
        // this returns), otherwise brings it to the front.
        SwitchToThisWindow(target, TRUE);
    } else {
        // Sent, not posted: the command has been handled when this returns.
        DWORD_PTR ignored;
        if (!SendMessageTimeoutA(target, WM_SYSCOMMAND, SystemCommandOf(step.command), 0, SMTO_NORMAL, timeoutMs,
                                 &ignored))
            result.error = "the window did not answer the command";
    }
    // Close is judged by the end of the process, not only by the answer to the message. If the
    // process ends in time, no window states are read; if not, the error is set and the states are
    // still read below.
    if (step.command == Command::Close) {
        if (Ended(process, timeoutMs, result.exited, result.exitCode)) return result;
        result.error = "the process did not end within " + std::to_string(timeoutMs / 1000) + " s";
    }
    // Whatever the command left queued is done once the process is idle again.
    WaitForInputIdle(process, timeoutMs);
    // A wait of 0 only checks: a command other than Close may have ended the process too, and then
    // there are no windows left to read.
    if (Ended(process, 0, result.exited, result.exitCode)) return result;
    result.windows = StatesOfMain(pid, main);
    return result;
}

}  // namespace uireader
