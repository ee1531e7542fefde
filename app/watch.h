// The watch: a thread of the program's own, started before the probe, that
// shows the boxes the library cannot be allowed to hold up. The box that ends
// the run when the library ended it where no call returns (a fault in a
// thread of its own, the process ended), with its text handed over in a
// fixed buffer, so that the thread where it happened neither allocates nor
// waits for a lock the library may hold; the box for a call that has not
// returned for kCallLimitMs, with Retry and Cancel; and the box for the
// probe's thread gone (TerminateThread found by address), then exit code 3.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "probe/containment.h"

namespace app {

// How long a call runs before the program asks about it.
inline constexpr DWORD kCallLimitMs = 10000;

// How long the box that ends the run may take to show; then the process ends
// without it (the library holds a lock the box needs, the heap's).
inline constexpr DWORD kFatalBoxShowsMs = 5000;

// The exit codes: the library ended the run; the user gave up on a call.
inline constexpr UINT kExitLibraryEndedRun = 3;
inline constexpr UINT kExitCallCancelled = 5;

// Starts the thread on the probe's thread, watching calls for `limitMs`,
// its boxes captioned `title` (ANSI). Once only; false when the thread
// cannot be made.
bool StartWatch(const char* title, DWORD limitMs = kCallLimitMs);

// The containment's handler (probe::FatalHandler): hands the event's text to
// the watch thread, which shows the box and ends the process with
// kExitLibraryEndedRun; when it does not show within kFatalBoxShowsMs, or
// under the loader lock, the process ends without it.
[[noreturn]] void EndFatally(const probe::FatalEvent& event);

// When the watch is ending the run, waits for that end: the program's own
// return would end the process with 0 under the box.
void AwaitEnding();

// The box's text for `event` into `text` (`size` bytes, cut at its end),
// without allocating: the message; for an event on a library thread, when it
// happened (" while QUILM6283_Init ran", " before the probe", " after
// QUILM6283_Init", " after the probe"); then "." unless it ends in a
// character that sorts before it, as every exception box does.
void FatalText(const probe::FatalEvent& event, char* text, size_t size);

// "QUILM6283_Send has not returned for 10 s." for `limitMs` 10000; a limit of
// part of a second with its decimals ("0.25 s").
void CallLimitText(const char* operation, DWORD limitMs, wchar_t* text, size_t size);

}  // namespace app
