// The form layer's windows, in-process: the application window, the form,
// labels, the status bar, colours, placement and the creation event.
#include <windows.h>

#include <commctrl.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include "ui/exception_text.h"
#include "ui/scaling.h"
#include "tests/ansi_text.h"
#include "tests/ui_test_form.h"
#include "tests/window_design.h"

using uitest::ClassName;
using uitest::ClientRect;
using uitest::Rect;
using uitest::Style;
using uitest::TestForm;
using uitest::TextMeasure;
using uitest::WindowText;
using uitest::kCaptionDesign;
using uitest::kValueDesign;
using uitest::kValueText;

namespace {

// A scale numerator equal to the design text height leaves design coordinates unchanged, so raw
// numbers from the design may be compared with real ones only when this returns true. Elsewhere
// the tests compare against Scaled() values or skip.
bool AtDesignResolution(const ui::Form& form) {
    return form.Scale().numerator == ui::kDesignTextHeight;
}

// The characters of a UTF-8 text: its bytes but the continuation bytes.
size_t Letters(const char* utf8) {
    size_t count = 0;
    // A continuation byte has the bits 10xxxxxx, which the mask 0xC0 reduces to 0x80. "Č" is C4 8C
    // in UTF-8: C4 masks to C0 and is counted, 8C masks to 80 and is not, so the letter counts
    // once. An empty text gives 0.
    for (const char* c = utf8; *c; ++c) count += (static_cast<unsigned char>(*c) & 0xC0) != 0x80;
    return count;
}

}  // namespace

TEST(UiWindow, ApplicationWindow) {
    ui::Application application;
    HWND window = application.Handle();
    EXPECT_NE(nullptr, window);
    EXPECT_EQ(std::string(tests::kApplicationClass), ClassName(window));
    EXPECT_EQ(std::string("ui_window_test"), application.Title());
    EXPECT_EQ(std::string("ui_window_test"), WindowText(window));
    const DWORD style = Style(window);
    // The mask also holds WS_THICKFRAME and WS_MAXIMIZEBOX, which the expected value lacks, so the
    // comparison proves those two absent as well as the others present.
    EXPECT_EQ(static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX),
             style & (WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_THICKFRAME |
                      WS_MAXIMIZEBOX));
    EXPECT_FALSE(IsWindowVisible(window));
    RECT outer = {};
    GetWindowRect(window, &outer);
    // The window has no area, and FindVisibleTopLevel below relies on that kind of window not
    // counting as something the user can see.
    EXPECT_EQ(0, static_cast<int>(outer.right - outer.left));
    EXPECT_EQ(0, static_cast<int>(outer.bottom - outer.top));

    TestForm form(application);
    EXPECT_EQ(window, GetWindow(form.Handle(), GW_OWNER));
    EXPECT_EQ(static_cast<ui::Form*>(&form), application.MainForm());
    TestForm second(application);
    // The first form made for an application stays its main form; a later one must not take its
    // place.
    EXPECT_EQ(static_cast<ui::Form*>(&form), application.MainForm());
}

TEST(UiWindow, ApplicationDecimalSeparatorFollowsSettingChange) {
    // The locale belongs to the thread, and later tests may run on the same one, so it is saved
    // here and put back at the end.
    const LCID original = GetThreadLocale();
    ui::Application application;
    const char atStart = application.DecimalSeparator();
    SetThreadLocale(MAKELCID(0x0405, SORT_DEFAULT));  // Czech
    EXPECT_EQ(atStart, application.DecimalSeparator());  // read again only when told
    SendMessageA(application.Handle(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>("intl"));
    EXPECT_EQ(',', application.DecimalSeparator());
    SetThreadLocale(MAKELCID(0x0409, SORT_DEFAULT));  // English (United States)
    // The first message named "intl" and this one carries no section name; both must make the
    // application read the separator again.
    SendMessageA(application.Handle(), WM_SETTINGCHANGE, 0, 0);
    EXPECT_EQ('.', application.DecimalSeparator());
    SetThreadLocale(original);
}

TEST(UiWindow, FormWindowStyle) {
    ui::Application application;
    TestForm form(application);
    HWND window = form.Handle();
    EXPECT_EQ(std::string("TUiTestForm"), ClassName(window));
    const DWORD style = Style(window);
    EXPECT_EQ(static_cast<DWORD>(WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX),
             style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_THICKFRAME | WS_MAXIMIZEBOX |
                      WS_POPUP | WS_CHILD));
    EXPECT_EQ(0u, style & WS_VISIBLE);  // created hidden
    // A window class may name a system colour in place of a brush handle, written as the colour's
    // index plus one, and that is the value read back here.
    EXPECT_EQ(static_cast<ULONG_PTR>(COLOR_BTNFACE + 1),
             static_cast<ULONG_PTR>(GetClassLongPtrA(window, GCLP_HBRBACKGROUND)));

    // The system menu offers no Maximize, as there is no maximize box.
    HMENU systemMenu = GetSystemMenu(window, FALSE);
    EXPECT_NE(nullptr, systemMenu);
    const UINT maximize = GetMenuState(systemMenu, SC_MAXIMIZE, MF_BYCOMMAND);
    // GetMenuState returns -1 for a missing item. That value has every bit set and would pass the
    // MF_GRAYED check below, so it is ruled out first.
    EXPECT_NE(static_cast<UINT>(-1), maximize);
    EXPECT_EQ(static_cast<UINT>(MF_GRAYED), maximize & MF_GRAYED);
    EXPECT_EQ(static_cast<UINT>(MF_GRAYED), GetMenuState(systemMenu, SC_SIZE, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_EQ(0u, GetMenuState(systemMenu, SC_MINIMIZE, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_EQ(0u, GetMenuState(systemMenu, SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED);
}

TEST(UiWindow, FormFontAndClientSize) {
    ui::Application application;
    TestForm form(application);
    LOGFONTA font = {};
    EXPECT_EQ(static_cast<int>(sizeof font), GetObjectA(form.Font(), sizeof font, &font));
    EXPECT_EQ(std::string(tests::kFontFace), std::string(font.lfFaceName));
    EXPECT_EQ(static_cast<BYTE>(DEFAULT_CHARSET), font.lfCharSet);
    // The handles themselves are compared, so the label must use the form's own font object and
    // not merely an equal one.
    EXPECT_EQ(reinterpret_cast<LRESULT>(form.Font()),
             SendMessageA(form.Caption.Handle(), WM_GETFONT, 0, 0));
    EXPECT_EQ(reinterpret_cast<LRESULT>(form.Font()),
             SendMessageA(form.Value.Handle(), WM_GETFONT, 0, 0));
    // The status bar keeps its own font.
    EXPECT_NE(reinterpret_cast<LRESULT>(form.Font()), SendMessageA(form.StatusBar1.Handle(), WM_GETFONT, 0, 0));
    // GTEST_SKIP leaves the test at once. The checks that hold at any resolution therefore come
    // before it, and those against unscaled design numbers after it.
    if (!AtDesignResolution(form)) {
        GTEST_SKIP() << "client size at the design resolution only; see ui_scaling_test";
    }
    EXPECT_EQ(tests::kFontHeight, static_cast<int>(font.lfHeight));
    EXPECT_EQ(Rect(0, 0, tests::kClientWidth, tests::kClientHeight), ClientRect(form.Handle()));
}

TEST(UiWindow, FormCaptionConvertedFromUtf8) {
    ui::Application application;
    TestForm form(application);
    const std::string caption = WindowText(form.Handle());
    const std::string label = form.Caption.Text();
    const char* lang = std::getenv("LANG");
    // The ANSI code page is known in advance only for this locale. Comparing five characters lets
    // longer values such as cs_CZ.UTF-8 match too.
    if (lang && std::strncmp(lang, "cs_CZ", 5) == 0) {
        EXPECT_EQ(1250u, GetACP());
        EXPECT_EQ(std::string("\xC8"), tests::AnsiFromUtf8(u8"Č"));  // code page 1250 has the letter
    }
    // The texts in the ANSI code page as the system converts them, one byte
    // a letter (those the code page lacks are the system's look-alikes).
    EXPECT_EQ(tests::AnsiFromUtf8(tests::kFormTitle), caption);
    EXPECT_EQ(tests::AnsiFromUtf8(kCaptionDesign.caption), label);
    // Counting letters in the UTF-8 source does not depend on AnsiFromUtf8. UTF-8 bytes passed
    // through unconverted would come out longer than the letter count as soon as one letter lies
    // beyond ASCII.
    EXPECT_EQ(Letters(tests::kFormTitle), caption.size());
    EXPECT_EQ(Letters(kCaptionDesign.caption), label.size());
}

TEST(UiWindow, LabelControl) {
    ui::Application application;
    TestForm form(application);
    HWND label = form.Value.Handle();
    EXPECT_EQ(std::string("Static"), ClassName(label));
    EXPECT_EQ(kValueDesign.id, form.Value.Id());
    EXPECT_EQ(kCaptionDesign.id, form.Caption.Id());
    EXPECT_EQ(form.Handle(), GetParent(label));
    const DWORD style = Style(label);
    // The static control's type is a number in the low bits, not a set of flags, so it has to be
    // cut out with SS_TYPEMASK before comparing.
    EXPECT_EQ(static_cast<DWORD>(SS_LEFTNOWORDWRAP), style & SS_TYPEMASK);
    // Without SS_NOPREFIX the control treats "&" as a mnemonic prefix, which is why LabelAutoSize
    // expects "A&B" to be as wide as "AB".
    EXPECT_EQ(0u, style & SS_NOPREFIX);
    EXPECT_EQ(static_cast<DWORD>(WS_VISIBLE), style & WS_VISIBLE);
    EXPECT_EQ(std::string(kValueText), form.Value.Text());
}

TEST(UiWindow, LabelAutoSize) {
    ui::Application application;
    TestForm form(application);
    // Declared after the form, so it is destroyed first and deselects the form's font from its
    // device context while the form still exists.
    const TextMeasure measure(form.Font());
    const int left = form.Scaled(kValueDesign.left);
    const int top = form.Scaled(kValueDesign.top);
    const int line = measure.LineHeight();

    // At load, sized to its text.
    EXPECT_EQ(Rect(left, top, measure.Extent(kValueText).cx, line), form.Value.BoundsInForm());

    struct Case {
        std::string text;
        std::string shown;     // what the control holds
        std::string measured;  // what its width must equal
    };
    // The explicit lengths keep the NUL inside the std::string: 15 covers "ABCD", the NUL and the
    // ten characters after it, of which only "ABCD" may reach the control. One label takes the
    // rows in turn, so a short text after a long one shows that the width also shrinks.
    const Case cases[] = {
        {"-", "-", "-"},
        {"1.103814918E12", "1.103814918E12", "1.103814918E12"},
        {"Status komunikace: 0 - OK, long", "Status komunikace: 0 - OK, long",
         "Status komunikace: 0 - OK, long"},
        {"12.345000", "12.345000", "12.345000"},                       // shrinks again
        {std::string("ABCD\0EFGHv.0102", 15), "ABCD", "ABCD"},          // cut at the NUL
        {std::string("\0ABC", 4), "", ""},
        {"A&B", "A&B", "AB"},                                            // mnemonic prefix
        {"A&&B", "A&&B", "A&B"},                                         // one "&" shown
    };
    for (const Case& c : cases) {
        form.Value.SetText(c.text);
        const std::string name = ::testing::PrintToString(c.text);
        EXPECT_EQ(c.shown, form.Value.Text()) << name;
        // Only the width follows the text. The corner stays put and the height remains one line,
        // even for the empty text, whose width is 0.
        EXPECT_EQ(Rect(left, top, measure.Extent(c.measured).cx, line),
                    form.Value.BoundsInForm()) << name;
    }
}

TEST(UiWindow, LabelColours) {
    ui::Application application;
    TestForm form(application);
    HDC dc = CreateCompatibleDC(nullptr);
    struct Case {
        const char* name;
        HWND label;
        COLORREF text;
    };
    const Case cases[] = {
        {"blue", form.Value.Handle(), RGB(0, 0, 255)},
        {"black", form.Black.Handle(), RGB(0, 0, 0)},
        {"window text", form.Caption.Handle(), GetSysColor(COLOR_WINDOWTEXT)},
    };
    for (const Case& c : cases) {
        // Both colours start at values that no row expects. Otherwise a background colour left by
        // the previous row would pass even if the form had set nothing this time.
        SetTextColor(dc, RGB(1, 2, 3));
        SetBkColor(dc, RGB(4, 5, 6));
        // The test plays the control's part: a static control sends this message to its parent
        // before drawing, and the parent sets the colours in the device context and returns the
        // background brush.
        const LRESULT brush = SendMessageA(form.Handle(), WM_CTLCOLORSTATIC,
                                           reinterpret_cast<WPARAM>(dc),
                                           reinterpret_cast<LPARAM>(c.label));
        EXPECT_EQ(reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE)), brush) << c.name;
        EXPECT_EQ(c.text, GetTextColor(dc)) << c.name;
        EXPECT_EQ(GetSysColor(COLOR_BTNFACE), GetBkColor(dc)) << c.name;
    }
    DeleteDC(dc);
}

TEST(UiWindow, StatusBarPanel) {
    ui::Application application;
    TestForm form(application);
    HWND bar = form.StatusBar1.Handle();
    EXPECT_EQ(std::string(STATUSCLASSNAMEA), ClassName(bar));
    EXPECT_EQ(tests::kStatusBar.id, form.StatusBar1.Id());
    EXPECT_EQ(0u, Style(bar) & SBARS_SIZEGRIP);
    // In simple mode the bar would show a single text and ignore its parts, so this must be 0 for
    // the part queries below to describe what is displayed.
    EXPECT_EQ(0, SendMessageA(bar, SB_ISSIMPLE, 0, 0));

    int edges[4] = {0, 0, 0, 0};
    EXPECT_EQ(static_cast<LRESULT>(1), SendMessageA(bar, SB_GETPARTS, 4, reinterpret_cast<LPARAM>(edges)));
    const RECT barClient = ClientRect(bar);
    // An edge of -1 means that the part reaches the right border of the bar. The bar may report
    // either that or the real coordinate, so both are accepted, and SB_GETRECT then confirms the
    // extent.
    EXPECT_THAT(edges[0], ::testing::AnyOf(-1, static_cast<int>(barClient.right)));
    RECT part = {};
    EXPECT_TRUE(SendMessageA(bar, SB_GETRECT, 0, reinterpret_cast<LPARAM>(&part)));
    EXPECT_EQ(barClient.right, part.right);

    // Empty until set; text up to the first NUL, left-aligned, lowered border.
    EXPECT_EQ(std::string(), form.StatusBar1.PanelText());
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"Status komunikace: 0 - OK", "Status komunikace: 0 - OK"},
        {std::string("Chyba\0 hidden", 12), "Chyba"},
        {"A&B", "A&B"},
    };
    for (const Case& c : cases) {
        form.StatusBar1.SetPanelText(c.text);
        EXPECT_EQ(c.shown, form.StatusBar1.PanelText()) << ::testing::PrintToString(c.text);
        // The low word is the text's length and the high word its drawing type, where 0 is the
        // left-aligned text with a lowered border. The 12-byte "Chyba" row must report length 5,
        // cut at the NUL; "A&B" must report 3, as no prefix is removed.
        const LRESULT lengthAndType = SendMessageA(bar, SB_GETTEXTLENGTHA, 0, 0);
        EXPECT_EQ(static_cast<int>(c.shown.size()),
                    static_cast<int>(LOWORD(lengthAndType))) << ::testing::PrintToString(c.text);
        EXPECT_EQ(0, static_cast<int>(HIWORD(lengthAndType))) << ::testing::PrintToString(c.text);
    }
}

TEST(UiWindow, StatusBarPlacement) {
    ui::Application application;
    TestForm form(application);
    HWND bar = form.StatusBar1.Handle();
    const RECT client = ClientRect(form.Handle());
    const int height = form.Scaled(tests::kStatusBar.height);
    // Rect takes a width and a height, not a second corner. Built from the real client area, this
    // rectangle holds at any resolution.
    const RECT docked = Rect(0, client.bottom - height, client.right, height);
    EXPECT_EQ(docked, form.StatusBar1.BoundsInForm());
    if (AtDesignResolution(form)) {
        EXPECT_EQ(Rect(tests::kStatusBar.left, tests::kStatusBar.top, tests::kStatusBar.width, tests::kStatusBar.height),
                  form.StatusBar1.BoundsInForm());
    }

    // A text far wider than the bar is cut, not wrapped: nothing moves.
    form.StatusBar1.SetPanelText(std::string(400, 'W'));
    EXPECT_EQ(docked, form.StatusBar1.BoundsInForm());
    RECT part = {};
    EXPECT_TRUE(SendMessageA(bar, SB_GETRECT, 0, reinterpret_cast<LPARAM>(&part)));
    EXPECT_EQ(ClientRect(bar).right, part.right);

    // Maximized, it follows the client area: full width, at the bottom.
    form.Show(SW_SHOWMAXIMIZED);
    EXPECT_TRUE(IsZoomed(form.Handle()));
    const RECT maximized = ClientRect(form.Handle());
    // Makes sure that the client area really grew; if it had not, the next checks would pass with
    // the bar left at its old place.
    EXPECT_GT(maximized.right, client.right);
    EXPECT_EQ(Rect(0, maximized.bottom - height, maximized.right, height),
             form.StatusBar1.BoundsInForm());
    EXPECT_TRUE(SendMessageA(bar, SB_GETRECT, 0, reinterpret_cast<LPARAM>(&part)));
    EXPECT_EQ(maximized.right, part.right);
    if (!AtDesignResolution(form))
        GTEST_SKIP() << "the docked place was checked; the design's place holds at the design resolution only";
}

TEST(UiWindow, FormCentredAtFirstShowOnly) {
    ui::Application application;
    TestForm form(application);
    EXPECT_FALSE(IsWindowVisible(form.Handle()));
    form.Show(SW_SHOWNORMAL);
    EXPECT_TRUE(IsWindowVisible(form.Handle()));
    RECT outer = {};
    GetWindowRect(form.Handle(), &outer);
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    // Centring uses the whole screen, not the work area, and whole-number division: a form 300
    // wide on a screen 1024 wide starts at (1024 - 300) / 2 = 362.
    EXPECT_EQ((GetSystemMetrics(SM_CXSCREEN) - width) / 2, static_cast<int>(outer.left));
    EXPECT_EQ((GetSystemMetrics(SM_CYSCREEN) - height) / 2, static_cast<int>(outer.top));

    // Moved, hidden and shown again: it stays where it was put.
    SetWindowPos(form.Handle(), nullptr, 10, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // Hidden directly through the system, so the following Show is the form's second and must not
    // centre it again. The expected size is the earlier one because SWP_NOSIZE kept it.
    ShowWindow(form.Handle(), SW_HIDE);
    form.Show(SW_SHOWNORMAL);
    GetWindowRect(form.Handle(), &outer);
    EXPECT_EQ(Rect(10, 20, width, height), outer);
}

TEST(UiWindow, FormShowCommands) {
    ui::Application application;
    TestForm main(application);
    // The main form minimizes through the application window and comes back
    // with it, centred.
    main.Show(SW_SHOWMINNOACTIVE);
    EXPECT_FALSE(IsWindowVisible(main.Handle()));
    // The form is hidden rather than turned into an icon; only the application window is iconic,
    // and restoring that window brings the form back.
    EXPECT_FALSE(IsIconic(main.Handle()));
    EXPECT_TRUE(IsIconic(application.Handle()));
    ShowWindow(application.Handle(), SW_RESTORE);
    EXPECT_TRUE(IsWindowVisible(main.Handle()));
    EXPECT_FALSE(IsIconic(main.Handle()));
    RECT outer = {};
    GetWindowRect(main.Handle(), &outer);
    EXPECT_EQ((GetSystemMetrics(SM_CXSCREEN) - (outer.right - outer.left)) / 2, static_cast<int>(outer.left));
    {
        TestForm form(application);  // not the main form: minimized itself
        form.Show(SW_SHOWMINIMIZED);
        EXPECT_TRUE(IsIconic(form.Handle()));
    }
    {
        TestForm form(application);
        form.Show(SW_SHOWMAXIMIZED);  // even without a maximize box
        EXPECT_TRUE(IsZoomed(form.Handle()));
        // A maximized window's outer rectangle says nothing about centring, so the place it would
        // return to is read instead. The length field must be filled in before the call.
        WINDOWPLACEMENT placement = {};
        placement.length = sizeof placement;
        GetWindowPlacement(form.Handle(), &placement);
        const RECT normal = placement.rcNormalPosition;
        const int width = normal.right - normal.left;
        EXPECT_EQ((GetSystemMetrics(SM_CXSCREEN) - width) / 2, static_cast<int>(normal.left));
    }
}

TEST(UiWindow, ControlsForgetTheirHandlesWithTheFormsWindow) {
    ui::Application application;
    TestForm form(application);
    ASSERT_NE(nullptr, form.Caption.Handle());
    // Destroys the window behind the C++ objects. The system destroys the child controls with it,
    // while the form, labels and status bar live on as objects and must each drop their handle.
    DestroyWindow(form.Handle());
    EXPECT_EQ(nullptr, form.Handle());
    EXPECT_EQ(nullptr, form.Caption.Handle());
    EXPECT_EQ(nullptr, form.Value.Handle());
    EXPECT_EQ(nullptr, form.StatusBar1.Handle());
    EXPECT_EQ(0, form.Caption.Id());
    // A window made now may get a handle a control had: the controls no
    // longer reach it.
    HWND later = CreateWindowExA(0, "STATIC", "later", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    // Writing to a control without a window must be harmless: the text goes nowhere, and reading
    // it back below gives an empty string.
    form.Value.SetText("changed");
    EXPECT_EQ(std::string("later"), WindowText(later));
    EXPECT_EQ(std::string(), form.Value.Text());
    DestroyWindow(later);
}

TEST(UiWindow, ApplicationRunEndsWithMainForm) {
    ui::Application application;
    TestForm form(application);
    // Posted before the loop starts, the message waits in the queue until Run fetches it. Closing
    // the main form then ends the loop, and without this message Run would have no reason to
    // return.
    PostMessageA(form.Handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(0, application.Run(SW_SHOWNORMAL));
    EXPECT_EQ(nullptr, form.Handle());
    EXPECT_EQ(nullptr, application.MainForm());
    EXPECT_EQ(nullptr, form.StatusBar1.Handle());
}

// ---- The creation event and the message box ------------------------------

namespace {

// What a message box showed; recorded by a CBT hook, which then presses OK.
struct MessageBoxSeen {
    // Counts activations of a message box, so a second box, or the same one activated again, would
    // show up as 2.
    int count = 0;
    std::string caption;
    std::string text;
    HWND owner = nullptr;
    bool okShown = false;
    bool cancelShown = false;
    bool stopIcon = false;
    // Kept apart from stopIcon so that a box without a plain icon control can be told from one
    // showing the wrong icon.
    bool iconFound = false;
    bool formVisible = false;
    bool anyTopLevelVisible = false;
};

// A hook procedure gets no pointer of the caller's, so it reaches the current record through this
// global. Null means that no watch is active, and PressOk then records nothing.
MessageBoxSeen* gSeen = nullptr;
// Set by the creation handlers themselves, because the box appears while the form's constructor is
// still running and the test has no finished form to ask yet.
HWND gForm = nullptr;

BOOL CALLBACK InspectIcon(HWND child, LPARAM) {
    if ((Style(child) & SS_TYPEMASK) == SS_ICON && ClassName(child) == "Static") {
        gSeen->iconFound = true;
        // LoadIconA returns the shared system icon, so comparing handles is enough to recognize
        // the stop icon.
        gSeen->stopIcon = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0)) ==
                          LoadIconA(nullptr, IDI_HAND);
    }
    return TRUE;
}

BOOL CALLBACK FindVisibleTopLevel(HWND window, LPARAM box) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    // EnumWindows visits the windows of all processes, so foreign ones are dropped first, then the
    // box itself and hidden windows. A window without area is passed over below, which lets the
    // application window be shown without counting.
    if (process == GetCurrentProcessId() && window != reinterpret_cast<HWND>(box) &&
        IsWindowVisible(window)) {
        RECT r = {};
        GetWindowRect(window, &r);
        if (r.right > r.left && r.bottom > r.top) gSeen->anyTopLevelVisible = true;
    }
    return TRUE;
}

LRESULT CALLBACK PressOk(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE && gSeen) {
        HWND box = reinterpret_cast<HWND>(wParam);
        // "#32770" is the system's dialog class, which message boxes use; activations of other
        // windows pass through untouched.
        if (ClassName(box) == "#32770") {
            ++gSeen->count;
            gSeen->caption = WindowText(box);
            gSeen->text = WindowText(GetDlgItem(box, 0xFFFF));
            gSeen->owner = GetWindow(box, GW_OWNER);
            HWND ok = GetDlgItem(box, IDOK);
            HWND cancel = GetDlgItem(box, IDCANCEL);
            // The style bit is read instead of calling IsWindowVisible, which also demands visible
            // parents and could fail for a button while the box itself is not shown yet.
            gSeen->okShown = ok && (Style(ok) & WS_VISIBLE);
            gSeen->cancelShown = cancel && (Style(cancel) & WS_VISIBLE);
            EnumChildWindows(box, InspectIcon, 0);
            gSeen->formVisible = gForm && IsWindowVisible(gForm);
            EnumWindows(FindVisibleTopLevel, reinterpret_cast<LPARAM>(box));
            // Posted, not sent: the hook runs in the middle of the activation, and the press
            // should be handled by the box's own message loop once that has finished. It comes
            // last, after everything has been recorded.
            PostMessageA(box, WM_COMMAND, IDOK, 0);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Holds the hook for its own lifetime. The global record pointer is set before the hook is
// installed and cleared only after it is removed. It points into this object, so the watch must
// stay where it was built, and only one may exist at a time.
class MessageBoxWatch {
public:
    MessageBoxWatch() {
        gSeen = &seen;
        hook_ = SetWindowsHookExA(WH_CBT, PressOk, nullptr, GetCurrentThreadId());
    }
    ~MessageBoxWatch() {
        UnhookWindowsHookEx(hook_);
        gSeen = nullptr;
        gForm = nullptr;
    }
    MessageBoxSeen seen;

private:
    HHOOK hook_;
};

}  // namespace

TEST(UiWindow, CreationEventRunsBeforeShow) {
    ui::Application application;
    TestForm form(application, [](TestForm& f) {
        // The handler runs inside the constructor, so it writes what it saw into the label, where
        // the test can read it afterwards.
        f.Value.SetText(IsWindowVisible(f.Handle()) ? "visible" : "hidden");
        f.StatusBar1.SetPanelText("Status komunikace: 0 - OK");
    });
    EXPECT_EQ(std::string("hidden"), form.Value.Text());
    EXPECT_EQ(std::string("Status komunikace: 0 - OK"), form.StatusBar1.PanelText());
}

TEST(UiWindow, CreationEventExceptionShownInMessageBox) {
    struct Case {
        const char* name;
        TestForm::Handler handler;
        std::string text;  // expected message box text
    };
    const Case cases[] = {
        {"std::exception",
         [](TestForm& f) {
             gForm = f.Handle();
             f.Value.SetText("-");
             throw std::runtime_error("Chyba v knihovne");
         },
         "Chyba v knihovne."},
        {"other exception",
         [](TestForm& f) {
             gForm = f.Handle();
             f.Value.SetText("-");
             // An int is no std::exception, so there is no message to take and the box must show
             // the fallback text instead. The expected texts of both rows end in a full stop that
             // the thrown text does not contain.
             throw 7;
         },
         std::string(ui::kUnknownExceptionText) + "."},
    };
    bool iconUnchecked = false;
    for (const Case& c : cases) {
        ui::Application application;
        // Must exist before the form is built: the constructor opens the box and waits for it, and
        // only the hook presses OK.
        MessageBoxWatch watch;
        TestForm failing(application, c.handler);
        EXPECT_EQ(1, watch.seen.count) << c.name;
        EXPECT_EQ(std::string("ui_window_test"), watch.seen.caption) << c.name;
        EXPECT_EQ(c.text, watch.seen.text) << c.name;
        EXPECT_EQ(application.Handle(), watch.seen.owner) << c.name;
        EXPECT_TRUE(watch.seen.okShown) << c.name;
        EXPECT_FALSE(watch.seen.cancelShown) << c.name;
        // A missing icon control is noted, not failed. The skip comes after the loop so that every
        // other check still runs for both rows.
        if (watch.seen.iconFound)
            EXPECT_TRUE(watch.seen.stopIcon) << c.name;
        else
            iconUnchecked = true;
        // Nothing of ours was visible while the box was up.
        EXPECT_FALSE(watch.seen.formVisible) << c.name;
        EXPECT_FALSE(watch.seen.anyTopLevelVisible) << c.name;
        // Construction went on: the form is complete and keeps what was written.
        EXPECT_EQ(std::string("-"), failing.Value.Text()) << c.name;
        EXPECT_TRUE(IsWindow(failing.StatusBar1.Handle())) << c.name;
        EXPECT_FALSE(IsWindowVisible(failing.Handle())) << c.name;
    }
    if (iconUnchecked)
        GTEST_SKIP() << "the rest was checked; the message box's icon control is not a plain SS_ICON static here";
}

// The box for when the application window could not be made: no owner.
TEST(UiWindow, ExceptionBoxWithoutOwner) {
    MessageBoxWatch watch;
    ui::ShowExceptionBox(nullptr, "Quilm6283probe", "Cannot create the application window");
    EXPECT_EQ(1, watch.seen.count);
    EXPECT_EQ(std::string("Quilm6283probe"), watch.seen.caption);
    EXPECT_EQ(std::string("Cannot create the application window."), watch.seen.text);
    EXPECT_EQ(static_cast<HWND>(nullptr), watch.seen.owner);
    EXPECT_EQ(true, watch.seen.okShown);
    EXPECT_EQ(false, watch.seen.cancelShown);
}

// ---- Windows the system refuses to make ----------------------------------

namespace {

// A CBT hook refuses every window of this class, as the system may refuse
// one when it is out of resources.
const char* gRefusedClass = nullptr;

// The system asks the hook before a window is created, and a nonzero answer makes the creation
// fail. The class name is compared without regard to case, since class names are not
// case-sensitive.
LRESULT CALLBACK RefuseCreation(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND && gRefusedClass &&
        lstrcmpiA(ClassName(reinterpret_cast<HWND>(wParam)).c_str(), gRefusedClass) == 0)
        return 1;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

class CreationRefusal {
public:
    explicit CreationRefusal(const char* className) {
        // Set before the hook goes in, so the procedure finds the name from its first call. The
        // destructor works the other way round and tolerates a hook that was never installed.
        gRefusedClass = className;
        hook_ = SetWindowsHookExA(WH_CBT, RefuseCreation, nullptr, GetCurrentThreadId());
    }
    ~CreationRefusal() {
        if (hook_) UnhookWindowsHookEx(hook_);
        gRefusedClass = nullptr;
    }
    bool Installed() const { return hook_ != nullptr; }

private:
    HHOOK hook_;
};

BOOL CALLBACK CountWindow(HWND, LPARAM count) {
    ++*reinterpret_cast<int*>(count);
    return TRUE;
}

int TopLevelWindowsOfThisThread() {
    int count = 0;
    // Visits the thread's top-level windows, hidden ones included. Child controls are not counted,
    // but they cannot outlive their parent.
    EnumThreadWindows(GetCurrentThreadId(), CountWindow, reinterpret_cast<LPARAM>(&count));
    return count;
}

struct RefusedCase {
    const char* name;
    const char* className;  // the window refused
    const char* message;    // what the constructor throws
};

// Lets GoogleTest print a row by its name. It has to stand in the same namespace as RefusedCase to
// be found by argument-dependent lookup.
void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

const RefusedCase kRefusedCases[] = {
    {"ApplicationWindow", tests::kApplicationClass, "Cannot create the application window"},
    {"FormWindow", "TUiTestForm", "Cannot create the window"},
    {"Label", "Static", "Cannot create a control of class STATIC"},
    {"StatusBar", STATUSCLASSNAMEA, "Cannot create a control of class " STATUSCLASSNAMEA},
};

class UiRefusedWindow : public ::testing::TestWithParam<RefusedCase> {};

}  // namespace

// The layer's constructor throws, and what was made before is gone again.
TEST_P(UiRefusedWindow, ConstructorThrowsAndLeavesNoWindow) {
    const RefusedCase& c = GetParam();
    // The count is compared before and after, not with zero, because the thread may already own
    // windows that have nothing to do with this test.
    const int windowsBefore = TopLevelWindowsOfThisThread();
    // If nothing is thrown, this text stays and the comparison below fails with a readable
    // message.
    std::string thrown = "<nothing thrown>";
    {
        // The inner block removes the hook before the windows are counted again.
        CreationRefusal refusal(c.className);
        ASSERT_TRUE(refusal.Installed()) << "SetWindowsHookExA failed: " << GetLastError();
        try {
            ui::Application application;
            // When this constructor throws, the finished application is destroyed during
            // unwinding, before the handler runs. In the ApplicationWindow row the form is never
            // reached.
            TestForm form(application);
        } catch (const std::runtime_error& error) {
            thrown = error.what();
        }
    }
    EXPECT_EQ(std::string(c.message), thrown);
    EXPECT_EQ(windowsBefore, TopLevelWindowsOfThisThread());
}

// Each row's name becomes part of its test's name, so names must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(EveryWindow, UiRefusedWindow, ::testing::ValuesIn(kRefusedCases),
                         [](const ::testing::TestParamInfo<RefusedCase>& row) { return row.param.name; });
