// A small UI-automation reader: starts a program, answers its message boxes,
// reads its main window and child controls from outside with ordinary window
// messages, optionally captures the window from the screen, then closes it
// with WM_CLOSE and collects the exit code.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace uireader {

// A rectangle as left, top, width and height.
struct Box {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int right() const { return left + width; }
    int bottom() const { return top + height; }
};

bool operator==(const Box& a, const Box& b);
inline bool operator!=(const Box& a, const Box& b) { return !(a == b); }
// "at left,top size widthxheight", as the reader's lines show a rectangle.
std::string Place(const Box& box);

struct StatusPart {
    Box rect;              // in the status bar's client coordinates (SB_GETRECT)
    int rightEdge = 0;     // as SB_GETPARTS gives it; -1 runs to the bar's end
    std::string text;      // SB_GETTEXT
    unsigned drawType = 0; // SBT_* flags from the high word of SB_GETTEXT
};

struct Control {
    std::string className;
    int id = 0;
    Box rect;               // in the parent's client coordinates
    std::string text;       // WM_GETTEXT, code-page bytes
    bool visible = false;
    DWORD style = 0;
    bool isStatusBar = false;
    bool simpleMode = false;        // SB_ISSIMPLE
    std::vector<StatusPart> parts;  // status bars only
    std::string partsError;         // why the parts could not be read
};

struct Window {
    HWND handle = nullptr;
    std::string className;
    std::string title;
    Box rect;                  // outer rectangle, screen coordinates
    POINT clientOrigin{0, 0};  // top left of the client area, screen coordinates
    int clientWidth = 0;
    int clientHeight = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    bool visible = false;
    bool zoomed = false;
    bool iconic = false;
    bool hasOwner = false;
    std::string ownerClass;
    std::string ownerText;
    bool ownerVisible = false;
    Box ownerRect;
    std::vector<Control> controls;  // direct children, in z order
};

struct MessageBoxSeen {
    std::string caption;
    std::string text;                  // the STATIC child with ID 0xFFFF
    std::string icon;                  // stop, exclamation, information, question, none or unknown
    std::vector<std::string> buttons;  // button texts
    bool mainWindowVisible = false;    // whether a main window was visible when it appeared
    bool answered = false;             // OK (or the only button) was pressed
};

// Pixels as 0x00RRGGBB, rows top-down.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

struct ColourCount {
    uint32_t rgb = 0;
    int count = 0;
};

// A system command the reader gives one of the program's top-level windows
// after reading the main window, as the taskbar and the window manager do.
enum class Command {
    Minimize,  // WM_SYSCOMMAND SC_MINIMIZE: the minimize box, the system menu, the keyboard
    Restore,   // WM_SYSCOMMAND SC_RESTORE: a click on a minimized taskbar button, its menu
    Close,     // WM_SYSCOMMAND SC_CLOSE: the taskbar button's menu
    Switch,    // SwitchToThisWindow(window, TRUE): task switching with Alt+Tab
};

struct CommandStep {
    std::string windowClass;  // the first top-level window of the process of this class
    Command command = Command::Minimize;
};

// "minimize", "restore", "close" or "switch"; false for anything else.
bool ParseCommand(const std::string& name, Command& command);
const char* CommandName(Command command);

// A top-level window's state as the system reports it.
struct WindowState {
    std::string className;
    bool visible = false;
    bool iconic = false;
    bool zoomed = false;
    Box rect;        // GetWindowRect
    UINT showCmd = 0;  // GetWindowPlacement
    Box normalRect;  // the restored position, GetWindowPlacement
};

struct StepResult {
    CommandStep step;
    std::string error;               // empty when the command was delivered; code-page text
    std::vector<WindowState> windows;  // the main window, its owner and the windows it owns
    bool exited = false;             // the process had ended after the command
    DWORD exitCode = 0;
};

// Paths and arguments are UTF-16, so that any folder will do whatever the
// code page; window classes are code-page text, as the window texts are.
struct RunOptions {
    std::wstring exe;                // path of the program
    std::vector<std::wstring> args;  // its command-line arguments
    std::wstring workDir;            // empty: the program's folder
    int show = -1;                  // SW_* passed through STARTUPINFO, or -1 for none
    DWORD timeoutMs = 30000;        // bound of each step's waits
    DWORD pollMs = 10;              // interval between looks at the process's windows
    std::string mainClass;          // empty: any visible top-level window with an area, not a dialog
    bool capture = false;           // capture the main window from the screen
    std::vector<CommandStep> steps; // given after reading (and capturing) the main window
};

struct RunResult {
    bool started = false;
    std::string error;  // empty when the run went as expected; UTF-8, as it names paths
    bool timedOut = false;  // a step did not end within the timeout
    DWORD pid = 0;
    std::vector<MessageBoxSeen> boxes;
    bool windowFound = false;
    Window window;
    Image image;               // the window's outer rectangle, when captured
    double msToVisible = 0;    // from CreateProcess to the main window being visible
    SIZE_T peakWorkingSet = 0; // of the process, read just before closing it
    std::vector<WindowState> windowsAtStart;  // as steps' windows, when the main window was read
    std::vector<StepResult> steps;  // one per step given; none after the process ended
    bool exited = false;
    DWORD exitCode = 0;
};

// Runs the program and reads it as described above. Never throws; whatever
// went wrong is in `error`, and a process still running at the end is ended.
// Each step (start, waiting for the main window, reading a message box,
// reading and capturing the window, waiting for the end after WM_CLOSE) ends
// within about the timeout, even when a call into the target never returns:
// the result is then what was seen until that step, with `timedOut` set.
RunResult RunAndRead(const RunOptions& options);

const Control* FindControl(const Window& window, int id);

// The control's rectangle within the captured image.
Box ControlInImage(const Window& window, const Control& control);

// The colours within `area` of `image`, the most frequent first (ties by
// colour value); `area` is clipped to the image.
std::vector<ColourCount> ColoursIn(const Image& image, const Box& area);

// The colours of the area other than its most frequent one (taken as the
// background), as the set of their values, ascending.
std::vector<uint32_t> ForegroundColours(const Image& image, const Box& area);

// How the lines give texts: in the code page, as the windows hold them, or
// converted to UTF-8 (for a Linux terminal). The error follows suit.
enum class Output { CodePage, Utf8 };

// Readable lines, one per item, texts quoted.
std::vector<std::string> Describe(const RunResult& result, Output output = Output::CodePage);
std::string Quote(const std::string& text);

// A message box's two lines, as Describe gives them (code-page text).
std::vector<std::string> MessageBoxLines(const MessageBoxSeen& box);

// The window's texts as a table: a line for each row of Static controls (one
// top edge a row, by top edge, then left edge; the leftmost the caption, the
// others its value after one blank each), the captions padded to the widest
// and two blanks more, in characters; then the first part of the status bar,
// or "(status line empty)"; then the message boxes read, shown or not a
// window. Control characters escaped as \xNN, the rest as the window holds
// it.
std::vector<std::string> Table(const RunResult& result, Output output = Output::CodePage);

// A program's exit code, by name: the window program's own codes (3, 5),
// the statuses a process ends with ("0xC0000135 (a DLL was not found)"),
// "exit code N" otherwise.
std::string ExitText(DWORD code);

// How a run ended, for the exit code of the reader's --table and --wait,
// with notes in words (UTF-8 with Output::Utf8, as the reader's messages).
struct Ending {
    enum Code {
        Read = 0,           // read, and it ended with 0 when closed
        Failed = 1,         // the reader could not do its part (start, read, write the picture)
        TimedOut = 3,       // no window, or no end, within the wait
        NeverRan = 4,       // the loader ended it before it ran (a DLL it needs refused)
        EndedWithCode = 5,  // it ended with another code, before or after its window
    };
    Code code = Read;
    std::vector<std::string> notes;
};

// The run's end, `program` named in the notes (UTF-8), `waitSeconds` the
// bound of the wait for its window.
Ending HowItEnded(const RunResult& result, const std::string& program, int waitSeconds,
                  Output output = Output::CodePage);
// A program that was started and waited for, unread.
Ending HowItEnded(DWORD exitCode, const std::string& program, Output output = Output::CodePage);

// Starts the program and waits, without bound, for it to end: sets
// `started`, `exited` and `exitCode`, or `error`.
RunResult RunToEnd(const RunOptions& options);

// Under Wine on a display without a window manager (Xvfb): makes the
// programs started from now on use unmanaged windows, which Wine places and
// maximizes itself. Managed windows there wait in vain for the window
// manager on every hide (2 s each) and are never maximized. Writes
// HKCU\Software\Wine\X11 Driver\Managed = "N" into the current prefix.
bool UseUnmanagedWineWindows();

// The pixels of a fresh 32-bit top-down bitmap of width x height after
// `paint` has drawn into a memory DC holding it; empty when it cannot be made.
Image PaintImage(int width, int height, const std::function<void(HDC)>& paint);

// Writes the image as a PNG file; false when it cannot.
bool WritePng(const Image& image, const std::wstring& path);

}  // namespace uireader
