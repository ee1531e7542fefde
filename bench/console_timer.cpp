// Runs a console program once, its output going to NUL as a script's would
// go to a file, and prints one line for the console benchmarks
// (bench/startup-cli, bench/soak): the milliseconds from CreateProcess to its
// end, its peak working set and its exit code.
//
//   console_timer PROGRAM [ARGS...]
//   console_timer --sample-writes K,K,... PROGRAM [ARGS...]
//   console_timer --check-handle-count
//
// The peak working set is read while the program runs, every millisecond,
// and the largest value kept: once a process has ended Wine no longer
// reports its counters.
//
// --sample-writes: the program's stdout is a pipe with a one-byte buffer, so
// that each write there waits until the timer has read it (stderr goes to
// NUL). Before it reads the rest of the K-th write, the timer takes the
// program's working set, its private memory (the pagefile usage; in Wine
// the anonymous pages resident or swapped) and its handles, and prints them
// on a line of their own: with --repeat, each run's output is one write, so
// these are the counters after run K, the program held inside that write.
// The timer reads instead of polling: its line shows no peak working set.
// The handles are counted in the system's handle list (Wine 8's
// GetProcessHandleCount always gives 0), and given by GetProcessHandleCount
// too. The same counters of the program's child, its library host (the
// process whose parent it is, of the same image if there are several), follow
// on that line as host_*; host_pid=0 and -1 when it has none.
//
// --check-handle-count: whether both counts see handles come and go in
// another process: a suspended child, counted from outside before, with 8
// events duplicated into it and after they are closed there.
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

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

PROCESS_MEMORY_COUNTERS_EX Memory(HANDLE process) {
    PROCESS_MEMORY_COUNTERS_EX memory{};
    memory.cb = sizeof memory;
    if (!GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof memory))
        memory = {};
    return memory;
}

SIZE_T PeakWorkingSet(HANDLE process) { return Memory(process).PeakWorkingSetSize; }

// SystemExtendedHandleInformation: every handle of every process.
struct HandleEntry {
    void* object;
    ULONG_PTR processId;
    ULONG_PTR handle;
    ULONG grantedAccess;
    USHORT creatorBackTraceIndex;
    USHORT objectTypeIndex;
    ULONG attributes;
    ULONG reserved;
};
struct HandleList {
    ULONG_PTR count;
    ULONG_PTR reserved;
    HandleEntry entries[1];
};
constexpr ULONG kSystemExtendedHandleInformation = 64;
constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);

// The handles of process `id` in the system's list; -1 when it cannot be read.
long ListedHandles(DWORD id) {
    using Query = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);
    static const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (!query) return -1;
    std::vector<unsigned char> buffer(1 << 16);
    LONG status;
    ULONG length = 0;
    while ((status = query(kSystemExtendedHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()),
                           &length)) == kInfoLengthMismatch)
        buffer.resize(std::max<size_t>(buffer.size() * 2, length + 4096));
    if (status < 0) return -1;
    const auto* list = reinterpret_cast<const HandleList*>(buffer.data());
    long count = 0;
    for (ULONG_PTR i = 0; i < list->count; ++i) count += list->entries[i].processId == id;
    return count;
}

long HandleCount(HANDLE process) {
    DWORD count = 0;
    return GetProcessHandleCount(process, &count) ? static_cast<long>(count) : -1;
}

int CheckHandleCount(const wchar_t* self) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    std::wstring commandLine = Quoted(self);
    if (!CreateProcessW(self, &commandLine[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                        &startup, &child)) {
        std::fprintf(stderr, "console_timer: cannot start a child (error %lu)\n", GetLastError());
        return 1;
    }
    long listed[3], counted[3];
    listed[0] = ListedHandles(child.dwProcessId);
    counted[0] = HandleCount(child.hProcess);
    const int kEvents = 8;
    HANDLE inChild[kEvents] = {};
    for (HANDLE& handle : inChild) {
        const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        DuplicateHandle(GetCurrentProcess(), event, child.hProcess, &handle, 0, FALSE, DUPLICATE_SAME_ACCESS);
        CloseHandle(event);
    }
    listed[1] = ListedHandles(child.dwProcessId);
    counted[1] = HandleCount(child.hProcess);
    for (HANDLE handle : inChild) {
        HANDLE back = nullptr;
        if (DuplicateHandle(child.hProcess, handle, GetCurrentProcess(), &back, 0, FALSE,
                            DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE))
            CloseHandle(back);
    }
    listed[2] = ListedHandles(child.dwProcessId);
    counted[2] = HandleCount(child.hProcess);
    TerminateProcess(child.hProcess, 0);
    WaitForSingleObject(child.hProcess, INFINITE);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    std::printf("handles of a child, before / with %d events / after closing them: system handle list %ld / %ld / "
                "%ld, GetProcessHandleCount %ld / %ld / %ld\n",
                kEvents, listed[0], listed[1], listed[2], counted[0], counted[1], counted[2]);
    return listed[1] - listed[0] == kEvents && listed[2] == listed[0] ? 0 : 1;
}

// The child of process `parent`: of the image `image` if one is, else the
// first; 0 when it has none.
DWORD ChildOf(DWORD parent, const wchar_t* image) {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    DWORD found = 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID != parent || entry.th32ProcessID == parent) continue;
        if (_wcsicmp(entry.szExeFile, image) == 0) {
            found = entry.th32ProcessID;
            break;
        }
        if (!found) found = entry.th32ProcessID;
    }
    CloseHandle(snapshot);
    return found;
}

// The file name of a path.
const wchar_t* FileName(const wchar_t* path) {
    const wchar_t* name = path;
    for (const wchar_t* c = path; *c; ++c)
        if (*c == L'\\' || *c == L'/') name = c + 1;
    return name;
}

// The K of --sample-writes, ascending; empty when the list is not one.
std::vector<unsigned long> WriteNumbers(const wchar_t* list) {
    std::vector<unsigned long> numbers;
    for (const wchar_t* at = list;;) {
        wchar_t* end = nullptr;
        const unsigned long number = std::wcstoul(at, &end, 10);
        if (end == at || number == 0 || (!numbers.empty() && number <= numbers.back())) return {};
        numbers.push_back(number);
        if (*end == L'\0') return numbers;
        if (*end != L',') return {};
        at = end + 1;
    }
}

// Reads the program's writes to the pipe until it is closed: the first
// byte of each, then, for a write in `numbers`, the counters while the
// program waits in it, then the rest. Prints a line for each such write;
// returns how many writes there were.
unsigned long SampleWrites(HANDLE pipe, const PROCESS_INFORMATION& process, const wchar_t* image,
                           const std::vector<unsigned long>& numbers) {
    unsigned long writes = 0;
    size_t next = 0;
    for (;;) {
        char buffer[4096];
        DWORD got = 0;
        if (!ReadFile(pipe, buffer, 1, &got, nullptr) || got == 0) return writes;
        ++writes;
        DWORD available = 0;
        if (next < numbers.size() && writes == numbers[next]) {
            ++next;
            const PROCESS_MEMORY_COUNTERS_EX memory = Memory(process.hProcess);
            const long listed = ListedHandles(process.dwProcessId);
            const long counted = HandleCount(process.hProcess);
            const DWORD hostId = ChildOf(process.dwProcessId, image);
            PROCESS_MEMORY_COUNTERS_EX hostMemory{};
            long hostListed = -1, hostCounted = -1;
            const HANDLE host = hostId ? OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, hostId)
                                       : nullptr;
            if (host) {
                hostMemory = Memory(host);
                hostListed = ListedHandles(hostId);
                hostCounted = HandleCount(host);
                CloseHandle(host);
            }
            const auto kib = [&](SIZE_T bytes) { return host ? static_cast<long>(bytes / 1024) : -1L; };
            // More than the buffer's byte still unread: the write had not
            // returned when the counters were taken.
            PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr);
            std::printf("write=%lu held=%d working_set_kib=%lu pagefile_kib=%lu listed_handles=%ld "
                        "handle_count=%ld host_pid=%lu host_working_set_kib=%ld host_pagefile_kib=%ld "
                        "host_listed_handles=%ld host_handle_count=%ld\n",
                        writes, available > 1, static_cast<unsigned long>(memory.WorkingSetSize / 1024),
                        static_cast<unsigned long>(memory.PagefileUsage / 1024), listed, counted,
                        host ? static_cast<unsigned long>(hostId) : 0UL, kib(hostMemory.WorkingSetSize),
                        kib(hostMemory.PagefileUsage), hostListed, hostCounted);
        } else {
            PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr);
        }
        while (available > 0) {
            if (!ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr) || got == 0)
                return writes;
            available -= got;
        }
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 2 && std::wcscmp(argv[1], L"--check-handle-count") == 0) return CheckHandleCount(argv[0]);
    int first = 1;
    std::vector<unsigned long> sampled;
    const bool sampling = argc > 2 && std::wcscmp(argv[1], L"--sample-writes") == 0;
    if (sampling) {
        sampled = WriteNumbers(argv[2]);
        first += 2;
    }
    if (argc <= first || (sampling && sampled.empty())) {
        std::fprintf(stderr, "usage: console_timer [--sample-writes K,K,...] PROGRAM [ARGS...]\n"
                             "       console_timer --check-handle-count\n");
        return 2;
    }
    std::wstring commandLine = Quoted(argv[first]);
    for (int i = first + 1; i < argc; ++i) commandLine += L" " + Quoted(argv[i]);

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
    if (nul == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "console_timer: cannot open NUL (error %lu)\n", GetLastError());
        return 1;
    }
    HANDLE outRead = nullptr, outWrite = nul;
    if (sampling) {
        if (!CreatePipe(&outRead, &outWrite, &inherit, 1)) {
            std::fprintf(stderr, "console_timer: cannot make a pipe (error %lu)\n", GetLastError());
            return 1;
        }
        SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = outWrite;
    startup.hStdError = nul;

    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    PROCESS_INFORMATION process{};
    QueryPerformanceCounter(&start);
    if (!CreateProcessW(argv[first], &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::fprintf(stderr, "console_timer: cannot start the program (error %lu)\n", GetLastError());
        return 1;
    }
    CloseHandle(process.hThread);
    SIZE_T peak = 0;
    unsigned long writes = 0;
    if (sampling) {
        CloseHandle(outWrite);
        writes = SampleWrites(outRead, process, FileName(argv[first]), sampled);
        CloseHandle(outRead);
        WaitForSingleObject(process.hProcess, INFINITE);
    } else {
        while (WaitForSingleObject(process.hProcess, 1) == WAIT_TIMEOUT)
            peak = std::max(peak, PeakWorkingSet(process.hProcess));
    }
    QueryPerformanceCounter(&end);
    peak = std::max(peak, PeakWorkingSet(process.hProcess));
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(nul);

    std::printf("exit_ms=%.2f peak_working_set_kib=%lu exit_code=%lu",
                1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart),
                static_cast<unsigned long>(peak / 1024), exitCode);
    if (sampling) std::printf(" writes=%lu", writes);
    std::printf("\n");
    return 0;
}
