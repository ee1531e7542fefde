// Starting the program, waiting for its window, closing it.
#include "internal.h"

#include <psapi.h>

#include <algorithm>

namespace uireader {

namespace {

std::string QuoteArgument(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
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

std::vector<HWND> TopLevelWindowsOf(DWORD pid) {
    ProcessWindows list{pid, {}};
    EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&list));
    return list.windows;
}

namespace {

std::string ListWindows(DWORD pid) {
    std::string out;
    for (HWND w : TopLevelWindowsOf(pid)) {
        if (!out.empty()) out += ", ";
        out += ClassOf(w) + " " + Quote(TextOf(w, 1000)) + (IsWindowVisible(w) ? " visible" : " hidden");
    }
    return out.empty() ? "no windows" : out;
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
    std::string commandLine = QuoteArgument(options.exe);
    for (const std::string& arg : options.args) commandLine += " " + QuoteArgument(arg);
    std::vector<char> commandBuffer(commandLine.begin(), commandLine.end());
    commandBuffer.push_back('\0');
    std::string workDir = options.workDir.empty() ? FolderOf(options.exe) : options.workDir;

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    if (options.show >= 0) {
        startup.dwFlags |= STARTF_USESHOWWINDOW;
        startup.wShowWindow = static_cast<WORD>(options.show);
    }
    PROCESS_INFORMATION info{};
    QueryPerformanceCounter(&startTime);
    if (!CreateProcessA(options.exe.c_str(), commandBuffer.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        workDir.empty() ? nullptr : workDir.c_str(), &startup, &info)) {
        result.error = "cannot start " + Quote(options.exe) + ": error " + std::to_string(GetLastError());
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
                       const LARGE_INTEGER& startTime) {
    const DWORD started = GetTickCount();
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
            // Once its dialog loop answers, the box is complete.
            DWORD_PTR ignored;
            SendMessageTimeoutA(box, WM_NULL, 0, 0, SMTO_NORMAL, options.timeoutMs, &ignored);
            MessageBoxSeen seen = ReadMessageBox(box, std::min<DWORD>(options.timeoutMs, 5000), options.pollMs);
            seen.mainWindowVisible = main != nullptr;
            Answer(box);
            seen.answered = true;
            answered.push_back(box);
            result.boxes.push_back(seen);
            continue;
        }
        if (main) return main;
        if (WaitForSingleObject(process, options.pollMs) == WAIT_OBJECT_0) {
            result.exited = true;
            GetExitCodeProcess(process, &result.exitCode);
            result.error = "the process ended before a window was visible";
            return nullptr;
        }
        if (GetTickCount() - started >= options.timeoutMs) {
            result.error = "no window visible within " + std::to_string(options.timeoutMs / 1000) +
                           " s; the process has " + ListWindows(result.pid);
            EndProcess(result, process, options.timeoutMs);
            return nullptr;
        }
    }
}

// Closes the main window and waits for the process to end.
void Close(const RunOptions& options, RunResult& result, HANDLE process, HWND main) {
    PostMessageA(main, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process, options.timeoutMs) == WAIT_OBJECT_0) {
        result.exited = true;
        GetExitCodeProcess(process, &result.exitCode);
        return;
    }
    if (result.error.empty())
        result.error = "the process did not end within " + std::to_string(options.timeoutMs / 1000) +
                       " s of WM_CLOSE; it has " + ListWindows(result.pid);
    EndProcess(result, process, options.timeoutMs);
}

}  // namespace

RunResult RunAndRead(const RunOptions& options) {
    RunResult result;
    HANDLE process = nullptr;
    LARGE_INTEGER startTime{};
    if (!Start(options, result, process, startTime)) return result;

    if (HWND main = WaitForMainWindow(options, result, process, startTime)) {
        // Once it answers a message, the window's show is complete.
        DWORD_PTR ignored;
        if (!SendMessageTimeoutA(main, WM_NULL, 0, 0, SMTO_NORMAL, options.timeoutMs, &ignored))
            result.error = "the main window does not answer messages";
        result.windowFound = true;
        result.window = ReadWindow(main, process, options.timeoutMs);
        result.windowsAtStart = StatesOfMain(result.pid, main);
        if (options.capture) result.image = CaptureWhenPainted(main, std::min<DWORD>(options.timeoutMs, 10000), 50);

        PROCESS_MEMORY_COUNTERS memory{};
        memory.cb = sizeof memory;
        if (GetProcessMemoryInfo(process, &memory, sizeof memory)) result.peakWorkingSet = memory.PeakWorkingSetSize;
        for (const CommandStep& step : options.steps) {
            result.steps.push_back(RunStep(step, result.pid, process, main, options.timeoutMs));
            const StepResult& done = result.steps.back();
            if (!done.error.empty() && result.error.empty())
                result.error = std::string(CommandName(step.command)) + " to " + step.windowClass + ": " + done.error;
            if (done.exited) {
                result.exited = true;
                result.exitCode = done.exitCode;
                break;
            }
        }
        if (!result.exited) Close(options, result, process, main);
    }
    CloseHandle(process);
    return result;
}

}  // namespace uireader
