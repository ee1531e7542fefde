// What one exchange with a library host costs the system, without the
// program (bench/soak): a request and its reply through two auto-reset
// events, each side waiting as the console program and its host do
// (WaitForMultipleObjects on the event and the other side's process or
// thread), between two threads of this process and between this process and
// a child of its own, and that again with a zero-timeout wait on the child's
// process before each request, as the console program looks whether its
// host still runs. Rounds of 2000 round trips, in turns; prints the median
// microseconds a round trip of each.
//
//   round_trip [ROUNDS]                     at least 3 (default 15)
//   round_trip --answer REQUEST REPLY PARENT   the child (inherited handles)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr int kTrips = 2000;

struct Answerer {
    HANDLE request;
    HANDLE reply;
    HANDLE other;  // the asking side: its process, or its thread
};

// Answers every request until the other side ends.
DWORD WINAPI Answer(void* parameter) {
    const Answerer& a = *static_cast<const Answerer*>(parameter);
    const HANDLE waits[] = {a.request, a.other};
    while (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0) SetEvent(a.reply);
    return 0;
}

// Microseconds a round trip, over kTrips.
double Trips(HANDLE request, HANDLE reply, HANDLE other, bool poll = false) {
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    const HANDLE waits[] = {reply, other};
    QueryPerformanceCounter(&start);
    for (int i = 0; i < kTrips; ++i) {
        if (poll && WaitForSingleObject(other, 0) != WAIT_TIMEOUT) return -1;
        SetEvent(request);
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) return -1;
    }
    QueryPerformanceCounter(&end);
    return 1e6 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart) /
           kTrips;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

HANDLE HandleArgument(const wchar_t* text) {
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::wcstoul(text, nullptr, 10)));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 5 && std::wcscmp(argv[1], L"--answer") == 0) {
        Answerer a{HandleArgument(argv[2]), HandleArgument(argv[3]), HandleArgument(argv[4])};
        return static_cast<int>(Answer(&a));
    }
    const int rounds = argc > 1 ? _wtoi(argv[1]) : 15;
    if (argc > 2 || rounds < 3) {
        std::fprintf(stderr, "usage: round_trip [ROUNDS]   (ROUNDS at least 3)\n");
        return 2;
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    // Between threads.
    const HANDLE threadRequest = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    const HANDLE threadReply = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE self = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, SYNCHRONIZE, FALSE, 0);
    Answerer inThread{threadRequest, threadReply, self};
    const HANDLE thread = CreateThread(nullptr, 0, Answer, &inThread, 0, nullptr);
    // Between processes.
    const HANDLE request = CreateEventW(&inherit, FALSE, FALSE, nullptr);
    const HANDLE reply = CreateEventW(&inherit, FALSE, FALSE, nullptr);
    HANDLE parent = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &parent, SYNCHRONIZE, TRUE, 0);
    wchar_t program[MAX_PATH];
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring commandLine = L"\"" + std::wstring(program) + L"\" --answer";
    for (HANDLE handle : {request, reply, parent})
        commandLine += L" " + std::to_wstring(reinterpret_cast<uintptr_t>(handle));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!thread || !self || !parent ||
        !CreateProcessW(program, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child)) {
        std::fprintf(stderr, "round_trip: cannot start the other side (error %lu)\n", GetLastError());
        return 1;
    }
    std::vector<double> threads, processes, polled;
    // A round of each that is not counted.
    Trips(threadRequest, threadReply, thread);
    Trips(request, reply, child.hProcess);
    Trips(request, reply, child.hProcess, true);
    for (int i = 0; i < rounds; ++i) {
        for (int k = 0; k < 3; ++k) {
            switch ((i + k) % 3) {
                case 0: threads.push_back(Trips(threadRequest, threadReply, thread)); break;
                case 1: processes.push_back(Trips(request, reply, child.hProcess)); break;
                default: polled.push_back(Trips(request, reply, child.hProcess, true)); break;
            }
        }
    }
    TerminateProcess(child.hProcess, 0);
    if (*std::min_element(threads.begin(), threads.end()) < 0 ||
        *std::min_element(processes.begin(), processes.end()) < 0 ||
        *std::min_element(polled.begin(), polled.end()) < 0) {
        std::fprintf(stderr, "round_trip: the other side ended\n");
        return 1;
    }
    std::printf("a round trip of two events, %d rounds of %d, medians: between threads %.1f us, between processes "
                "%.1f us, with a poll of the other's process first %.1f us\n",
                rounds, kTrips, Median(threads), Median(processes), Median(polled));
    return 0;
}
