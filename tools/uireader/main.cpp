// uireader: starts a program, prints what its window shows, closes it.
//
//   uireader [--png FILE] [--show normal|maximized|minimized|minnoactive|minimize] [--class NAME]
//            [--timeout SECONDS] [--command CLASS:COMMAND]... [--measure] [--unmanaged] [--utf8]
//            [--table [--description FILE]] PROGRAM [ARGS...]
//   uireader --wait [--utf8] PROGRAM [ARGS...]
//
// --table prints the window's texts as a table instead of the description
// (reader.h, Table), and the full description into FILE; on stderr, how the
// program ended, in words, when it did not end with 0 after being closed.
// Its exit code says how (reader.h, Ending): 0, 1, 3 as below; 4 when the
// loader ended the program before it ran; 5 when it ended with another code.
// --wait starts the program and waits for its end without reading it (a
// program on a display of the user's); its end as --table tells it.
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
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "tools/uireader/reader.h"
#include "win/code_page.h"

static int Usage() {
    std::fprintf(stderr,
                 "usage: uireader [--png FILE] [--show normal|maximized|minimized|minnoactive|minimize] [--class NAME]\n"
                 "                [--timeout SECONDS] [--command CLASS:COMMAND]... [--measure] [--unmanaged]\n"
                 "                [--utf8] [--table [--description FILE]] PROGRAM [ARGS...]\n"
                 "       uireader --wait [--utf8] PROGRAM [ARGS...]\n"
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

// The program's file name, in UTF-8, for the notes.
static std::string ProgramName(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return win::WideToUtf8(slash == std::wstring::npos ? path : path.substr(slash + 1));
}

static bool WriteLines(const wchar_t* path, const std::vector<std::string>& lines) {
    FILE* file = _wfopen(path, L"wb");
    if (!file) return false;
    bool ok = true;
    for (const std::string& line : lines) ok = std::fprintf(file, "%s\n", line.c_str()) >= 0 && ok;
    return std::fclose(file) == 0 && ok;
}

int wmain(int argc, wchar_t** argv) {
    uireader::RunOptions options;
    const wchar_t* pngPath = nullptr;
    const wchar_t* descriptionPath = nullptr;
    bool measure = false;
    bool table = false;
    bool wait = false;
    uireader::Output output = uireader::Output::CodePage;
    int i = 1;
    for (; i < argc && std::wcsncmp(argv[i], L"--", 2) == 0; ++i) {
        const wchar_t* flag = argv[i];
        bool hasValue = i + 1 < argc;
        if (std::wcscmp(flag, L"--measure") == 0) {
            measure = true;
        } else if (std::wcscmp(flag, L"--table") == 0) {
            table = true;
        } else if (std::wcscmp(flag, L"--wait") == 0) {
            wait = true;
        } else if (std::wcscmp(flag, L"--description") == 0 && hasValue) {
            descriptionPath = argv[++i];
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
    if (i >= argc || (descriptionPath && !table) || (table && measure) || (wait && (table || measure || pngPath)))
        return Usage();
    options.exe = argv[i++];
    for (; i < argc; ++i) options.args.push_back(argv[i]);
    if (measure) options.pollMs = 1;

    // The reader's own messages, in UTF-8 or the code page as the lines.
    auto message = [&](const std::string& utf8) {
        return output == uireader::Output::Utf8 ? utf8 : win::Utf8ToAnsi(utf8);
    };
    const std::string program = ProgramName(options.exe);
    // Lines for a Linux terminal or script: "\n" alone.
    if (table || wait) {
        _setmode(_fileno(stdout), _O_BINARY);
        _setmode(_fileno(stderr), _O_BINARY);
    }
    if (wait) {
        const uireader::RunResult result = uireader::RunToEnd(options);
        if (!result.started) {
            std::fprintf(stderr, "uireader: %s\n", message(result.error).c_str());
            return uireader::Ending::Failed;
        }
        const uireader::Ending ending = uireader::HowItEnded(result.exitCode, program, output);
        for (const std::string& note : ending.notes) std::fprintf(stderr, "%s\n", note.c_str());
        return ending.code;
    }

    uireader::RunResult result = uireader::RunAndRead(options);
    bool ok = result.windowFound && result.exited && result.error.empty();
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
    } else if (table) {
        for (const std::string& line : uireader::Table(result, output)) std::printf("%s\n", line.c_str());
    } else {
        for (const std::string& line : uireader::Describe(result, output)) std::printf("%s\n", line.c_str());
    }
    std::fflush(stdout);
    if (table) {
        if (descriptionPath && !WriteLines(descriptionPath, uireader::Describe(result, output))) {
            std::fprintf(stderr, "uireader: cannot write %s\n", message(win::WideToUtf8(descriptionPath)).c_str());
            ok = false;
        }
        uireader::Ending ending = uireader::HowItEnded(result, program, static_cast<int>(options.timeoutMs / 1000), output);
        if (!ok && ending.code == uireader::Ending::Read) ending.code = uireader::Ending::Failed;
        // The error, unless the notes tell the program's end.
        if (!result.error.empty() && (ending.code == uireader::Ending::Failed || ending.code == uireader::Ending::TimedOut))
            std::fprintf(stderr, "uireader: %s\n", message(result.error).c_str());
        for (const std::string& note : ending.notes) std::fprintf(stderr, "%s\n", note.c_str());
        return ending.code;
    }
    if (ok) return 0;
    return result.timedOut ? 3 : 1;
}
