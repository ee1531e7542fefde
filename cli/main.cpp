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

// What the handlers that end the process write with: allocated at start-up,
// since they may run while the library holds the heap's lock (and as
// statics they would take room in the program's file).
struct EndBuffers {
    wchar_t wide[8192];         // a UTF-8 text of up to 8192 bytes, for a console
    wchar_t messageWide[2048];  // the ANSI message, on its way to UTF-8
    char message[6144];         // and in UTF-8
    char text[8192];            // the JSON tail, the stderr line
};
EndBuffers* gBuffers = nullptr;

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
    wchar_t* const wide = gBuffers->wide;
    const int converted = MultiByteToWideChar(CP_UTF8, 0, utf8, static_cast<int>(length), wide,
                                              sizeof gBuffers->wide / sizeof wide[0]);
    WriteWide(stream, wide, converted > 0 ? static_cast<size_t>(converted) : 0);
}

void Write(const Stream& stream, const std::string& utf8) { Write(stream, Prepared(stream, utf8)); }

// The output ready for the call that runs, as it is written.
struct ReadyToWrite {
    ReadyText timedOutOut, timedOutErr;
    int timedOutExitCode = cli::kExitTimeout;
    ReadyText outSoFar, outAfter, errAfter;
    bool json = false;
    bool compactJson = false;
    bool repeating = false;
    ReadyText interruptedOut, interruptedErr;
    int interruptedExitCode = cli::kExitTimeout;
};

// A handler counts itself in gReaders before it takes gReady, so that one
// made before is freed only while no handler can be reading it: a handler
// counted after the check takes the newer one.
std::atomic<const ReadyToWrite*> gReady{nullptr};
std::atomic<int> gReaders{0};
std::unique_ptr<ReadyToWrite> gCurrent;
std::vector<std::unique_ptr<ReadyToWrite>> gRetired;

// The ready output a handler writes from, counted while it is held.
class ReadyReader {
public:
    ReadyReader() {
        gReaders.fetch_add(1);
        ready_ = gReady.load();
    }
    ~ReadyReader() { gReaders.fetch_sub(1); }
    ReadyReader(const ReadyReader&) = delete;
    ReadyReader& operator=(const ReadyReader&) = delete;
    const ReadyToWrite* Get() const { return ready_; }

private:
    const ReadyToWrite* ready_;
};

void OutputReady(const cli::ReadyOutput& ready) {
    auto prepared = std::make_unique<ReadyToWrite>();
    prepared->timedOutOut = Prepared(gOut, ready.timedOut.out);
    prepared->timedOutErr = Prepared(gErr, ready.timedOut.err);
    prepared->timedOutExitCode = ready.timedOut.exitCode;
    prepared->outSoFar = Prepared(gOut, ready.outSoFar);
    prepared->outAfter = Prepared(gOut, ready.outAfter);
    prepared->errAfter = Prepared(gErr, ready.errAfter);
    prepared->json = ready.json;
    prepared->compactJson = ready.compactJson;
    prepared->repeating = ready.repeating;
    prepared->interruptedOut = Prepared(gOut, ready.interrupted.out);
    prepared->interruptedErr = Prepared(gErr, ready.interrupted.err);
    prepared->interruptedExitCode = ready.interrupted.exitCode;
    gReady.store(prepared.get());
    if (gCurrent) gRetired.push_back(std::move(gCurrent));
    gCurrent = std::move(prepared);
    if (gReaders.load() == 0) gRetired.clear();
}

// Ends the run of a library call that did not return within --timeout, from
// the watchdog's thread: the output made ready before the call, then
// TerminateProcess, which neither waits for the thread inside the library
// nor runs the DLLs' detach code (ExitProcess would, and a library that hangs
// may hold what they need). Nothing here allocates or locks.
void EndAfterTimeout(const cli::Output&) {
    const ReadyReader reader;
    const ReadyToWrite* ready = reader.Get();
    if (ready) {
        Write(gOut, ready->timedOutOut);
        Write(gErr, ready->timedOutErr);
    }
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(ready ? ready->timedOutExitCode : cli::kExitTimeout));
}

// Ends the run that the library ended where no call returns: the texts so
// far and the exception, made from the ready output in buffers of their own.
void EndFatally(const probe::FatalEvent& event) {
    EndBuffers& buffers = *gBuffers;
    buffers.message[0] = '\0';
    if (MultiByteToWideChar(CP_ACP, 0, event.message, -1, buffers.messageWide,
                            sizeof buffers.messageWide / sizeof buffers.messageWide[0]) > 0)
        WideCharToMultiByte(CP_UTF8, 0, buffers.messageWide, -1, buffers.message, sizeof buffers.message,
                            nullptr, nullptr);
    const cli::FatalFacts facts{event.operation, buffers.message, event.hasCode, event.code,
                                event.libraryThread};
    char* const text = buffers.text;
    const ReadyReader reader;
    const ReadyToWrite* ready = reader.Get();
    if (ready) {
        Write(gOut, ready->outSoFar);
        WriteUtf8(gOut, text,
                  cli::FatalOutTail(ready->json, facts, text, sizeof buffers.text, ready->compactJson));
        Write(gOut, ready->outAfter);
    }
    WriteUtf8(gErr, text, cli::FatalErrLine(facts, text, sizeof buffers.text));
    if (ready) Write(gErr, ready->errAfter);
    TerminateProcess(GetCurrentProcess(), cli::kExitException);
}

// --repeat: the first Ctrl+C (or Ctrl+Break) ends the repetition after the
// run in progress; a second ends it at once, with the output made ready
// before the call that runs. Without --repeat the system's handling stays.
std::atomic<int> gInterrupts{0};

BOOL WINAPI Interrupted(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    const ReadyReader reader;
    const ReadyToWrite* ready = reader.Get();
    if (!ready || !ready->repeating) return FALSE;
    if (gInterrupts.fetch_add(1) == 0) return TRUE;
    Write(gOut, ready->interruptedOut);
    Write(gErr, ready->interruptedErr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(ready->interruptedExitCode));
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

// --trace FILE: a file of its own, each line written and flushed at once
// (the system's file buffers hold it even if the process is ended); "-"
// for stderr.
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
    probe::LoadProgramFpuState();
    gBuffers = new EndBuffers;
    TakeStdout();
    probe::InstallContainment(EndFatally);
    cli::Platform platform{win::ReadDecimalSeparator, win::AnsiToUtf8, cli::InspectAndBind};
    platform.outputReady = OutputReady;
    platform.openTrace = OpenTrace;
    platform.writeOut = [](const std::string& text) { Write(gOut, text); };
    platform.stopRequested = [] { return gInterrupts.load() != 0; };
    platform.wait = WaitOrStop;
    SetConsoleCtrlHandler(Interrupted, TRUE);
    const cli::Output output = cli::Run(Arguments(argc, argv), platform, EndAfterTimeout);
    Write(gOut, output.out);
    Write(gErr, output.err);
    return output.exitCode;
}
