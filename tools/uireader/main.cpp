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
// Linux terminal; without it they are printed as the window holds them.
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
#include <cstring>
#include <string>

#include "reader.h"

static int Usage() {
    std::fprintf(stderr,
                 "usage: uireader [--png FILE] [--show normal|maximized|minimized|minnoactive|minimize] [--class NAME]\n"
                 "                [--timeout SECONDS] [--command CLASS:COMMAND]... [--measure] [--unmanaged]\n"
                 "                [--utf8] PROGRAM [ARGS...]\n"
                 "       COMMAND: minimize, restore, close or switch\n");
    return 2;
}

static std::string AnsiToUtf8(const std::string& text) {
    const int wide = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (wide <= 0) return text;
    std::wstring utf16(static_cast<size_t>(wide), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &utf16[0], wide);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wide, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return text;
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wide, &utf8[0], bytes, nullptr, nullptr);
    return utf8;
}

static int ShowCommand(const char* name) {
    if (std::strcmp(name, "normal") == 0) return SW_SHOWNORMAL;
    if (std::strcmp(name, "maximized") == 0) return SW_SHOWMAXIMIZED;
    if (std::strcmp(name, "minimized") == 0) return SW_SHOWMINIMIZED;
    if (std::strcmp(name, "minnoactive") == 0) return SW_SHOWMINNOACTIVE;
    if (std::strcmp(name, "minimize") == 0) return SW_MINIMIZE;
    return -2;
}

int main(int argc, char** argv) {
    uireader::RunOptions options;
    const char* pngPath = nullptr;
    bool measure = false;
    bool utf8 = false;
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        const char* flag = argv[i];
        bool hasValue = i + 1 < argc;
        if (std::strcmp(flag, "--measure") == 0) {
            measure = true;
        } else if (std::strcmp(flag, "--utf8") == 0) {
            utf8 = true;
        } else if (std::strcmp(flag, "--unmanaged") == 0) {
            if (!uireader::UseUnmanagedWineWindows()) std::fprintf(stderr, "uireader: cannot set unmanaged windows\n");
        } else if (std::strcmp(flag, "--png") == 0 && hasValue) {
            pngPath = argv[++i];
            options.capture = true;
        } else if (std::strcmp(flag, "--show") == 0 && hasValue) {
            options.show = ShowCommand(argv[++i]);
            if (options.show == -2) return Usage();
        } else if (std::strcmp(flag, "--command") == 0 && hasValue) {
            const std::string value = argv[++i];
            const size_t colon = value.rfind(':');
            uireader::CommandStep step;
            if (colon == std::string::npos || colon == 0 ||
                !uireader::ParseCommand(value.substr(colon + 1), step.command))
                return Usage();
            step.windowClass = value.substr(0, colon);
            options.steps.push_back(step);
        } else if (std::strcmp(flag, "--class") == 0 && hasValue) {
            options.mainClass = argv[++i];
        } else if (std::strcmp(flag, "--timeout") == 0 && hasValue) {
            int seconds = std::atoi(argv[++i]);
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

    if (pngPath && result.windowFound && !uireader::WritePng(result.image, pngPath)) {
        std::fprintf(stderr, "uireader: cannot write %s\n", pngPath);
        ok = false;
    }
    if (measure) {
        std::printf("visible_ms=%.2f peak_working_set_kib=%lu exit_code=%lu\n", result.msToVisible,
                    static_cast<unsigned long>(result.peakWorkingSet / 1024),
                    static_cast<unsigned long>(result.exitCode));
        if (!ok) std::fprintf(stderr, "uireader: %s\n", result.error.empty() ? "run failed" : result.error.c_str());
    } else {
        for (const std::string& line : uireader::Describe(result))
            std::printf("%s\n", (utf8 ? AnsiToUtf8(line) : line).c_str());
    }
    std::fflush(stdout);
    if (ok) return 0;
    return result.timedOut ? 3 : 1;
}
