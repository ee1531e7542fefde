// The smallest Win32 window program: the baseline of the start-up benchmark.
#include <windows.h>

#include "app/form1_layout.h"

// Closing the window reaches DefWindowProcA, which destroys it; the WM_DESTROY that follows posts
// the quit message that ends WinMain's loop.
static LRESULT CALLBACK MinimalProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = MinimalProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = "MinimalWindow";
    if (!RegisterClassA(&wc)) return 1;

    // The same client size as the probe's window.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT frame{0, 0, app::kForm1Layout.clientWidth, app::kForm1Layout.clientHeight};
    // Grows the client rectangle to the outer size CreateWindowExA expects, so left and top go
    // negative: with 3-pixel side borders, 0..300 becomes -3..303, a width of 306. Both calls must
    // get the same style.
    AdjustWindowRect(&frame, style, FALSE);
    HWND window = CreateWindowExA(0, wc.lpszClassName, "Minimal window", style, CW_USEDEFAULT, CW_USEDEFAULT,
                                  frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance,
                                  nullptr);
    if (!window) return 1;
    ShowWindow(window, show);

    MSG msg;
    // GetMessageA returns 0 for WM_QUIT and -1 on failure, so testing for more than 0 ends the
    // loop on either.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return static_cast<int>(msg.wParam);
}
