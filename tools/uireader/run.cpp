// Starting the program, waiting for its window, closing it.
//
// The steps run on a worker thread. Each step first tells the watchdog (the
// calling thread) what has been seen so far and by when it must be done; a
// step still busy at its deadline, stuck in a call into a target that no
// longer answers (its threads stopped by Wine's debugger, for one), ends the
// run there with what was seen until then.
#include "tools/uireader/internal.h"

#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "win/code_page.h"

namespace uireader {

namespace {

std::wstring QuoteArgument(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

std::wstring FolderOf(const std::wstring& path) {
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

struct ProcessWindows {
    DWORD pid;
    std::vector<HWND> windows;
};

BOOL CALLBACK CollectTopLevel(HWND window, LPARAM param) {
    ProcessWindows* list = reinterpret_cast<ProcessWindows*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == list->pid) list->windows.push_back(window);
    return TRUE;
}

}  // namespace

bool Ended(HANDLE process, DWORD waitMs, bool& exited, DWORD& exitCode) {
    if (WaitForSingleObject(process, waitMs) != WAIT_OBJECT_0) return false;
    exited = true;
    GetExitCodeProcess(process, &exitCode);
    return true;
}

std::vector<HWND> TopLevelWindowsOf(DWORD pid) {
    ProcessWindows list{pid, {}};
    EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&list));
    return list.windows;
}

namespace {

// What the errors say of a window, in UTF-8: its class and its title as the
// system keeps it; unlike WM_GETTEXT, GetWindowText sends no message to
// another process, so it cannot block on a target that is stuck.
std::string Utf8ClassOf(HWND window) {
    wchar_t name[256] = L"";
    GetClassNameW(window, name, 256);
    return win::WideToUtf8(name);
}

std::string Utf8TitleOf(HWND window) {
    wchar_t title[256] = L"";
    GetWindowTextW(window, title, 256);
    return win::WideToUtf8(title);
}

std::string ListWindows(DWORD pid) {
    std::string out;
    for (HWND w : TopLevelWindowsOf(pid)) {
        if (!out.empty()) out += ", ";
        out += Utf8ClassOf(w) + " " + Quote(Utf8TitleOf(w)) + (IsWindowVisible(w) ? " visible" : " hidden");
    }
    return out.empty() ? "no windows" : out;
}

BOOL CALLBACK CollectVisible(HWND window, LPARAM param) {
    if (IsWindowVisible(window)) reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
    return TRUE;
}

std::vector<HWND> VisibleTopLevelWindows() {
    std::vector<HWND> windows;
    EnumWindows(CollectVisible, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

// The file name of the process's image, in UTF-8.
std::string ImageNameOf(DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return "process " + std::to_string(pid);
    wchar_t path[MAX_PATH] = L"";
    DWORD size = MAX_PATH;
    std::wstring name = QueryFullProcessImageNameW(process, 0, path, &size) ? path : L"";
    CloseHandle(process);
    size_t slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos) name.erase(0, slash + 1);
    return name.empty() ? "process " + std::to_string(pid) : win::WideToUtf8(name);
}

// Visible top-level windows of other processes that were not there before
// the start: the system's dialogs about the program (Wine's crash dialog
// belongs to winedbg.exe).
std::string ListNewWindows(DWORD pid, const std::vector<HWND>& before) {
    std::string out;
    for (HWND w : VisibleTopLevelWindows()) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == pid || std::find(before.begin(), before.end(), w) != before.end()) continue;
        if (!out.empty()) out += ", ";
        out += Utf8ClassOf(w) + " " + Quote(Utf8TitleOf(w)) + " of " + ImageNameOf(owner);
    }
    return out.empty() ? "none" : out;
}

// What a run that is stuck can be seen to wait for.
std::string WindowsUp(DWORD pid, const std::vector<HWND>& before) {
    return "the process has " + ListWindows(pid) + "; new windows of other processes: " + ListNewWindows(pid, before);
}

bool IsDialog(HWND window) { return ClassOf(window) == "#32770"; }

// A visible window of no size (an application window that only carries a
// taskbar button) is not a main window.
bool HasArea(HWND window) {
    Box box = ScreenRect(window);
    return box.width > 0 && box.height > 0;
}

// Presses OK, or the box's only button.
void Answer(HWND box) {
    HWND button = GetDlgItem(box, IDOK);
    int id = IDOK;
    if (!button) {
        button = FindWindowExA(box, nullptr, "Button", nullptr);
        if (button) id = GetDlgCtrlID(button);
    }
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

double MillisecondsSince(const LARGE_INTEGER& start) {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

using Clock = std::chrono::steady_clock;

// The worker's own bounded waits end before the watchdog's deadline, so that
// they, and not the watchdog, report what they were waiting for.
const DWORD kGraceMs = 1000;

// What the worker has seen so far and the step it is in, shared with the
// watchdog; it outlives the call when the worker is stuck.
struct Progress {
    std::mutex lock;
    std::condition_variable changed;
    RunResult seen;
    std::string step;
    DWORD stepMs = 0;
    Clock::time_point deadline;
    bool done = false;
};

// The worker's side of the watchdog.
class Steps {
public:
    explicit Steps(std::shared_ptr<Progress> progress) : progress_(std::move(progress)) {}

    // Starts a step that must be done within `ms`, with what was seen so far.
    void Begin(const RunResult& result, const char* step, DWORD ms) {
        std::lock_guard<std::mutex> hold(progress_->lock);
        progress_->seen = result;
        progress_->step = step;
        progress_->stepMs = ms;
        progress_->deadline = Clock::now() + std::chrono::milliseconds(ms + kGraceMs);
        progress_->changed.notify_all();
    }

    void Finish(RunResult&& result) {
        std::lock_guard<std::mutex> hold(progress_->lock);
        progress_->seen = std::move(result);
        progress_->done = true;
        progress_->changed.notify_all();
    }

private:
    std::shared_ptr<Progress> progress_;
};

// Ends a process we started that did not end by itself.
void EndProcess(RunResult& result, HANDLE process, DWORD timeoutMs) {
    TerminateProcess(process, 1);
    WaitForSingleObject(process, timeoutMs);
    result.exited = false;
}

}  // namespace

bool UseUnmanagedWineWindows() {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\X11 Driver", 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return false;
    bool ok = RegSetValueExA(key, "Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>("N"), 2) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

namespace {

// Starts the program; false (with the error in `result`) when it cannot.
bool Start(const RunOptions& options, RunResult& result, HANDLE& process, LARGE_INTEGER& startTime) {
    std::wstring commandLine = QuoteArgument(options.exe);
    for (const std::wstring& arg : options.args) commandLine += L" " + QuoteArgument(arg);
    std::vector<wchar_t> commandBuffer(commandLine.begin(), commandLine.end());
    commandBuffer.push_back(L'\0');
    std::wstring workDir = options.workDir.empty() ? FolderOf(options.exe) : options.workDir;

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (options.show >= 0) {
        startup.dwFlags |= STARTF_USESHOWWINDOW;
        startup.wShowWindow = static_cast<WORD>(options.show);
    }
    PROCESS_INFORMATION info{};
    QueryPerformanceCounter(&startTime);
    if (!CreateProcessW(options.exe.c_str(), commandBuffer.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        workDir.empty() ? nullptr : workDir.c_str(), &startup, &info)) {
        const DWORD error = GetLastError();
        result.error = "cannot start " + Quote(win::WideToUtf8(options.exe)) + ": error " + std::to_string(error);
        return false;
    }
    CloseHandle(info.hThread);
    process = info.hProcess;
    result.started = true;
    result.pid = info.dwProcessId;
    return true;
}

// Waits for the main window, reading and answering message boxes on the
// way; null (with the error in `result`) when none came.
HWND WaitForMainWindow(const RunOptions& options, RunResult& result, HANDLE process,
                       const LARGE_INTEGER& startTime, const std::vector<HWND>& before, Steps& steps) {
    const DWORD started = GetTickCount();
    steps.Begin(result, "waiting for the main window", options.timeoutMs);
    std::vector<HWND> answered;
    for (;;) {
        HWND main = nullptr;
        HWND box = nullptr;
        for (HWND w : TopLevelWindowsOf(result.pid)) {
            if (!IsWindowVisible(w)) continue;
            if (IsDialog(w)) {
                if (!box && std::find(answered.begin(), answered.end(), w) == answered.end()) box = w;
            } else if (!main && (options.mainClass.empty() ? HasArea(w) : ClassOf(w) == options.mainClass)) {
                main = w;
            }
        }
        if (main && result.msToVisible == 0) result.msToVisible = MillisecondsSince(startTime);
        if (box) {
            steps.Begin(result, "reading a message box", options.timeoutMs);
            // Once its dialog loop answers, the box is complete.
            DWORD_PTR ignored;
            SendMessageTimeoutA(box, WM_NULL, 0, 0, SMTO_NORMAL, options.timeoutMs, &ignored);
            MessageBoxSeen seen = ReadMessageBox(box, std::min<DWORD>(options.timeoutMs, 5000), options.pollMs);
            seen.mainWindowVisible = main != nullptr;
            Answer(box);
            seen.answered = true;
            answered.push_back(box);
            result.boxes.push_back(seen);
            DWORD elapsed = GetTickCount() - started;
            steps.Begin(result, "waiting for the main window", elapsed < options.timeoutMs ? options.timeoutMs - elapsed : 0);
            continue;
        }
        if (main) return main;
        if (Ended(process, options.pollMs, result.exited, result.exitCode)) {
            result.error = "the process ended before a window was visible";
            return nullptr;
        }
        if (GetTickCount() - started >= options.timeoutMs) {
            result.timedOut = true;
            result.error = "no window visible within " + std::to_string(options.timeoutMs / 1000) +
                           " s; " + WindowsUp(result.pid, before);
            steps.Begin(result, "ending the process", options.timeoutMs);
            EndProcess(result, process, options.timeoutMs);
            return nullptr;
        }
    }
}

// Closes the main window and waits for the process to end.
void Close(const RunOptions& options, RunResult& result, HANDLE process, HWND main,
           const std::vector<HWND>& before, Steps& steps) {
    steps.Begin(result, "waiting for the process to end after WM_CLOSE", options.timeoutMs);
    PostMessageA(main, WM_CLOSE, 0, 0);
    if (Ended(process, options.timeoutMs, result.exited, result.exitCode)) return;
    result.timedOut = true;
    if (result.error.empty())
        result.error = "the process did not end within " + std::to_string(options.timeoutMs / 1000) +
                       " s of WM_CLOSE; " + WindowsUp(result.pid, before);
    steps.Begin(result, "ending the process", options.timeoutMs);
    EndProcess(result, process, options.timeoutMs);
}

// The run itself, on the worker thread.
void Work(std::shared_ptr<Progress> progress, const RunOptions& options, const std::vector<HWND>& before) {
    Steps steps(std::move(progress));
    RunResult result;
    HANDLE process = nullptr;
    LARGE_INTEGER startTime{};
    steps.Begin(result, "starting the program", options.timeoutMs);
    if (!Start(options, result, process, startTime)) {
        steps.Finish(std::move(result));
        return;
    }
    if (HWND main = WaitForMainWindow(options, result, process, startTime, before, steps)) {
        steps.Begin(result, "reading the main window", options.timeoutMs);
        // Once it answers a message, the window's show is complete.
        DWORD_PTR ignored;
        if (!SendMessageTimeoutA(main, WM_NULL, 0, 0, SMTO_NORMAL, options.timeoutMs, &ignored))
            result.error = "the main window does not answer messages";
        result.windowFound = true;
        result.window = ReadWindow(main, process, options.timeoutMs);
        result.windowsAtStart = StatesOfMain(result.pid, main);
        if (options.capture) {
            const DWORD captureMs = std::min<DWORD>(options.timeoutMs, 10000);
            steps.Begin(result, "capturing the main window", captureMs);
            result.image = CaptureWhenPainted(main, captureMs, 50);
        }
        PROCESS_MEMORY_COUNTERS memory{};
        memory.cb = sizeof memory;
        if (GetProcessMemoryInfo(process, &memory, sizeof memory)) result.peakWorkingSet = memory.PeakWorkingSetSize;
        for (const CommandStep& step : options.steps) {
            steps.Begin(result, "giving a system command", options.timeoutMs);
            result.steps.push_back(RunStep(step, result.pid, process, main, options.timeoutMs));
            const StepResult& done = result.steps.back();
            if (!done.error.empty() && result.error.empty())
                result.error =
                    win::AnsiToUtf8(std::string(CommandName(step.command)) + " to " + step.windowClass + ": " + done.error);
            if (done.exited) {
                result.exited = true;
                result.exitCode = done.exitCode;
                break;
            }
        }
        if (!result.exited) Close(options, result, process, main, before, steps);
    }
    CloseHandle(process);
    steps.Finish(std::move(result));
}

}  // namespace

RunResult RunToEnd(const RunOptions& options) {
    RunResult result;
    HANDLE process = nullptr;
    LARGE_INTEGER startTime{};
    if (!Start(options, result, process, startTime)) return result;
    Ended(process, INFINITE, result.exited, result.exitCode);
    CloseHandle(process);
    return result;
}

RunResult RunAndRead(const RunOptions& options) {
    auto progress = std::make_shared<Progress>();
    const std::vector<HWND> before = VisibleTopLevelWindows();
    progress->step = "starting the program";
    progress->stepMs = options.timeoutMs;
    progress->deadline = Clock::now() + std::chrono::milliseconds(options.timeoutMs + kGraceMs);
    try {
        std::thread(Work, progress, options, before).detach();
    } catch (const std::system_error&) {
        Work(progress, options, before);  // no thread to spare: unguarded, as a plain call
    }

    std::unique_lock<std::mutex> hold(progress->lock);
    while (!progress->done && Clock::now() < progress->deadline) progress->changed.wait_until(hold, progress->deadline);
    if (progress->done) return std::move(progress->seen);

    // The worker is stuck in a call; it is left behind with its own state.
    RunResult result = progress->seen;
    std::string timedOut = "timed out after " + std::to_string(progress->stepMs / 1000) + " s " + progress->step;
    hold.unlock();
    result.timedOut = true;
    if (result.started) {
        timedOut += "; " + WindowsUp(result.pid, before);
        if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, result.pid)) {
            TerminateProcess(process, 1);
            WaitForSingleObject(process, options.timeoutMs);
            CloseHandle(process);
        }
        result.exited = false;
    }
    result.error = result.error.empty() ? timedOut : result.error + "; then " + timedOut;
    return result;
}

}  // namespace uireader
