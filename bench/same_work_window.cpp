// The same-work baseline of the start-up benchmark (bench/startup): what the
// program's window shows, in plain Win32 with nothing in between. A visible,
// zero-sized application window owns a fixed-border main window with the
// form's font, twelve STATIC labels sized to their text and a
// common-controls status bar with one panel of text. The places, captions,
// title, font and sizes are the program's own (app/form1_layout.h), the
// values those it shows against the simulated module. The program is bound
// to Quilm6283.dll at load time, as the probe is, but calls nothing in it.
#include <windows.h>

#include <commctrl.h>

#include "app/form1_layout.h"
#include "binding/Quilm6283.h"

namespace {

using app::kForm1Labels;
using app::kForm1Layout;
using app::kStatusBar1Layout;

// What Label7 to Label12 and the status bar show after a full probe.
const wchar_t* const kValues[6] = {L"1.02", L"QSIM6283v.0100", L"1.234500", L"4711", L"0000A5F0h", L"00000081h"};
const wchar_t kStatusText[] = L"Status komunikace: 0 - OK (simulovany modul)";

// A UTF-8 text of the layout in UTF-16, for the wide calls.
struct Wide {
    explicit Wide(const char* utf8) {
        if (MultiByteToWideChar(CP_UTF8, 0, utf8, -1, text, sizeof text / sizeof text[0]) == 0) text[0] = L'\0';
    }
    wchar_t text[256];
};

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
    const int clientWidth = kForm1Layout.clientWidth, clientHeight = kForm1Layout.clientHeight;
    RECT frame{0, 0, clientWidth, clientHeight};
    AdjustWindowRect(&frame, style, FALSE);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    HWND window = CreateWindowExW(0, main.lpszClassName, Wide(kForm1Layout.captionUtf8).text, style,
                                  (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                                  (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, owner,
                                  nullptr, instance, nullptr);
    if (!owner || !window) return 1;

    HFONT font = CreateFontW(kForm1Layout.fontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                             Wide(kForm1Layout.fontFace).text);
    HDC measure = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(measure, font);
    for (int i = 0; i < 12; ++i) {
        // The captions as the program has them (Label1 to Label6), the values
        // as it shows them.
        const ui::LabelLayout& layout = kForm1Labels[i];
        const Wide caption(layout.textUtf8);
        const wchar_t* text = i < 6 ? caption.text : kValues[i - 6];
        RECT extent{0, 0, 0, 0};
        DrawTextW(measure, text, -1, &extent, DT_CALCRECT | DT_SINGLELINE);
        HWND label = CreateWindowExW(0, L"STATIC", text, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_LEFTNOWORDWRAP,
                                     layout.left, layout.top, extent.right, extent.bottom, window,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(layout.id)), instance, nullptr);
        SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    SelectObject(measure, previous);
    DeleteDC(measure);

    INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_BAR_CLASSES};
    InitCommonControlsEx(&classes);
    const int barHeight = kStatusBar1Layout.height;
    HWND bar = CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE | CCS_NORESIZE | CCS_NOPARENTALIGN,
                               0, clientHeight - barHeight, clientWidth, barHeight, window,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStatusBar1Layout.id)), instance, nullptr);
    int rightEdge = clientWidth;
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
