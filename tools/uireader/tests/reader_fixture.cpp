// A window whose contents the reader's own test knows exactly.
//   reader_fixture [stop|exclamation] [ignore-close] [exit-early]
//                  [crash-before-window|crash-after-show]
// "stop" or "exclamation" shows a message box with that icon before the
// window; "ignore-close" makes the window ignore WM_CLOSE; "exit-early" ends
// with code 5 before any window. The crashes write through a null pointer,
// before any window or once the window is shown, so that the system's crash
// dialog comes up. Closing the window ends with exit code 3.
#include <windows.h>
#include <commctrl.h>

#include <cstring>

namespace {

// Puts up one window with a label and a two-part status bar, at fixed places and with fixed texts,
// so that a test can compare them exactly. The main function acts on its arguments in order, then
// makes the window and runs the message loop. The window procedure builds the controls and finds
// its Fixture through the window's user data, which points into the main function's frame. Closing
// the window posts the quit message that carries the exit code.
const char kClass[] = "ReaderFixture";
const int kLabelId = 7;
const int kStatusId = 100;

struct Fixture {
    bool ignoreClose = false;
};

LRESULT CALLBACK FixtureProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Fixture* fixture = reinterpret_cast<Fixture*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    switch (message) {
    // The Fixture pointer is stored here, and the default procedure must still run, since a zero
    // result would abort the creation. Messages sent before this one find a null pointer.
    case WM_NCCREATE:
        SetWindowLongPtrA(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams));
        break;
    case WM_CREATE: {
        HINSTANCE instance = reinterpret_cast<CREATESTRUCTA*>(lParam)->hInstance;
        CreateWindowExA(0, "STATIC", "Blue", WS_CHILD | WS_VISIBLE | SS_LEFT, 10, 20, 50, 13, window,
                        reinterpret_cast<HMENU>(kLabelId), instance, nullptr);
        HWND bar = CreateWindowExA(0, STATUSCLASSNAMEA, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, window,
                                   reinterpret_cast<HMENU>(kStatusId), instance, nullptr);
        // Right edges in pixels: the first part ends at 100, and -1 stretches the second to the
        // bar's end.
        int edges[2] = {100, -1};
        SendMessageA(bar, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(edges));
        SendMessageA(bar, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>("one"));
        // The low byte is the part's index, the bits above it the draw type.
        SendMessageA(bar, SB_SETTEXTA, 1 | SBT_POPOUT, reinterpret_cast<LPARAM>("two"));
        return 0;
    }
    case WM_SIZE:
        // A status bar places itself at the parent's bottom when it gets WM_SIZE; it was created
        // with no size.
        SendMessageA(GetDlgItem(window, kStatusId), WM_SIZE, wParam, lParam);
        return 0;
    case WM_CTLCOLORSTATIC:
        SetTextColor(reinterpret_cast<HDC>(wParam), RGB(0, 0, 255));
        SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_CLOSE:
        if (fixture && fixture->ignoreClose) return 0;
        break;
    case WM_DESTROY:
        PostQuitMessage(3);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

bool HasArg(int argc, char** argv, const char* name) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (HasArg(argc, argv, "exit-early")) return 5;
    if (HasArg(argc, argv, "crash-before-window")) *static_cast<volatile int*>(nullptr) = 1;
    InitCommonControls();
    // The call blocks until the box is answered, so the main window does not exist while the box
    // is up.
    if (HasArg(argc, argv, "stop")) MessageBoxA(nullptr, "Fixture message.", "Fixture box", MB_OK | MB_ICONSTOP);
    if (HasArg(argc, argv, "exclamation"))
        MessageBoxA(nullptr, "Fixture warning.", "Fixture box", MB_OK | MB_ICONEXCLAMATION);

    Fixture fixture;
    fixture.ignoreClose = HasArg(argc, argv, "ignore-close");
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA wc{};
    wc.lpfnWndProc = FixtureProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = kClass;
    RegisterClassA(&wc);

    const DWORD style = WS_OVERLAPPEDWINDOW;
    // This is the client area; the frame is added around it, which makes left and top negative,
    // hence the differences below.
    RECT frame{0, 0, 300, 120};
    AdjustWindowRect(&frame, style, FALSE);
    HWND window = CreateWindowExA(0, kClass, "Fixture \xE9", style, 40, 30, frame.right - frame.left,
                                  frame.bottom - frame.top, nullptr, nullptr, instance, &fixture);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    GetStartupInfoA(&startup);
    // Honours the show command of whoever started the process.
    ShowWindow(window, (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWNORMAL);
    // Paints at once, without waiting for the message loop, so the window is drawn before a crash
    // asked for below.
    UpdateWindow(window);
    if (HasArg(argc, argv, "crash-after-show")) *static_cast<volatile int*>(nullptr) = 1;

    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return static_cast<int>(msg.wParam);
}
