// Quilm6283ProbeCli: the module probe for scripts. Checks Quilm6283.dll, runs
// the probe once and writes its texts to the console (UTF-16) or, when
// redirected, as UTF-8. The library runs in a process of its own, the
// program itself in its host role (host_main_win.h).
#include <windows.h>

#include <atomic>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>

#include "check/library_inspect.h"
#include "cli/cli.h"
#include "cli/library_binding.h"
#include "cli/library_load_win.h"
#include "cli/host_main_win.h"
#include "cli/library_host_win.h"
#include "cli/options.h"
#include "probe/fpu.h"
#include "win/code_page.h"
#include "win/decimal_separator.h"

namespace {

// Where the program's own output goes.
struct Stream {
    HANDLE handle = nullptr;
    bool console = false;
};

Stream gOut;
Stream gErr;

Stream StreamOf(HANDLE handle) {
    DWORD mode = 0;
    return {handle, handle && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0};
}

// The arguments after the program's name, as UTF-8.
std::vector<std::string> Arguments(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(win::WideToUtf8(argv[i]));
    return arguments;
}

void WriteBytes(const Stream& stream, const char* bytes, size_t length) {
    for (size_t done = 0; done < length;) {
        DWORD written = 0;
        if (!WriteFile(stream.handle, bytes + done, static_cast<DWORD>(length - done), &written, nullptr) ||
            written == 0)
            return;
        done += written;
    }
}

// UTF-16 on a console, the UTF-8 bytes otherwise.
void Write(const Stream& stream, const std::string& utf8) {
    if (!stream.handle || stream.handle == INVALID_HANDLE_VALUE || utf8.empty()) return;
    if (!stream.console) return WriteBytes(stream, utf8.data(), utf8.size());
    const std::wstring wide = win::Utf8ToWide(utf8);
    for (size_t done = 0; done < wide.size();) {
        DWORD written = 0;
        if (!WriteConsoleW(stream.handle, wide.data() + done, static_cast<DWORD>(wide.size() - done), &written,
                           nullptr) ||
            written == 0)
            return;
        done += written;
    }
}

// --repeat: the first Ctrl+C (or Ctrl+Break) ends the repetition after the
// run in progress; a second ends the call that runs, and with it the run.
// Without --repeat the system's handling stays.
std::atomic<int> gInterrupts{0};
std::atomic<bool> gRepeating{false};
cli::LibraryHostProcess* gHost = nullptr;

BOOL WINAPI Interrupted(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    if (!gRepeating.load()) return FALSE;
    if (gInterrupts.fetch_add(1) >= 1 && gHost) gHost->End();
    return TRUE;
}

// Waits in steps, so that Ctrl+C ends a long interval.
void WaitOrStop(uint32_t milliseconds) {
    for (uint32_t waited = 0; waited < milliseconds && gInterrupts.load() == 0;) {
        const uint32_t step = milliseconds - waited < 50 ? milliseconds - waited : 50;
        Sleep(step);
        waited += step;
    }
}

// --trace FILE: a file of its own, each line written and flushed at once;
// "-" for stderr.
std::function<void(const std::string&)> OpenTrace(const std::string& path, std::string& error) {
    if (path == "-") return [](const std::string& line) { Write(gErr, line); };
    const HANDLE file = CreateFileW(win::Utf8ToWide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        char text[512] = "";
        DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                      text, sizeof text, nullptr);
        while (length && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' ')) --length;
        error = "cannot be written: " + win::AnsiToUtf8(std::string(text, length)) + " (error " +
                std::to_string(code) + ")";
        return nullptr;
    }
    const Stream stream{file, false};
    return [stream](const std::string& line) { WriteBytes(stream, line.data(), line.size()); };
}

}  // namespace

// The C run-time splits the UTF-16 command line (-municode): shell32's
// CommandLineToArgvW would load the window system at start-up.
int wmain(int argc, wchar_t** argv) {
    if (argc > 1 && std::wcscmp(argv[1], cli::kHostRole) == 0) return cli::HostMain(argc, argv);
    probe::LoadProgramFpuState();
    gOut = StreamOf(GetStdHandle(STD_OUTPUT_HANDLE));
    gErr = StreamOf(GetStdHandle(STD_ERROR_HANDLE));
    const std::vector<std::string> arguments = Arguments(argc, argv);
    gRepeating = cli::ParseArguments(arguments).repeat.has_value();

#if defined(QPROBE_IN_PROCESS)
    // The benchmarks' floor only (bench/CMakeLists.txt): the library loaded
    // and called in this process, through the same gate.
    cli::Platform platform{win::ReadDecimalSeparator, win::AnsiToUtf8,
                           [](const std::optional<std::string>& path, const std::optional<cli::CallTimeout>&) {
                               check::FileInspection inspection = check::InspectLibraryFile(path);
                               if (inspection.loadable && inspection.facts.path) {
                                   HMODULE module = nullptr;
                                   inspection.facts.load = cli::LoadLibraryFile(*inspection.facts.path, module);
                                   cli::ResolveOperations(module, inspection.facts.resolved);
                                   cli::BindLoadedLibrary(module);
                               }
                               return std::move(inspection.facts);
                           }};
#else
    cli::LibraryHostProcess host;
    gHost = &host;
    cli::Platform platform{win::ReadDecimalSeparator, win::AnsiToUtf8,
                           [&host](const std::optional<std::string>& path, const std::optional<cli::CallTimeout>& timeout) {
                               return cli::InspectInHost(path, timeout, host);
                           }};
    platform.host = &host;
#endif
    platform.openTrace = OpenTrace;
    platform.writeOut = [](const std::string& text) { Write(gOut, text); };
    platform.writeErr = [](const std::string& text) { Write(gErr, text); };
    platform.stopRequested = [] { return gInterrupts.load() != 0; };
    platform.interrupted = [] { return gInterrupts.load() > 1; };
    platform.wait = WaitOrStop;
    SetConsoleCtrlHandler(Interrupted, TRUE);
    const cli::Output output = cli::Run(arguments, platform, [] {
        if (gHost) gHost->End();
    });
    Write(gOut, output.out);
    Write(gErr, output.err);
    gHost = nullptr;
    return output.exitCode;
}
