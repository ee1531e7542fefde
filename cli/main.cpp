// Quilm6283ProbeCli: the module probe for scripts. Checks Quilm6283.dll, runs
// the probe once and writes its texts to the console (UTF-16) or, when
// redirected, as UTF-8.
#include <windows.h>

#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/library_inspect.h"
#include "probe/fpu.h"
#include "win/code_page.h"
#include "win/decimal_separator.h"

namespace {

// The arguments after the program's name, as UTF-8.
std::vector<std::string> Arguments(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(win::WideToUtf8(argv[i]));
    return arguments;
}

// UTF-16 through WriteConsoleW on a console; the UTF-8 bytes otherwise.
void Write(DWORD stream, const std::string& utf8) {
    HANDLE handle = GetStdHandle(stream);
    if (utf8.empty() || handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        const std::wstring wide = win::Utf8ToWide(utf8);
        for (size_t done = 0; done < wide.size();) {
            DWORD written = 0;
            if (!WriteConsoleW(handle, wide.data() + done, static_cast<DWORD>(wide.size() - done),
                               &written, nullptr) ||
                written == 0)
                return;
            done += written;
        }
        return;
    }
    for (size_t done = 0; done < utf8.size();) {
        DWORD written = 0;
        if (!WriteFile(handle, utf8.data() + done, static_cast<DWORD>(utf8.size() - done), &written,
                       nullptr) ||
            written == 0)
            return;
        done += written;
    }
}

// Ends the run of a library call that did not return within --timeout, from
// the watchdog's thread: the output, then TerminateProcess, which neither
// waits for the thread inside the library nor runs the DLLs' detach code
// (ExitProcess would, and a library that hangs may hold what they need).
void EndAfterTimeout(const cli::Output& output) {
    Write(STD_OUTPUT_HANDLE, output.out);
    Write(STD_ERROR_HANDLE, output.err);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(output.exitCode));
}

}  // namespace

// The C run-time splits the UTF-16 command line (-municode): shell32's
// CommandLineToArgvW would load the window system at start-up.
int wmain(int argc, wchar_t** argv) {
    probe::SetFpuExtendedPrecision();
    const cli::Platform platform{win::ReadDecimalSeparator, win::AnsiToUtf8, cli::InspectLibrary};
    const cli::Output output = cli::Run(Arguments(argc, argv), platform, EndAfterTimeout);
    Write(STD_OUTPUT_HANDLE, output.out);
    Write(STD_ERROR_HANDLE, output.err);
    return output.exitCode;
}
