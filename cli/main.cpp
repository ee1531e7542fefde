// Quilm6283ProbeCli: the module probe for scripts. Checks Quilm6283.dll, runs
// the probe once and writes its texts to the console (UTF-16) or, when
// redirected, as UTF-8.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/fatal_output.h"
#include "cli/library_binding.h"
#include "probe/containment.h"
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

// Keeps a handle of the program's own to stdout, then points the process's
// standard output, the handle and the C run-time's descriptor 1, to stderr:
// what the library writes there itself goes to stderr, and stdout holds the
// program's output alone.
void TakeStdout() {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    gErr = StreamOf(err);
    gOut = StreamOf(out);
    HANDLE own = nullptr;
    if (!out || out == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), out, GetCurrentProcess(), &own, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return;
    gOut.handle = own;
    SetStdHandle(STD_OUTPUT_HANDLE, err);
    std::fflush(stdout);
    if (_fileno(stderr) >= 0) _dup2(_fileno(stderr), _fileno(stdout));
}

// The arguments after the program's name, as UTF-8.
std::vector<std::string> Arguments(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(win::WideToUtf8(argv[i]));
    return arguments;
}

// A text as it is written: UTF-16 for a console, the UTF-8 bytes otherwise.
struct ReadyText {
    std::string utf8;
    std::wstring wide;
};

ReadyText Prepared(const Stream& stream, const std::string& utf8) {
    ReadyText text;
    if (stream.console)
        text.wide = win::Utf8ToWide(utf8);
    else
        text.utf8 = utf8;
    return text;
}

// Writes without allocating.
void WriteWide(const Stream& stream, const wchar_t* text, size_t length) {
    for (size_t done = 0; done < length;) {
        DWORD written = 0;
        if (!WriteConsoleW(stream.handle, text + done, static_cast<DWORD>(length - done), &written,
                           nullptr) ||
            written == 0)
            return;
        done += written;
    }
}

void WriteBytes(const Stream& stream, const char* bytes, size_t length) {
    for (size_t done = 0; done < length;) {
        DWORD written = 0;
        if (!WriteFile(stream.handle, bytes + done, static_cast<DWORD>(length - done), &written,
                       nullptr) ||
            written == 0)
            return;
        done += written;
    }
}

void Write(const Stream& stream, const ReadyText& text) {
    if (!stream.handle || stream.handle == INVALID_HANDLE_VALUE) return;
    if (stream.console)
        WriteWide(stream, text.wide.data(), text.wide.size());
    else
        WriteBytes(stream, text.utf8.data(), text.utf8.size());
}

// UTF-8 of a bounded length, converted for a console through a buffer of
// its own: without allocating.
void WriteUtf8(const Stream& stream, const char* utf8, size_t length) {
    if (!stream.handle || stream.handle == INVALID_HANDLE_VALUE || length == 0) return;
    if (!stream.console) return WriteBytes(stream, utf8, length);
    static wchar_t wide[16384];
    const int converted = MultiByteToWideChar(CP_UTF8, 0, utf8, static_cast<int>(length), wide,
                                              sizeof wide / sizeof wide[0]);
    WriteWide(stream, wide, converted > 0 ? static_cast<size_t>(converted) : 0);
}

void Write(const Stream& stream, const std::string& utf8) { Write(stream, Prepared(stream, utf8)); }

// The output ready for the call that runs, as it is written. Each one is
// kept to the end of the process: a handler may be reading the one before.
struct ReadyToWrite {
    ReadyText timedOutOut, timedOutErr;
    int timedOutExitCode = cli::kExitTimeout;
    ReadyText outSoFar;
    bool json = false;
};

std::atomic<const ReadyToWrite*> gReady{nullptr};
std::vector<std::unique_ptr<ReadyToWrite>> gAllReady;

void OutputReady(const cli::ReadyOutput& ready) {
    auto prepared = std::make_unique<ReadyToWrite>();
    prepared->timedOutOut = Prepared(gOut, ready.timedOut.out);
    prepared->timedOutErr = Prepared(gErr, ready.timedOut.err);
    prepared->timedOutExitCode = ready.timedOut.exitCode;
    prepared->outSoFar = Prepared(gOut, ready.outSoFar);
    prepared->json = ready.json;
    gReady.store(prepared.get());
    gAllReady.push_back(std::move(prepared));
}

// Ends the run of a library call that did not return within --timeout, from
// the watchdog's thread: the output made ready before the call, then
// TerminateProcess, which neither waits for the thread inside the library
// nor runs the DLLs' detach code (ExitProcess would, and a library that hangs
// may hold what they need). Nothing here allocates or locks.
void EndAfterTimeout(const cli::Output&) {
    const ReadyToWrite* ready = gReady.load();
    if (ready) {
        Write(gOut, ready->timedOutOut);
        Write(gErr, ready->timedOutErr);
    }
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(ready ? ready->timedOutExitCode : cli::kExitTimeout));
}

// Ends the run that the library ended where no call returns: the texts so
// far and the exception, made from the ready output in buffers of their own.
void EndFatally(const probe::FatalEvent& event) {
    static wchar_t wide[2048];
    static char message[6144];
    message[0] = '\0';
    if (MultiByteToWideChar(CP_ACP, 0, event.message, -1, wide, sizeof wide / sizeof wide[0]) > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide, -1, message, sizeof message, nullptr, nullptr);
    const cli::FatalFacts facts{event.operation, message, event.hasCode, event.code, event.libraryThread};
    static char tail[8192];
    if (const ReadyToWrite* ready = gReady.load()) {
        Write(gOut, ready->outSoFar);
        WriteUtf8(gOut, tail, cli::FatalOutTail(ready->json, facts, tail, sizeof tail));
    }
    WriteUtf8(gErr, tail, cli::FatalErrLine(facts, tail, sizeof tail));
    TerminateProcess(GetCurrentProcess(), cli::kExitException);
}

}  // namespace

// The C run-time splits the UTF-16 command line (-municode): shell32's
// CommandLineToArgvW would load the window system at start-up.
int wmain(int argc, wchar_t** argv) {
    probe::LoadProgramFpuState();
    TakeStdout();
    probe::InstallContainment(EndFatally);
    cli::Platform platform{win::ReadDecimalSeparator, win::AnsiToUtf8, cli::InspectAndBind};
    platform.outputReady = OutputReady;
    const cli::Output output = cli::Run(Arguments(argc, argv), platform, EndAfterTimeout);
    Write(gOut, output.out);
    Write(gErr, output.err);
    return output.exitCode;
}
