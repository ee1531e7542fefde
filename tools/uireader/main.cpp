// uireader: starts a program, prints what its window shows, closes it.
//
//   uireader [--png FILE] [--show normal|maximized|minimized|minnoactive|minimize] [--class NAME]
//            [--timeout SECONDS] [--command CLASS:COMMAND]... [--measure] [--unmanaged] [--utf8]
//            PROGRAM [ARGS...]
//
// --command: after reading the main window, gives the first top-level window
// of that class a system command (minimize, restore, close; or switch, as
// Alt+Tab does) and prints the state of the main window, its owner and the
// windows they own; in the order given. Reading the main window again needs
// another run.
// --utf8: prints the texts converted from the ANSI code page to UTF-8, for a
// Linux terminal; without it they are printed as the window holds them. The
// reader's own messages, which may name paths, follow suit.
// The command line is read in UTF-16 and paths are passed on so: any folder
// will do, whatever letters the ANSI code page has.
// --unmanaged: for Wine on a display without a window manager (Xvfb), sets
// the prefix's X11 driver to unmanaged windows first (see reader.h).
// --measure prints one line for benchmarks instead of the description:
//   visible_ms=<ms> peak_working_set_kib=<KiB> exit_code=<code>
// --timeout bounds each step, including a program stopped behind a system
// dialog (Wine's crash dialog); the lines then show what was seen until then.
// Exit code: 0 when the window was read and the program ended by itself
// after WM_CLOSE; 1 when the run failed otherwise; 2 for a bad command line;
// 3 when a step timed out.
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "tools/uireader/reader.h"
#include "win/code_page.h"

static int Usage() {
    std::fprintf(stderr,
                 "usage: uireader [--png FILE] [--show normal|maximized|minimized|minnoactive|minimize] [--class NAME]\n"
                 "                [--timeout SECONDS] [--command CLASS:COMMAND]... [--measure] [--unmanaged]\n"
                 "                [--utf8] PROGRAM [ARGS...]\n"
                 "       COMMAND: minimize, restore, close or switch\n");
    return 2;
}

static int ShowCommand(const wchar_t* name) {
    if (std::wcscmp(name, L"normal") == 0) return SW_SHOWNORMAL;
    if (std::wcscmp(name, L"maximized") == 0) return SW_SHOWMAXIMIZED;
    if (std::wcscmp(name, L"minimized") == 0) return SW_SHOWMINIMIZED;
    if (std::wcscmp(name, L"minnoactive") == 0) return SW_SHOWMINNOACTIVE;
    if (std::wcscmp(name, L"minimize") == 0) return SW_MINIMIZE;
    return -2;
}

// Window classes are matched as code-page text, as the windows give them.
static std::string Ansi(const wchar_t* text) { return win::WideToCodePage(text, CP_ACP); }

int wmain(int argc, wchar_t** argv) {
    uireader::RunOptions options;
    const wchar_t* pngPath = nullptr;
    bool measure = false;
    uireader::Output output = uireader::Output::CodePage;
    int i = 1;
    for (; i < argc && std::wcsncmp(argv[i], L"--", 2) == 0; ++i) {
        const wchar_t* flag = argv[i];
        bool hasValue = i + 1 < argc;
        if (std::wcscmp(flag, L"--measure") == 0) {
            measure = true;
        } else if (std::wcscmp(flag, L"--utf8") == 0) {
            output = uireader::Output::Utf8;
        } else if (std::wcscmp(flag, L"--unmanaged") == 0) {
            if (!uireader::UseUnmanagedWineWindows()) std::fprintf(stderr, "uireader: cannot set unmanaged windows\n");
        } else if (std::wcscmp(flag, L"--png") == 0 && hasValue) {
            pngPath = argv[++i];
            options.capture = true;
        } else if (std::wcscmp(flag, L"--show") == 0 && hasValue) {
            options.show = ShowCommand(argv[++i]);
            if (options.show == -2) return Usage();
        } else if (std::wcscmp(flag, L"--command") == 0 && hasValue) {
            const std::string value = Ansi(argv[++i]);
            const size_t colon = value.rfind(':');
            uireader::CommandStep step;
            if (colon == std::string::npos || colon == 0 ||
                !uireader::ParseCommand(value.substr(colon + 1), step.command))
                return Usage();
            step.windowClass = value.substr(0, colon);
            options.steps.push_back(step);
        } else if (std::wcscmp(flag, L"--class") == 0 && hasValue) {
            options.mainClass = Ansi(argv[++i]);
        } else if (std::wcscmp(flag, L"--timeout") == 0 && hasValue) {
            int seconds = _wtoi(argv[++i]);
            if (seconds <= 0 || seconds > 3600) return Usage();
            options.timeoutMs = static_cast<DWORD>(seconds) * 1000;
        } else {
            return Usage();
        }
    }
    if (i >= argc) return Usage();
    options.exe = argv[i++];
    for (; i < argc; ++i) options.args.push_back(argv[i]);
    if (measure) options.pollMs = 1;

    uireader::RunResult result = uireader::RunAndRead(options);
    bool ok = result.windowFound && result.exited && result.error.empty();

    // The reader's own messages, in UTF-8 or the code page as the lines.
    auto message = [&](const std::string& utf8) {
        return output == uireader::Output::Utf8 ? utf8 : win::Utf8ToAnsi(utf8);
    };
    if (pngPath && result.windowFound && !uireader::WritePng(result.image, pngPath)) {
        std::fprintf(stderr, "uireader: cannot write %s\n",
                     message(win::WideToUtf8(pngPath)).c_str());
        ok = false;
    }
    if (measure) {
        std::printf("visible_ms=%.2f peak_working_set_kib=%lu exit_code=%lu\n", result.msToVisible,
                    static_cast<unsigned long>(result.peakWorkingSet / 1024),
                    static_cast<unsigned long>(result.exitCode));
        if (!ok) std::fprintf(stderr, "uireader: %s\n", result.error.empty() ? "run failed" : message(result.error).c_str());
    } else {
        for (const std::string& line : uireader::Describe(result, output)) std::printf("%s\n", line.c_str());
    }
    std::fflush(stdout);
    if (ok) return 0;
    return result.timedOut ? 3 : 1;
}
