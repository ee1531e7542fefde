#include "app/watch.h"

#include <algorithm>
#include <atomic>

#include "text/fixed_text.h"

namespace app {

namespace {

// What the asking box ends with besides IDRETRY and IDCANCEL: closed by
// the watch because the call returned, or because the run is ending.
const int kCallReturned = 100;
const int kEndRequested = 101;

// How often a box that is up looks at the call and at the ending.
const UINT kBoxTimerMs = 50;
// How long the heap's lock may take to get before the watch asks: a box
// cannot be made without it.
const DWORD kHeapFreeMs = 2000;

// Everything in fixed storage: EndFatally runs where nothing may be
// allocated.
struct Watch {
    HANDLE thread;
    DWORD threadId;
    DWORD probeThreadId;  // the thread that started the watch, the probe's
    // Made by the watch thread as it starts, so that the start costs the
    // probe's thread one CreateThread; `ready` once they are.
    std::atomic<bool> ready;
    HANDLE probeThread;
    std::atomic<bool> ending;  // the end has begun, by EndFatally or by the watch
    HANDLE endRequested;  // manual reset: EndFatally has written `text`
    HANDLE boxShown;      // manual reset: the box that ends the run is up
    HANDLE heapTaken;     // auto reset: TakeHeapLock got the heap's lock
    DWORD limitMs;
    char titleAnsi[256];
    wchar_t title[256];
    char text[2048];  // the ending's text, written by whoever began the end
    wchar_t wideText[2048];
    // While the asking box is up: the call it asks about.
    bool asking;
    uint32_t askedAbout;
};

Watch gWatch;

[[noreturn]] void EndProcess(UINT exitCode) {
    TerminateProcess(GetCurrentProcess(), exitCode);
    for (;;) Sleep(INFINITE);
}

bool EndRequested() { return WaitForSingleObject(gWatch.endRequested, 0) == WAIT_OBJECT_0; }

// The probe's thread has ended while the process goes on: the library ended
// it a way neither the interceptors nor the thread's detach saw
// (TerminateThread found by address).
bool ProbeThreadGone() {
    return gWatch.probeThread && WaitForSingleObject(gWatch.probeThread, 0) == WAIT_OBJECT_0;
}

BOOL CALLBACK FindDialog(HWND window, LPARAM found) {
    char name[8];
    if (GetClassNameA(window, name, sizeof name) && lstrcmpA(name, "#32770") == 0) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

// Ticks while a box of the watch is up, inside its dialog loop: the box
// that ends the run is then shown; the asking one is closed when its call
// has returned or the run is ending.
void CALLBACK WhileBoxUp(HWND, UINT, UINT_PTR, DWORD) {
    if (!gWatch.asking) {
        SetEvent(gWatch.boxShown);
        return;
    }
    int ending = 0;
    if (EndRequested() || ProbeThreadGone())
        ending = kEndRequested;
    else if (probe::CurrentCall().changes != gWatch.askedAbout)
        ending = kCallReturned;
    if (!ending) return;
    HWND box = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), &FindDialog, reinterpret_cast<LPARAM>(&box));
    if (box) EndDialog(box, ending);
}

// The box that ends the run, then the end.
[[noreturn]] void ShowEnding() {
    gWatch.asking = false;
    if (!MultiByteToWideChar(CP_ACP, 0, gWatch.text, -1, gWatch.wideText,
                             sizeof gWatch.wideText / sizeof gWatch.wideText[0]))
        gWatch.wideText[0] = L'\0';
    SetTimer(nullptr, 0, kBoxTimerMs, &WhileBoxUp);
    MessageBoxW(nullptr, gWatch.wideText, gWatch.title, MB_ICONSTOP | MB_OK);
    EndProcess(kExitLibraryEndedRun);
}

// The end for the probe's thread gone, unless EndFatally began one first.
[[noreturn]] void EndForProbeThread() {
    if (gWatch.ending.exchange(true)) {
        WaitForSingleObject(gWatch.endRequested, INFINITE);
        ShowEnding();
    }
    const char* const operation = probe::CurrentCall().operation;
    text::FixedText message(gWatch.text, sizeof gWatch.text);
    message.Append(operation ? operation : "The library").Append(" ended the probe's thread.");
    ShowEnding();
}

DWORD WINAPI TakeHeapLock(void*) {
    HeapLock(GetProcessHeap());
    HeapUnlock(GetProcessHeap());
    SetEvent(gWatch.heapTaken);
    return 0;
}

// Whether the process heap's lock can be had, by a thread of its own that
// waits for it (nothing can try it): every box needs it.
bool HeapAvailable() {
    if (!gWatch.heapTaken) gWatch.heapTaken = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE thread = gWatch.heapTaken ? CreateThread(nullptr, 0, &TakeHeapLock, nullptr, 0, nullptr) : nullptr;
    if (!thread) return true;  // cannot tell: ask
    CloseHandle(thread);
    const HANDLE either[2] = {gWatch.heapTaken, gWatch.endRequested};
    return WaitForMultipleObjects(2, either, FALSE, kHeapFreeMs) != WAIT_TIMEOUT;
}

// Asks about `call`, which has run for the limit: Retry returns, to watch it
// again; Cancel ends the program. Closed when the call returns, or for the
// end of the run. When no box can be made (the library holds the heap's
// lock), the program ends as for Cancel.
void Ask(const probe::CallNow& call) {
    const bool heapAvailable = HeapAvailable();
    if (EndRequested()) ShowEnding();
    if (ProbeThreadGone()) EndForProbeThread();
    if (!heapAvailable) EndProcess(kExitCallCancelled);
    wchar_t text[160];
    CallLimitText(call.operation, gWatch.limitMs, text, sizeof text / sizeof text[0]);
    gWatch.askedAbout = call.changes;
    gWatch.asking = true;
    const UINT_PTR timer = SetTimer(nullptr, 0, kBoxTimerMs, &WhileBoxUp);
    const int answer = MessageBoxW(nullptr, text, gWatch.title, MB_RETRYCANCEL | MB_ICONWARNING);
    KillTimer(nullptr, timer);
    gWatch.asking = false;
    if (EndRequested()) ShowEnding();
    if (ProbeThreadGone()) EndForProbeThread();
    if (answer == IDCANCEL) EndProcess(kExitCallCancelled);
}

// Waits for a call to run past the limit, counted from its start or from
// the last answer about it, and for the end of the run. Between calls of
// the probe it looks every twentieth of the limit for the next one; once
// the probe has ended it waits for the end alone.
DWORD WINAPI Run(void*) {
    gWatch.endRequested = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    gWatch.boxShown = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    gWatch.probeThread = OpenThread(SYNCHRONIZE, FALSE, gWatch.probeThreadId);
    if (!gWatch.endRequested || !gWatch.boxShown) return 1;
    gWatch.ready.store(true);
    const DWORD look = std::max<DWORD>(gWatch.limitMs / 20, 10);
    uint32_t answered = 0;  // the call last asked about
    DWORD answeredTick = 0;
    bool anyAnswered = false;
    for (;;) {
        const probe::CallNow now = probe::CurrentCall();
        DWORD wait = now.probeEnded ? INFINITE : look;
        if (now.operation) {
            const bool again = anyAnswered && answered == now.changes;
            const DWORD elapsed = GetTickCount() - (again ? answeredTick : now.startedTick);
            if (elapsed >= gWatch.limitMs) {
                Ask(now);
                answered = now.changes;
                answeredTick = GetTickCount();
                anyAnswered = true;
                continue;
            }
            wait = gWatch.limitMs - elapsed;
        }
        const HANDLE events[2] = {gWatch.endRequested, gWatch.probeThread};
        const DWORD woke = WaitForMultipleObjects(gWatch.probeThread ? 2 : 1, events, FALSE, wait);
        if (woke == WAIT_OBJECT_0) ShowEnding();
        if (woke == WAIT_OBJECT_0 + 1) EndForProbeThread();
    }
}

}  // namespace

bool StartWatch(const char* title, DWORD limitMs) {
    if (gWatch.thread) return true;
    lstrcpynA(gWatch.titleAnsi, title, sizeof gWatch.titleAnsi);
    if (!MultiByteToWideChar(CP_ACP, 0, gWatch.titleAnsi, -1, gWatch.title,
                             sizeof gWatch.title / sizeof gWatch.title[0]))
        gWatch.title[0] = L'\0';
    gWatch.limitMs = std::max<DWORD>(limitMs, 1);
    gWatch.probeThreadId = GetCurrentThreadId();
    gWatch.thread = CreateThread(nullptr, 0, &Run, nullptr, 0, &gWatch.threadId);
    if (!gWatch.thread) return false;
    probe::EndingShownBy(gWatch.threadId);
    return true;
}

void EndFatally(const probe::FatalEvent& event) {
    if (event.underLoaderLock) EndProcess(kExitLibraryEndedRun);
    const bool onWatch = GetCurrentThreadId() == gWatch.threadId;
    // The watch is ending the run already: its box comes, unless this is its
    // own thread, whose end failed.
    if (gWatch.ending.exchange(true)) {
        if (onWatch) EndProcess(kExitLibraryEndedRun);
        for (;;) Sleep(INFINITE);
    }
    FatalText(event, gWatch.text, sizeof gWatch.text);
    if (!gWatch.ready.load() || onWatch) {
        // No watch to hand it to.
        MessageBoxA(nullptr, gWatch.text, gWatch.titleAnsi, MB_ICONSTOP | MB_OK);
        EndProcess(kExitLibraryEndedRun);
    }
    SetEvent(gWatch.endRequested);
    if (WaitForSingleObject(gWatch.boxShown, kFatalBoxShowsMs) != WAIT_OBJECT_0) EndProcess(kExitLibraryEndedRun);
    for (;;) Sleep(INFINITE);
}

void FatalText(const probe::FatalEvent& event, char* buffer, size_t size) {
    text::FixedText out(buffer, size);
    out.Append(event.message ? event.message : "");
    if (event.libraryThread) {
        switch (event.phase) {
        case probe::ProbePhase::BeforeProbe: out.Append(" before the probe"); break;
        case probe::ProbePhase::InCall:
            if (event.operation) out.Append(" while ").Append(event.operation).Append(" ran");
            break;
        case probe::ProbePhase::BetweenCalls:
            if (event.lastCall) out.Append(" after ").Append(event.lastCall);
            break;
        case probe::ProbePhase::AfterProbe: out.Append(" after the probe"); break;
        }
    }
    if (out.Length() > 0 && static_cast<unsigned char>(buffer[out.Length() - 1]) > '.') out.AppendChar('.');
}

void CallLimitText(const char* operation, DWORD limitMs, wchar_t* buffer, size_t size) {
    text::FixedWideText out(buffer, size);
    out.Append(operation ? operation : "").Append(" has not returned for ").AppendUnsigned(limitMs / 1000);
    if (DWORD part = limitMs % 1000) {
        char digits[4] = {static_cast<char>('0' + part / 100), static_cast<char>('0' + part / 10 % 10),
                          static_cast<char>('0' + part % 10), '\0'};
        for (int last = 2; last > 0 && digits[last] == '0'; --last) digits[last] = '\0';
        out.AppendChar('.').Append(digits);
    }
    out.Append(" s.");
}

void AwaitEnding() {
    if (gWatch.ready.load() && EndRequested())
        for (;;) Sleep(INFINITE);
}

}  // namespace app
