// The containment (probe/containment.h) in processes of its own: where the
// probe stood when a library thread faulted, a second exception on the
// thread that is ending, and the interceptor of a delay-loaded function.
// Each case runs this program again as a child (--child NAME), which sets
// up the containment with a handler that prints what it was handed, and
// checks what the child printed and its exit code.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "probe/containment.h"
#include "tests/e2e_console.h"
#include "tests/row_name.h"

namespace {

// The child's ends: its handler's, and what it does when nothing ended it.
const UINT kHandlerExit = 3;
const UINT kNotEnded = 9;
const DWORD kChildLimitMs = 20000;

// ---- In the child --------------------------------------------------------------

const char* PhaseName(probe::ProbePhase phase) {
    switch (phase) {
    case probe::ProbePhase::BeforeProbe: return "before";
    case probe::ProbePhase::InCall: return "in_call";
    case probe::ProbePhase::BetweenCalls: return "between";
    case probe::ProbePhase::AfterProbe: return "after";
    }
    return "?";
}

void Print(const std::string& text) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Prints the event on one line, then ends as the programs' handlers do. The
// children hold no lock, so it may allocate.
void PrintEvent(const probe::FatalEvent& event) {
    Print(std::string(PhaseName(event.phase)) + " library=" + (event.libraryThread ? "1" : "0") +
          " operation=" + (event.operation ? event.operation : "-") +
          " last=" + (event.lastCall ? event.lastCall : "-") + " message=" + event.message + "\n");
    TerminateProcess(GetCurrentProcess(), kHandlerExit);
}

// Faults again, on the thread that is ending.
void FaultAgain(const probe::FatalEvent&) {
    Print("handler\n");
    *static_cast<volatile int*>(nullptr) = 1;
}

DWORD WINAPI WriteThroughNull(void*) {
    *static_cast<volatile int*>(nullptr) = 1;
    return 0;
}

void FaultInAThread() {
    HANDLE thread = CreateThread(nullptr, 0, &WriteThroughNull, nullptr, 0, nullptr);
    WaitForSingleObject(thread, kChildLimitMs);
}

int RunChild(const std::string& name) {
    probe::InstallContainment(name == "fault_in_handler" ? &FaultAgain : &PrintEvent);
    if (name == "in_call" || name == "between" || name == "after") probe::CallStarting("QUILM6283_Init");
    if (name == "between" || name == "after") probe::CallFinished();
    if (name == "after") probe::ProbeEnded();
    FaultInAThread();
    return static_cast<int>(kNotEnded);
}

// ---- The cases -------------------------------------------------------------------

std::string ThisProgram() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return std::string(path, length);
}

e2e::ConsoleRun Child(const std::string& name) {
    const std::string exe = ThisProgram();
    return e2e::RunConsole(exe, "--child " + name, exe.substr(0, exe.find_last_of("\\/") + 1), kChildLimitMs);
}

const char kFault[] = "Access violation at address ";
const char kInALibraryThread[] = "Write of address 00000000 in a thread of the library";

struct PhaseCase {
    std::string name;
    std::string line;  // what the handler printed, up to the message
};

void PrintTo(const PhaseCase& row, std::ostream* out) { *out << row.name; }

class FaultInALibraryThread : public ::testing::TestWithParam<PhaseCase> {};

TEST_P(FaultInALibraryThread, IsHandedWhereTheProbeStood) {
    const PhaseCase& row = GetParam();
    const e2e::ConsoleRun run = Child(row.name);
    EXPECT_EQ("", run.error);
    EXPECT_EQ(kHandlerExit, run.exitCode);
    const std::string start = row.line + " message=" + kFault;
    EXPECT_EQ(start, run.out.substr(0, start.size())) << run.out;
    const std::string end = std::string(kInALibraryThread) + "\n";
    ASSERT_GE(run.out.size(), end.size());
    EXPECT_EQ(end, run.out.substr(run.out.size() - end.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Containment, FaultInALibraryThread,
    ::testing::Values(PhaseCase{"before", "before library=1 operation=- last=-"},
                      PhaseCase{"in_call", "in_call library=1 operation=QUILM6283_Init last=-"},
                      PhaseCase{"between", "between library=1 operation=- last=QUILM6283_Init"},
                      PhaseCase{"after", "after library=1 operation=- last=QUILM6283_Init"}),
    RowName());

// The handler faults: the process ends at once with 3 instead of waiting
// for an end that will not come.
TEST(SecondException, OnTheEndingThreadEndsTheProcess) {
    const e2e::ConsoleRun run = Child("fault_in_handler");
    EXPECT_EQ("", run.error);
    EXPECT_EQ(kHandlerExit, run.exitCode);
    EXPECT_EQ("handler\n", run.out);
}

// ---- A delay-loaded import --------------------------------------------------------

// The delay-load descriptor, as the linker writes it.
struct DelayDescriptor {
    DWORD attributes;
    DWORD dllName, moduleHandle, addressTable, nameTable, boundTable, unloadTable, timeStamp;
};

// A loaded image in one page, with one delay-loaded import:
// kernel32.dll's ExitThread, its address-table entry on the thunk.
const DWORD kDescriptors = 0x200, kDllName = 0x300, kModuleHandle = 0x340, kAddresses = 0x380,
            kNames = 0x3C0, kHintName = 0x400;

void** gEntry = nullptr;
int gThunkCalls = 0;

// Stands for the delay-load thunk: binds the entry to the function, as the
// helper does, and calls it.
void WINAPI DelayThunk(DWORD exitCode) {
    ++gThunkCalls;
    *gEntry = reinterpret_cast<void*>(&ExitThread);
    ExitThread(exitCode);
}

uint8_t* MakeImage() {
    auto* image = static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!image) return nullptr;
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(image);
    dos->e_magic = IMAGE_DOS_SIGNATURE;
    dos->e_lfanew = 0x40;
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS32*>(image + 0x40);
    nt->Signature = IMAGE_NT_SIGNATURE;
    nt->FileHeader.Machine = IMAGE_FILE_MACHINE_I386;
    nt->FileHeader.SizeOfOptionalHeader = sizeof(IMAGE_OPTIONAL_HEADER32);
    nt->OptionalHeader.Magic = IMAGE_NT_OPTIONAL_HDR32_MAGIC;
    nt->OptionalHeader.SizeOfImage = 4096;
    nt->OptionalHeader.NumberOfRvaAndSizes = IMAGE_NUMBEROF_DIRECTORY_ENTRIES;
    nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT] = {kDescriptors,
                                                                            2 * sizeof(DelayDescriptor)};
    auto* descriptor = reinterpret_cast<DelayDescriptor*>(image + kDescriptors);
    *descriptor = {1, kDllName, kModuleHandle, kAddresses, kNames, 0, 0, 0};
    std::strcpy(reinterpret_cast<char*>(image + kDllName), "kernel32.dll");
    std::strcpy(reinterpret_cast<char*>(image + kHintName + 2), "ExitThread");
    reinterpret_cast<DWORD*>(image + kNames)[0] = kHintName;
    gEntry = reinterpret_cast<void**>(image + kAddresses);
    *gEntry = reinterpret_cast<void*>(&DelayThunk);
    return image;
}

DWORD WINAPI CallEntry(void* exitCode) {
    reinterpret_cast<void(WINAPI*)(DWORD)>(*gEntry)(static_cast<DWORD>(reinterpret_cast<uintptr_t>(exitCode)));
    return 0;
}

// Called twice from threads of their own, the interceptor ends each thread
// through kernel32's ExitThread itself, never through the thunk, and stays
// in the entry.
TEST(DelayLoadedImport, PassesOnToTheFunctionByNameAndStays) {
    uint8_t* const image = MakeImage();
    ASSERT_NE(nullptr, image);
    EXPECT_EQ(1, probe::InterceptProcessEnding(image));
    void* const interceptor = *gEntry;
    EXPECT_NE(reinterpret_cast<void*>(&DelayThunk), interceptor);
    for (uintptr_t exitCode : {41u, 42u}) {
        HANDLE thread = CreateThread(nullptr, 0, &CallEntry, reinterpret_cast<void*>(exitCode), 0, nullptr);
        ASSERT_NE(nullptr, thread);
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 10000));
        DWORD ended = 0;
        GetExitCodeThread(thread, &ended);
        CloseHandle(thread);
        EXPECT_EQ(exitCode, ended);
    }
    EXPECT_EQ(0, gThunkCalls);
    EXPECT_EQ(interceptor, *gEntry);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0) return RunChild(argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
