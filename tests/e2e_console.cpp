/*
 * Starts a child process with stdout and stderr sent to two anonymous pipes and collects both
 * until the pipes end. Two helper threads work beside the caller: one drains stderr, the other
 * waits on the process with a time limit. All three fill the same result, each its own field, and
 * both threads are joined before it is returned. A failure is reported in the error text, while
 * the exit code stays 0 if nothing started, so check the error first.
 */
#include "tests/e2e_console.h"

#include <thread>

namespace e2e {

std::string ReadAll(HANDLE pipe) {
    std::string bytes;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &read, nullptr) && read > 0) bytes.append(buffer, read);
    return bytes;
}

ConsoleRun RunConsole(const std::string& exe, const std::string& arguments, const std::string& folder,
                      DWORD timeoutMs) {
    ConsoleRun run;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) {
        run.error = "cannot make a pipe (error " + std::to_string(GetLastError()) + ")";
        return run;
    }
    if (!CreatePipe(&errRead, &errWrite, &inherit, 0)) {
        run.error = "cannot make a pipe (error " + std::to_string(GetLastError()) + ")";
        CloseHandle(outRead);
        CloseHandle(outWrite);
        return run;
    }
    // The child inherits every inheritable handle, so the read ends are taken out and stay with
    // this process alone.
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    // The quotes keep a path with spaces as one argument: C:\a b\t.exe with -x becomes "C:\a
    // b\t.exe" -x.
    std::string commandLine = "\"" + exe + "\"" + (arguments.empty() ? "" : " " + arguments);
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessA(exe.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                                        folder.c_str(), &startup, &process);
    // Saved at once, since the CloseHandle calls below may change the last error.
    const DWORD startError = GetLastError();
    // Only the child holds the write ends now, so the reads end with it.
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (!started) {
        run.error = "cannot start " + exe + " (error " + std::to_string(startError) + ")";
    } else {
        // A child that never ends would keep the reads waiting: end it after
        // the timeout, which closes its ends of the pipes.
        std::thread watchdog([&] {
            if (WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_TIMEOUT) {
                run.error = exe + " did not end within " + std::to_string(timeoutMs / 1000) + " s";
                TerminateProcess(process.hProcess, 0xDEAD);
            }
        });
        // Both pipes are drained at the same time: a child blocked on a full stderr pipe would
        // never finish its stdout.
        std::thread errReader([&] { run.err = ReadAll(errRead); });
        run.out = ReadAll(outRead);
        errReader.join();
        // The watchdog uses the process handle, so it must finish before that is closed. After a
        // timeout the exit code read next is normally 0xDEAD.
        watchdog.join();
        GetExitCodeProcess(process.hProcess, &run.exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(outRead);
    CloseHandle(errRead);
    return run;
}

}  // namespace e2e
