// Runs a console program once, its output going to NUL as a script's would
// go to a file, and prints one line for the console start-up benchmark
// (bench/startup-cli): the milliseconds from CreateProcess to its end, its
// peak working set and its exit code.
//
//   console_timer PROGRAM [ARGS...]
//
// The peak working set is read while the program runs, every millisecond,
// and the largest value kept: once a process has ended Wine no longer
// reports its counters.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// One argument as the C run-time reads it back.
std::wstring Quoted(const wchar_t* argument) {
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (const wchar_t* c = argument; *c; ++c) {
        if (*c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(*c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += *c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

SIZE_T PeakWorkingSet(HANDLE process) {
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    return GetProcessMemoryInfo(process, &memory, sizeof memory) ? memory.PeakWorkingSetSize : 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: console_timer PROGRAM [ARGS...]\n");
        return 2;
    }
    std::wstring commandLine = Quoted(argv[1]);
    for (int i = 2; i < argc; ++i) commandLine += L" " + Quoted(argv[i]);

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
    if (nul == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "console_timer: cannot open NUL (error %lu)\n", GetLastError());
        return 1;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = nul;
    startup.hStdError = nul;

    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    PROCESS_INFORMATION process{};
    QueryPerformanceCounter(&start);
    if (!CreateProcessW(argv[1], &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::fprintf(stderr, "console_timer: cannot start the program (error %lu)\n", GetLastError());
        return 1;
    }
    CloseHandle(process.hThread);
    SIZE_T peak = 0;
    while (WaitForSingleObject(process.hProcess, 1) == WAIT_TIMEOUT)
        peak = std::max(peak, PeakWorkingSet(process.hProcess));
    QueryPerformanceCounter(&end);
    peak = std::max(peak, PeakWorkingSet(process.hProcess));
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(nul);

    std::printf("exit_ms=%.2f peak_working_set_kib=%lu exit_code=%lu\n",
                1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart),
                static_cast<unsigned long>(peak / 1024), exitCode);
    return 0;
}
