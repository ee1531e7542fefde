// Pieces of the reader shared between its source files.
#pragma once

#include "tools/uireader/reader.h"

namespace uireader {

std::string ClassOf(HWND window);
// WM_GETTEXT across processes, bounded so a hung target cannot block us.
std::string TextOf(HWND window, DWORD timeoutMs);
Box ScreenRect(HWND window);

// Reads a top-level window and its direct children; `process` is a handle to
// the window's process with VM access, for status-bar parts.
Window ReadWindow(HWND window, HANDLE process, DWORD timeoutMs);

// Waits up to `waitMs` for the process to end; once it has, sets `exited`
// and `exitCode` and returns true.
bool Ended(HANDLE process, DWORD waitMs, bool& exited, DWORD& exitCode);

// The top-level windows of the process, in z order.
std::vector<HWND> TopLevelWindowsOf(DWORD pid);

// The state of the main window, its owner and the windows either owns.
std::vector<WindowState> StatesOfMain(DWORD pid, HWND main);

// Gives the step's command and reads the windows of the process that belong
// to the main window afterwards; sets `exited` when the process ended.
StepResult RunStep(const CommandStep& step, DWORD pid, HANDLE process, HWND main, DWORD timeoutMs);

// Reads a message box; identifying its icon needs it painted, so this waits
// (bounded) for the icon to show.
MessageBoxSeen ReadMessageBox(HWND box, DWORD timeoutMs, DWORD pollMs);

// Captures a screen rectangle; an area off the screen comes back black.
Image CaptureScreen(const Box& area);

// Waits until the window and its children have nothing left to paint and two
// captures in a row agree, then returns the last capture.
Image CaptureWhenPainted(HWND window, DWORD timeoutMs, DWORD pollMs);

}  // namespace uireader
