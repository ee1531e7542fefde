// The containment (probe/containment.h) in processes of its own: where the
// probe stood when a library thread faulted, a library's handlers deeper in
// the chain, a chain the library cleared, a filter the library set, a second
// exception on the thread that is ending; and in this process the
// interceptors of hand-made images' imports. Each case of its own process
// runs this program again as a child (--child NAME), which sets up the
// containment with a handler that prints what it was handed, and checks
// what the child printed and its exit code.
#include <windows.h>

#include <intrin.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "probe/containment.h"
#include "probe/fault_guard.h"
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

void RunInAThread(LPTHREAD_START_ROUTINE start, void* parameter) {
    HANDLE thread = CreateThread(nullptr, 0, start, parameter, 0, nullptr);
    WaitForSingleObject(thread, kChildLimitMs);
}

void FaultInAThread() { RunInAThread(&WriteThroughNull, nullptr); }

// A library's own handlers.

// Reads through a null pointer with one two-byte instruction at
// containment_test_null_read_at.
extern "C" void containment_test_null_read();
extern "C" const char containment_test_null_read_at[];
asm(".text\n"
    "_containment_test_null_read:\n"
    "    xorl %eax, %eax\n"
    "_containment_test_null_read_at:\n"
    "    movl (%eax), %eax\n"
    "    ret\n");

int gHandled = 0;

// The head of this thread's exception chain. Not __writefsdword: GCC takes
// its asm for a store to address 0 and drops it before a fault.
void SetChainHead(const void* record) {
    __asm__ __volatile__("movl %0, %%fs:0" : : "r"(record) : "memory");
}

EXCEPTION_DISPOSITION __cdecl Declines(EXCEPTION_RECORD*, void*, CONTEXT*, void*) {
    return ExceptionContinueSearch;
}

// Takes the read of containment_test_null_read and steps over it.
EXCEPTION_DISPOSITION __cdecl StepsOver(EXCEPTION_RECORD* record, void*, CONTEXT* context, void*) {
    if ((record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) ||
        record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION ||
        context->Eip != reinterpret_cast<DWORD>(containment_test_null_read_at))
        return ExceptionContinueSearch;
    context->Eip += 2;
    ++gHandled;
    return ExceptionContinueExecution;
}

// The read under two frames of the library's: the head declines, the one
// below it takes the fault.
__attribute__((noinline)) void ReadUnderOwnHandlers() {
    EXCEPTION_REGISTRATION_RECORD taking = {
        reinterpret_cast<EXCEPTION_REGISTRATION_RECORD*>(__readfsdword(0)),
        reinterpret_cast<PEXCEPTION_ROUTINE>(&StepsOver)};
    EXCEPTION_REGISTRATION_RECORD declining = {&taking, reinterpret_cast<PEXCEPTION_ROUTINE>(&Declines)};
    SetChainHead(&declining);
    containment_test_null_read();
    SetChainHead(taking.Next);
}

void OwnHandlersInACall() {
    probe::CallStarting("QUILM6283_Init");
    std::string outcome;
    try {
        probe::RunGuarded([] { ReadUnderOwnHandlers(); });
        outcome = "call returned";
    } catch (const probe::StructuredException& caught) {
        outcome = std::string("guard caught ") + caught.what();
    }
    probe::CallFinished();
    Print(outcome + ", handled " + std::to_string(gHandled) + "\n");
}

DWORD WINAPI ReadUnderOwnHandlersThread(void*) {
    ReadUnderOwnHandlers();
    Print("thread went on, handled " + std::to_string(gHandled) + "\n");
    return 0;
}

// A chain the library cleared.

const auto kChainEnd = reinterpret_cast<EXCEPTION_REGISTRATION_RECORD*>(0xFFFFFFFF);

// A record off every thread's stack, ending the chain.
EXCEPTION_REGISTRATION_RECORD gOffStack = {kChainEnd, reinterpret_cast<PEXCEPTION_ROUTINE>(&Declines)};

enum class Cleared { ChainEnd, OffStack, LeavesStack };

// Null, where the compiler cannot see it.
int* volatile gNull = nullptr;

DWORD WINAPI WriteThroughNullCleared(void* how) {
    EXCEPTION_REGISTRATION_RECORD onStack = {&gOffStack, reinterpret_cast<PEXCEPTION_ROUTINE>(&Declines)};
    switch (static_cast<Cleared>(reinterpret_cast<uintptr_t>(how))) {
    case Cleared::ChainEnd: SetChainHead(kChainEnd); break;
    case Cleared::OffStack: SetChainHead(&gOffStack); break;
    case Cleared::LeavesStack: SetChainHead(&onStack); break;
    }
    *gNull = 1;
    return 0;
}

// A filter of the library's.

const UINT kLibraryFilterExit = 11;

LONG WINAPI LibraryFilter(EXCEPTION_POINTERS*) {
    Print("library filter\n");
    TerminateProcess(GetCurrentProcess(), kLibraryFilterExit);
    return EXCEPTION_EXECUTE_HANDLER;
}

// Sets it as a library does past the intercepted import.
void SetLibraryFilter() {
    using SetFilter = LPTOP_LEVEL_EXCEPTION_FILTER(WINAPI*)(LPTOP_LEVEL_EXCEPTION_FILTER);
    const auto set = reinterpret_cast<SetFilter>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetUnhandledExceptionFilter")));
    if (set) set(&LibraryFilter);
}

// What each child does.

void InInit(void (*body)()) {
    probe::CallStarting("QUILM6283_Init");
    body();
}

void ClearedInInit(Cleared how) {
    probe::CallStarting("QUILM6283_Init");
    RunInAThread(&WriteThroughNullCleared, reinterpret_cast<void*>(static_cast<uintptr_t>(how)));
}

struct ChildRun {
    const char* name;
    void (*run)();
};

const ChildRun kChildRuns[] = {
    {"before", [] { FaultInAThread(); }},
    {"in_call", [] { InInit(&FaultInAThread); }},
    {"between",
     [] {
         InInit(&probe::CallFinished);
         FaultInAThread();
     }},
    {"after",
     [] {
         InInit(&probe::CallFinished);
         probe::ProbeEnded();
         FaultInAThread();
     }},
    {"fault_in_handler", [] { FaultInAThread(); }},
    {"own_handlers_in_call", &OwnHandlersInACall},
    {"own_handlers_in_thread", [] { InInit([] { RunInAThread(&ReadUnderOwnHandlersThread, nullptr); }); }},
    {"cleared_chain_end", [] { ClearedInInit(Cleared::ChainEnd); }},
    {"cleared_off_stack", [] { ClearedInInit(Cleared::OffStack); }},
    {"cleared_leaves_stack", [] { ClearedInInit(Cleared::LeavesStack); }},
    {"library_filter",
     [] {
         InInit(&SetLibraryFilter);
         probe::CallFinished();
         FaultInAThread();
     }},
};

int RunChild(const std::string& name) {
    probe::InstallContainment(name == "fault_in_handler" ? &FaultAgain : &PrintEvent);
    for (const ChildRun& child : kChildRuns)
        if (name == child.name) child.run();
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

// The child's handler was handed the library thread's null write.
void ExpectHandedTheFault(const PhaseCase& row) {
    const e2e::ConsoleRun run = Child(row.name);
    EXPECT_EQ("", run.error);
    EXPECT_EQ(kHandlerExit, run.exitCode) << run.out;
    const std::string start = row.line + " message=" + kFault;
    EXPECT_EQ(start, run.out.substr(0, start.size())) << run.out;
    const std::string end = std::string(kInALibraryThread) + "\n";
    ASSERT_GE(run.out.size(), end.size());
    EXPECT_EQ(end, run.out.substr(run.out.size() - end.size()));
}

class FaultInALibraryThread : public ::testing::TestWithParam<PhaseCase> {};

TEST_P(FaultInALibraryThread, IsHandedWhereTheProbeStood) { ExpectHandedTheFault(GetParam()); }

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

// A library's handler below a frame of its own at the head of a whole
// chain takes its fault: the vectored handler leaves it there, and the call
// or the thread goes on.
struct GoesOnCase {
    std::string name;
    std::string out;
};

void PrintTo(const GoesOnCase& row, std::ostream* out) { *out << row.name; }

class LibraryHandlerBelowItsOwnFrame : public ::testing::TestWithParam<GoesOnCase> {};

TEST_P(LibraryHandlerBelowItsOwnFrame, TakesTheFault) {
    const GoesOnCase& row = GetParam();
    const e2e::ConsoleRun run = Child(row.name);
    EXPECT_EQ("", run.error);
    EXPECT_EQ(kNotEnded, run.exitCode);
    EXPECT_EQ(row.out, run.out);
}

INSTANTIATE_TEST_SUITE_P(
    Containment, LibraryHandlerBelowItsOwnFrame,
    ::testing::Values(GoesOnCase{"own_handlers_in_call", "call returned, handled 1\n"},
                      GoesOnCase{"own_handlers_in_thread", "thread went on, handled 1\n"}),
    RowName());

// A library thread whose chain is gone (the end mark alone, a record off the
// thread's stack, or one on it that leads off it) faults while a call runs:
// no handler of the chain can see it, and neither can the last-chance
// filter, so the vectored handler hands it to the program's handler.
class LibraryThreadWithoutAChain : public ::testing::TestWithParam<PhaseCase> {};

TEST_P(LibraryThreadWithoutAChain, FaultGoesToTheHandler) { ExpectHandedTheFault(GetParam()); }

const char kInInit[] = "in_call library=1 operation=QUILM6283_Init last=-";

INSTANTIATE_TEST_SUITE_P(Containment, LibraryThreadWithoutAChain,
                         ::testing::Values(PhaseCase{"cleared_chain_end", kInInit},
                                           PhaseCase{"cleared_off_stack", kInInit},
                                           PhaseCase{"cleared_leaves_stack", kInInit}),
                         RowName());

// Inside a call the library sets a filter of its own, past the intercepted
// import; after the call the program's filter is back, and a library
// thread's fault goes to the program's handler, not to the library's filter.
TEST(LibraryFilter, IsReplacedByTheProgramsAfterTheCall) {
    const e2e::ConsoleRun run = Child("library_filter");
    EXPECT_EQ("", run.error);
    EXPECT_EQ(kHandlerExit, run.exitCode) << run.out;
    const std::string start = std::string("between library=1 operation=- last=QUILM6283_Init message=") + kFault;
    EXPECT_EQ(start, run.out.substr(0, start.size())) << run.out;
}

// ---- Hand-made images ----------------------------------------------------------------

// The delay-load descriptor, as the linker writes it.
struct DelayDescriptor {
    DWORD attributes;
    DWORD dllName, moduleHandle, addressTable, nameTable, boundTable, unloadTable, timeStamp;
};

// Where a hand-made image keeps its import descriptors and tables.
const DWORD kDescriptors = 0x200, kDllName = 0x300, kModuleHandle = 0x340, kAddresses = 0x380,
            kNames = 0x3C0, kHintName = 0x400;

// A loaded image in one page, headers only, with kernel32.dll's name at
// kDllName; null when no page could be had.
uint8_t* NewImage() {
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
    std::strcpy(reinterpret_cast<char*>(image + kDllName), "kernel32.dll");
    return image;
}

IMAGE_DATA_DIRECTORY* Directories(uint8_t* image) {
    return reinterpret_cast<IMAGE_NT_HEADERS32*>(image + 0x40)->OptionalHeader.DataDirectory;
}

// One delay-loaded descriptor of kernel32.dll, its tables at kAddresses and
// kNames.
void AddDelayDescriptor(uint8_t* image) {
    Directories(image)[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT] = {kDescriptors, 2 * sizeof(DelayDescriptor)};
    *reinterpret_cast<DelayDescriptor*>(image + kDescriptors) = {1, kDllName, kModuleHandle, kAddresses,
                                                                 kNames, 0, 0, 0};
}

// ---- A delay-loaded import --------------------------------------------------------

void** gEntry = nullptr;
int gThunkCalls = 0;

// Stands for the delay-load thunk: binds the entry to the function, as the
// helper does, and calls it.
void WINAPI DelayThunk(DWORD exitCode) {
    ++gThunkCalls;
    *gEntry = reinterpret_cast<void*>(&ExitThread);
    ExitThread(exitCode);
}

// With one delay-loaded import: kernel32.dll's ExitThread, its
// address-table entry on the thunk.
uint8_t* MakeImage() {
    uint8_t* const image = NewImage();
    if (!image) return nullptr;
    AddDelayDescriptor(image);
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

// The delay-load directory (13) is read only when the header counts it.
TEST(DelayLoadedImport, OnlyWhereTheHeaderCountsItsDirectory) {
    for (const DWORD count : {13u, 14u}) {
        uint8_t* const image = MakeImage();
        ASSERT_NE(nullptr, image);
        reinterpret_cast<IMAGE_NT_HEADERS32*>(image + 0x40)->OptionalHeader.NumberOfRvaAndSizes = count;
        const int expected = count > IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT ? 1 : 0;
        EXPECT_EQ(expected, probe::InterceptProcessEnding(image)) << count << " directories";
        EXPECT_EQ(expected == 0, *gEntry == reinterpret_cast<void*>(&DelayThunk)) << count << " directories";
        VirtualFree(image, 0, MEM_RELEASE);
    }
}

// ---- An import by ordinal ---------------------------------------------------------

void WINAPI ByOrdinal(UINT) {}
void WINAPI NotIntercepted(UINT) {}

// A loaded image in one page whose one descriptor of kernel32.dll, ordinary
// or delay-loaded, names a function by ordinal and then ExitProcess by name.
uint8_t* MakeOrdinalFirstImage(bool delayed) {
    uint8_t* const image = NewImage();
    if (!image) return nullptr;
    if (delayed) {
        AddDelayDescriptor(image);
    } else {
        Directories(image)[IMAGE_DIRECTORY_ENTRY_IMPORT] = {kDescriptors, 2 * sizeof(IMAGE_IMPORT_DESCRIPTOR)};
        auto* descriptor = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(image + kDescriptors);
        descriptor->OriginalFirstThunk = kNames;
        descriptor->Name = kDllName;
        descriptor->FirstThunk = kAddresses;
    }
    std::strcpy(reinterpret_cast<char*>(image + kHintName + 2), "ExitProcess");
    auto* names = reinterpret_cast<DWORD*>(image + kNames);
    names[0] = IMAGE_ORDINAL_FLAG32 | 1;
    names[1] = kHintName;
    auto* entries = reinterpret_cast<void**>(image + kAddresses);
    entries[0] = reinterpret_cast<void*>(&ByOrdinal);
    entries[1] = reinterpret_cast<void*>(&NotIntercepted);
    return image;
}

struct OrdinalCase {
    std::string name;
    bool delayed;
};

void PrintTo(const OrdinalCase& row, std::ostream* out) { *out << row.name; }

class ImportByOrdinal : public ::testing::TestWithParam<OrdinalCase> {};

// The ordinal's entry stays; ExitProcess's after it is intercepted: called
// inside a guarded call, it raises the attempt to end the process.
TEST_P(ImportByOrdinal, LeavesTheImportsAfterItIntercepted) {
    uint8_t* const image = MakeOrdinalFirstImage(GetParam().delayed);
    ASSERT_NE(nullptr, image);
    auto* const entries = reinterpret_cast<void**>(image + kAddresses);
    EXPECT_EQ(1, probe::InterceptProcessEnding(image));
    EXPECT_EQ(reinterpret_cast<void*>(&ByOrdinal), entries[0]);
    ASSERT_NE(reinterpret_cast<void*>(&NotIntercepted), entries[1]);
    const auto exitProcess = reinterpret_cast<void(WINAPI*)(UINT)>(entries[1]);
    uint32_t code = 0;
    std::vector<uintptr_t> parameters;
    try {
        probe::RunGuarded([&] { exitProcess(77); });
    } catch (const probe::StructuredException& caught) {
        code = caught.Code();
        parameters = caught.Parameters();
    }
    EXPECT_EQ(probe::kEndingAttemptCode, code);
    EXPECT_EQ((std::vector<uintptr_t>{probe::kEndsProcess, 77}), parameters);
    VirtualFree(image, 0, MEM_RELEASE);
}

INSTANTIATE_TEST_SUITE_P(Containment, ImportByOrdinal,
                         ::testing::Values(OrdinalCase{"ordinary", false}, OrdinalCase{"delay_loaded", true}),
                         RowName());

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0) return RunChild(argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
