// The same-work baseline of the start-up benchmark (bench/startup): what the
// program's window shows, in plain Win32 with nothing in between. A visible,
// zero-sized application window owns a fixed-border main window with the
// "MS Sans Serif" -11 font, twelve STATIC labels sized to their text and a
// common-controls status bar with one panel of text. The program is bound to
// Quilm6283.dll at load time, as the probe is, but calls nothing in it.
#include <windows.h>

#include <commctrl.h>

#include "binding/Quilm6283.h"

namespace {

struct LabelText {
    int left, top;
    const wchar_t* text;
};

const LabelText kLabels[12] = {
    {56, 32, L"Verze knihovny"},
    {56, 56, L"Typ a verze modulu"},
    {56, 80, L"Analogov\u00FD vstup AIN0"},
    {56, 104, L"\u010C\u00EDta\u010D CNT0"},
    {56, 128, L"Digit\u00E1ln\u00ED vstupy DIN0-DIN31"},
    {56, 152, L"Digit\u00E1ln\u00ED v\u00FDstupy DOUT0-DOUT31"},
    {256, 32, L"1.02"},
    {256, 56, L"QSIM6283v.0100"},
    {256, 80, L"1.234500"},
    {256, 104, L"4711"},
    {256, 128, L"0000A5F0h"},
    {256, 152, L"00000081h"},
};

const wchar_t kStatusText[] = L"Status komunikace: 0 - OK (simulovany modul)";

LRESULT CALLBACK MainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Keeps the import of Quilm6283.dll without calling it.
void* volatile g_boundToLibrary = reinterpret_cast<void*>(&QUILM6283_Version);

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    WNDCLASSW application{};
    application.lpfnWndProc = DefWindowProcW;
    application.hInstance = instance;
    application.lpszClassName = L"SameWorkApplication";
    WNDCLASSW main{};
    main.lpfnWndProc = MainProc;
    main.hInstance = instance;
    main.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    main.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    main.lpszClassName = L"SameWorkMain";
    if (!RegisterClassW(&application) || !RegisterClassW(&main)) return 1;

    HWND owner = CreateWindowExW(0, application.lpszClassName, L"same_work_window",
                                 WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, 0, 0,
                                 nullptr, nullptr, instance, nullptr);
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT frame{0, 0, 489, 217};
    AdjustWindowRect(&frame, style, FALSE);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    HWND window = CreateWindowExW(0, main.lpszClassName,
                                  L"P\u0159\u00EDklad pou\u017Eit\u00ED knihovny Quilm6283.dll", style,
                                  (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                                  (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, owner,
                                  nullptr, instance, nullptr);
    if (!owner || !window) return 1;

    HFONT font = CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"MS Sans Serif");
    HDC measure = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(measure, font);
    for (int i = 0; i < 12; ++i) {
        RECT extent{0, 0, 0, 0};
        DrawTextW(measure, kLabels[i].text, -1, &extent, DT_CALCRECT | DT_SINGLELINE);
        HWND label = CreateWindowExW(0, L"STATIC", kLabels[i].text, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_LEFTNOWORDWRAP,
                                     kLabels[i].left, kLabels[i].top, extent.right, extent.bottom, window,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(i + 1)), instance, nullptr);
        SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    SelectObject(measure, previous);
    DeleteDC(measure);

    INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_BAR_CLASSES};
    InitCommonControlsEx(&classes);
    HWND bar = CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE | CCS_NORESIZE | CCS_NOPARENTALIGN,
                               0, 217 - 19, 489, 19, window, reinterpret_cast<HMENU>(100), instance, nullptr);
    int rightEdge = 489;
    SendMessageW(bar, SB_SETPARTS, 1, reinterpret_cast<LPARAM>(&rightEdge));
    SendMessageW(bar, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(kStatusText));

    ShowWindow(window, show);
    UpdateWindow(window);
    ShowWindow(owner, SW_SHOWNA);

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    DeleteObject(font);
    return 0;
}
