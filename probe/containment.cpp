#include "probe/containment.h"

namespace probe {

std::optional<std::string> EndingAttempt(const std::string& operation, uint32_t code,
                                         const std::vector<uintptr_t>& parameters) {
    if (code != kEndingAttemptCode || parameters.size() != 2) return std::nullopt;
    const std::string exitCode = std::to_string(static_cast<uint32_t>(parameters[1]));
    switch (parameters[0]) {
    case kEndsProcess: return operation + " tried to end the process with exit code " + exitCode;
    case kEndsThread:
        return operation + " tried to end the probe's thread with exit code " + exitCode;
    case kAborts: return operation + " tried to abort the process";
    default: return std::nullopt;
    }
}

}  // namespace probe

#if defined(_WIN32) && defined(__i386__)

#include <windows.h>

#include <intrin.h>

#include <atomic>
#include <cstddef>
#include <cstring>

#include "pe/pe_layout.h"
#include "probe/fault_guard.h"
#include "probe/fault_message.h"
#include "text/ascii.h"

namespace probe {

namespace {

FatalHandler gHandler = nullptr;
DWORD gProbeThread = 0;
std::atomic<const char*> gRunning{nullptr};
std::atomic<const char*> gLastCall{nullptr};
std::atomic<bool> gProbeEnded{false};
// Every start and finish of a call, and the last start, for a thread that
// watches them.
std::atomic<uint32_t> gChanges{0};
std::atomic<uint32_t> gStartedTick{0};
bool gContainOutsideCalls = false;
// The first thread that ends the process, and the one it hands the end to.
std::atomic<DWORD> gEndingThread{0};
std::atomic<DWORD> gShowingThread{0};
char gMessage[1536];

[[noreturn]] void EndProcess(UINT exitCode) {
    TerminateProcess(GetCurrentProcess(), exitCode);
    for (;;) Sleep(INFINITE);
}

// From here on only this thread writes gMessage. Another thread that gets
// here waits for the end this one is making; this one again, or the one
// showing the end, ends the process at once: the end it was making failed.
void BeginEnding() {
    const DWORD self = GetCurrentThreadId();
    DWORD ending = 0;
    if (gEndingThread.compare_exchange_strong(ending, self)) return;
    if (ending == self || self == gShowingThread.load()) EndProcess(3);
    for (;;) Sleep(INFINITE);
}

[[noreturn]] void EndWith(FatalEvent event) {
    event.lastCall = gLastCall.load();
    if (event.operation)
        event.phase = ProbePhase::InCall;
    else if (gProbeEnded.load())
        event.phase = ProbePhase::AfterProbe;
    else
        event.phase = event.lastCall ? ProbePhase::BetweenCalls : ProbePhase::BeforeProbe;
    if (gHandler) gHandler(event);
    EndProcess(3);
}

bool OnProbeThread() { return GetCurrentThreadId() == gProbeThread; }

// The file name, without folder, of the module that holds `address`, in the
// ANSI code page, as AppendModuleNameAt gives it but without its
// GetModuleFileNameA, which takes its wide copy from the process heap.
void AppendModuleName(const void* address, text::FixedText& text) {
    MEMORY_BASIC_INFORMATION region = {};
    if (!VirtualQuery(address, &region, sizeof region) || !region.AllocationBase) return;
    wchar_t path[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameW(static_cast<HMODULE>(region.AllocationBase), path, MAX_PATH);
    if (length == 0) return;
    path[length < MAX_PATH ? length : MAX_PATH] = L'\0';
    const wchar_t* name = path;
    for (const wchar_t* at = path; *at; ++at)
        if (*at == L'\\' || *at == L'/') name = at + 1;
    char ansi[2 * MAX_PATH + 1];
    if (WideCharToMultiByte(CP_ACP, 0, name, -1, ansi, sizeof ansi, nullptr, nullptr) > 0) text.Append(ansi);
}

[[noreturn]] void EndAfterException(const EXCEPTION_RECORD& record) {
    BeginEnding();
    char module[2 * MAX_PATH + 1];
    text::FixedText moduleName(module, sizeof module);
    AppendModuleName(record.ExceptionAddress, moduleName);
    text::FixedText message(gMessage, sizeof gMessage);
    FormatException(record, module, message);
    const bool libraryThread = !OnProbeThread();
    if (libraryThread) message.Append(" in a thread of the library");
    EndWith({gRunning.load(), gMessage, true, static_cast<uint32_t>(record.ExceptionCode),
             libraryThread, false});
}

// Exceptions no library expects to go on after: processor faults, and
// whatever is raised as not continuable (C++ exceptions of the platform's
// compiler, the stub of a missing operation). Notifications such as the
// thread-naming 0x406D1388 are neither.
bool EndsTheCall(const EXCEPTION_RECORD& record) {
    if (record.ExceptionFlags & EXCEPTION_NONCONTINUABLE) return true;
    switch (record.ExceptionCode) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_STACK_OVERFLOW:
    case STATUS_FLOAT_MULTIPLE_FAULTS:
    case STATUS_FLOAT_MULTIPLE_TRAPS: return true;
    default: return false;
    }
}

// Whether this thread's exception chain, walked as the system walks it
// (records on this thread's stack, word-aligned), reaches `frame`; with
// `frame` null, whether it is whole: at least one record, ended by the
// chain's end mark.
bool ChainReaches(const void* frame) {
    static_assert(offsetof(NT_TIB, StackBase) == 4 && offsetof(NT_TIB, StackLimit) == 8, "NT_TIB");
    uintptr_t high = 0, low = 0;
    __asm__("movl %%fs:4, %0\n\tmovl %%fs:8, %1" : "=r"(high), "=r"(low));
    uintptr_t record = __readfsdword(0);
    for (int count = 0; count < 1024; ++count) {
        if (frame && record == reinterpret_cast<uintptr_t>(frame)) return true;
        if (record == 0xFFFFFFFF) return !frame && count > 0;
        if (record < low || record + sizeof(EXCEPTION_REGISTRATION_RECORD) > high || (record & 3))
            return false;
        record = reinterpret_cast<uintptr_t>(
            reinterpret_cast<const EXCEPTION_REGISTRATION_RECORD*>(record)->Next);
    }
    return false;
}

// Whether this thread is making the end, or showing it: a fault there means
// the end failed.
bool Ending() {
    const DWORD ending = gEndingThread.load();
    const DWORD self = GetCurrentThreadId();
    return ending && (self == ending || self == gShowingThread.load());
}

// Acts only where no structured handler can: on a thread whose chain is
// gone. Inside a call, the fault guard's frame goes back at the head of the
// chain, and the system then hands the exception to it; elsewhere the
// process ends. A fault on the thread making the end ends it at once.
LONG CALLBACK Vectored(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    if (!EndsTheCall(record)) return EXCEPTION_CONTINUE_SEARCH;
    if (Ending()) EndProcess(3);
    void* const frame = ActiveGuardFrame();
    if (ChainReaches(frame)) return EXCEPTION_CONTINUE_SEARCH;
    if (frame) {
        __writefsdword(0, reinterpret_cast<DWORD>(frame));
        return EXCEPTION_CONTINUE_SEARCH;
    }
    EndAfterException(record);
}

LONG WINAPI LastChance(EXCEPTION_POINTERS* pointers) { EndAfterException(*pointers->ExceptionRecord); }

// The probe's thread ending while inside a call, by a way the interceptors
// did not see: under the loader lock, so the handler may only end.
void NTAPI ThreadDetached(PVOID, DWORD reason, PVOID) {
    if (reason != DLL_THREAD_DETACH || !gHandler || !OnProbeThread() || !ActiveGuardFrame()) return;
    BeginEnding();
    const char* operation = gRunning.load();
    text::FixedText message(gMessage, sizeof gMessage);
    message.Append(operation ? operation : "The library").Append(" ended the probe's thread");
    EndWith({operation, gMessage, false, 0, false, true});
}

// ---- The interceptors ------------------------------------------------------

// Inside a call on this thread: raises the attempt as an exception, which
// ends the call. In another thread while a call runs, or while none runs
// once ContainEndingsOutsideCalls was called: ends the process here.
// Otherwise returns, and the interceptor does what was asked.
void Attempted(EndingKind kind, uint32_t exitCode) {
    if (ActiveGuardFrame()) {
        const ULONG_PTR parameters[2] = {kind, exitCode};
        RaiseException(kEndingAttemptCode, EXCEPTION_NONCONTINUABLE, 2, parameters);
    }
    if (!gRunning.load() && !gContainOutsideCalls) return;
    BeginEnding();
    text::FixedText message(gMessage, sizeof gMessage);
    if (kind == kAborts)
        message.Append("A thread of the library tried to abort the process");
    else
        message.Append("A thread of the library tried to end the process with exit code ").AppendUnsigned(exitCode);
    EndWith({gRunning.load(), gMessage, false, 0, !OnProbeThread(), false});
}

// The function an interceptor stands for: the address the loader bound, or
// for a delay-loaded import the function found by name in its DLL when first
// needed (the delay-load helper would bind the entry over the interceptor).
struct Original {
    const char* name;
    std::atomic<void*> address{nullptr};
    std::atomic<const char*> dll{nullptr};
};

template <typename Function>
Function Resolved(Original& original) {
    void* address = original.address.load();
    if (!address) {
        if (const char* dll = original.dll.load()) {
            HMODULE module = GetModuleHandleA(dll);
            if (!module) module = LoadLibraryA(dll);
            if (module) address = reinterpret_cast<void*>(GetProcAddress(module, original.name));
            if (address) original.address.store(address);
        }
    }
    return reinterpret_cast<Function>(address);
}

using ExitProcessFunction = void(WINAPI*)(UINT);
using ExitThreadFunction = void(WINAPI*)(DWORD);
using TerminateProcessFunction = BOOL(WINAPI*)(HANDLE, UINT);
using TerminateThreadFunction = BOOL(WINAPI*)(HANDLE, DWORD);
using FatalExitFunction = void(WINAPI*)(int);
using SetFilterFunction = LPTOP_LEVEL_EXCEPTION_FILTER(WINAPI*)(LPTOP_LEVEL_EXCEPTION_FILTER);
using ExitFunction = void(__cdecl*)(int);
using AbortFunction = void(__cdecl*)();

Original gExitProcess{"ExitProcess"}, gExitThread{"ExitThread"}, gTerminateProcess{"TerminateProcess"},
    gTerminateThread{"TerminateThread"}, gFatalExit{"FatalExit"}, gSetFilter{"SetUnhandledExceptionFilter"},
    gExit{"exit"}, gUnderscoreExit{"_exit"}, gCapitalExit{"_Exit"}, gQuickExit{"quick_exit"}, gAbort{"abort"};

// What the library last set as its filter; never installed.
std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> gLibraryFilter{nullptr};

void WINAPI InterceptExitProcess(UINT exitCode) {
    Attempted(kEndsProcess, exitCode);
    if (auto original = Resolved<ExitProcessFunction>(gExitProcess)) original(exitCode);
    EndProcess(exitCode);
}

void WINAPI InterceptExitThread(DWORD exitCode) {
    if (ActiveGuardFrame()) {
        const ULONG_PTR parameters[2] = {kEndsThread, exitCode};
        RaiseException(kEndingAttemptCode, EXCEPTION_NONCONTINUABLE, 2, parameters);
    }
    if (auto original = Resolved<ExitThreadFunction>(gExitThread)) original(exitCode);
    ExitThread(exitCode);
}

BOOL WINAPI InterceptTerminateProcess(HANDLE process, UINT exitCode) {
    if (process == GetCurrentProcess() || GetProcessId(process) == GetCurrentProcessId())
        Attempted(kEndsProcess, exitCode);
    auto original = Resolved<TerminateProcessFunction>(gTerminateProcess);
    return original ? original(process, exitCode) : TerminateProcess(process, exitCode);
}

BOOL WINAPI InterceptTerminateThread(HANDLE thread, DWORD exitCode) {
    if (ActiveGuardFrame() && (thread == GetCurrentThread() || GetThreadId(thread) == GetCurrentThreadId())) {
        const ULONG_PTR parameters[2] = {kEndsThread, exitCode};
        RaiseException(kEndingAttemptCode, EXCEPTION_NONCONTINUABLE, 2, parameters);
    }
    auto original = Resolved<TerminateThreadFunction>(gTerminateThread);
    return original ? original(thread, exitCode) : TerminateThread(thread, exitCode);
}

void WINAPI InterceptFatalExit(int exitCode) {
    Attempted(kEndsProcess, static_cast<uint32_t>(exitCode));
    if (auto original = Resolved<FatalExitFunction>(gFatalExit)) original(exitCode);
    EndProcess(static_cast<UINT>(exitCode));
}

LPTOP_LEVEL_EXCEPTION_FILTER WINAPI InterceptSetFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
    if (!gHandler) {
        auto original = Resolved<SetFilterFunction>(gSetFilter);
        return original ? original(filter) : SetUnhandledExceptionFilter(filter);
    }
    const LPTOP_LEVEL_EXCEPTION_FILTER previous = gLibraryFilter.exchange(filter);
    return previous ? previous : &LastChance;
}

template <Original* original>
void __cdecl InterceptExit(int exitCode) {
    Attempted(kEndsProcess, static_cast<uint32_t>(exitCode));
    if (auto function = Resolved<ExitFunction>(*original)) function(exitCode);
    EndProcess(static_cast<UINT>(exitCode));
}

void __cdecl InterceptAbort() {
    Attempted(kAborts, 3);
    if (auto original = Resolved<AbortFunction>(gAbort)) original();
    EndProcess(3);
}

enum class From { System, RunTime };

struct Interception {
    From from;
    void* interceptor;
    Original* original;
};

const Interception kInterceptions[] = {
    {From::System, reinterpret_cast<void*>(&InterceptExitProcess), &gExitProcess},
    {From::System, reinterpret_cast<void*>(&InterceptExitThread), &gExitThread},
    {From::System, reinterpret_cast<void*>(&InterceptTerminateProcess), &gTerminateProcess},
    {From::System, reinterpret_cast<void*>(&InterceptTerminateThread), &gTerminateThread},
    {From::System, reinterpret_cast<void*>(&InterceptFatalExit), &gFatalExit},
    {From::System, reinterpret_cast<void*>(&InterceptSetFilter), &gSetFilter},
    {From::RunTime, reinterpret_cast<void*>(&InterceptExit<&gExit>), &gExit},
    {From::RunTime, reinterpret_cast<void*>(&InterceptExit<&gUnderscoreExit>), &gUnderscoreExit},
    {From::RunTime, reinterpret_cast<void*>(&InterceptExit<&gCapitalExit>), &gCapitalExit},
    {From::RunTime, reinterpret_cast<void*>(&InterceptExit<&gQuickExit>), &gQuickExit},
    {From::RunTime, reinterpret_cast<void*>(&InterceptAbort), &gAbort},
};

// What an imported DLL is, by its name; none for the others.
std::optional<From> Kind(const char* dll) {
    for (const char* prefix :
         {"kernel32.", "kernelbase.", "api-ms-win-core-processthreads-", "api-ms-win-core-errorhandling-"})
        if (text::StartsWithNoCase(dll, prefix)) return From::System;
    for (const char* prefix : {"msvcr", "ucrtbase", "api-ms-win-crt-runtime-"})
        if (text::StartsWithNoCase(dll, prefix)) return From::RunTime;
    return std::nullopt;
}

// The loaded image, as pe/pe_layout.h lays it out, every read past its
// headers checked to lie inside it.
class LoadedImage {
public:
    explicit LoadedImage(void* module) : base_(static_cast<uint8_t*>(module)) {
        if (!base_ || HeaderWord16(0) != pe::kMzSignature) return;
        const auto peOffset = static_cast<int32_t>(HeaderWord32(pe::kPeOffsetField));
        if (peOffset <= 0) return;
        const uintptr_t optionalHeader = static_cast<uintptr_t>(peOffset) + pe::kPeSignatureSize + pe::kFileHeaderSize;
        if (HeaderWord32(static_cast<uintptr_t>(peOffset)) != pe::kPeSignature ||
            HeaderWord16(optionalHeader + pe::kMagicField) != pe::kMagicPe32)
            return;
        optionalHeader_ = optionalHeader;
        size_ = HeaderWord32(optionalHeader + pe::kSizeOfImageField);
    }

    // The RVA of the directory's start; 0 when it has none.
    uint32_t Directory(uint32_t index) const {
        if (!optionalHeader_ || index >= HeaderWord32(optionalHeader_ + pe::kPe32Layout.directoryCountField))
            return 0;
        return HeaderWord32(optionalHeader_ + pe::kPe32Layout.directories + index * pe::kDirectoryEntrySize);
    }
    // Whether `length` bytes at `rva` lie inside the image.
    bool Holds(uintptr_t rva, uintptr_t length) const {
        return optionalHeader_ && rva != 0 && rva <= size_ && length <= size_ - rva;
    }
    // The word at `rva`, which Holds.
    uint32_t Word32(uintptr_t rva) const { return HeaderWord32(rva); }
    // The address-table entry at `rva`; null when it is not inside the image.
    void** Entry(uintptr_t rva) const {
        return Holds(rva, sizeof(void*)) ? reinterpret_cast<void**>(base_ + rva) : nullptr;
    }
    // A NUL-terminated name inside the image; null when it runs off its end.
    const char* Name(uintptr_t rva) const {
        if (!Holds(rva, 1)) return nullptr;
        const char* name = reinterpret_cast<const char*>(base_ + rva);
        return std::memchr(name, 0, size_ - rva) ? name : nullptr;
    }
    uintptr_t Rva(uintptr_t address) const { return address - reinterpret_cast<uintptr_t>(base_); }

private:
    // Unchecked: the headers, which the loader has read.
    uint16_t HeaderWord16(uintptr_t rva) const {
        uint16_t value;
        std::memcpy(&value, base_ + rva, sizeof value);
        return value;
    }
    uint32_t HeaderWord32(uintptr_t rva) const {
        uint32_t value;
        std::memcpy(&value, base_ + rva, sizeof value);
        return value;
    }

    uint8_t* base_;
    uintptr_t optionalHeader_ = 0;  // 0: not a 32-bit image
    uint32_t size_ = 0;
};

// Writes address-table entries, making each page writable once, not each
// entry, and putting its protection back when done with it (none to put back
// when it was read-write already, as a mingw-w64 DLL's .idata is).
class EntryWriter {
public:
    EntryWriter() = default;
    EntryWriter(const EntryWriter&) = delete;
    EntryWriter& operator=(const EntryWriter&) = delete;
    ~EntryWriter() { Restore(); }

    bool Write(void** entry, void* value) {
        const uintptr_t at = reinterpret_cast<uintptr_t>(entry);
        const uintptr_t page = at & ~(kPage - 1);
        if (((at + sizeof *entry - 1) & ~(kPage - 1)) != page) return WriteAlone(entry, value);
        if (page != page_) {
            Restore();
            DWORD previous = 0;
            if (!VirtualProtect(reinterpret_cast<void*>(page), kPage, PAGE_READWRITE, &previous)) return false;
            page_ = page;
            previous_ = previous;
        }
        *entry = value;
        return true;
    }

private:
    static constexpr uintptr_t kPage = 4096;

    static bool WriteAlone(void** entry, void* value) {
        DWORD previous = 0;
        if (!VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &previous)) return false;
        *entry = value;
        VirtualProtect(entry, sizeof *entry, previous, &previous);
        return true;
    }
    void Restore() {
        if (page_ && previous_ != PAGE_READWRITE)
            VirtualProtect(reinterpret_cast<void*>(page_), kPage, previous_, &previous_);
        page_ = 0;
    }

    uintptr_t page_ = 0;
    DWORD previous_ = 0;
};

// The entries of one imported DLL's address table whose names (from its
// name table) are intercepted for `from`; `delayedDll` names the DLL of a
// delay-loaded table, null for an ordinary one.
int InterceptTable(const LoadedImage& image, From from, uintptr_t namesRva, uintptr_t addressesRva,
                   const char* delayedDll, EntryWriter& writer) {
    static_assert(sizeof(void*) == pe::kThunk32Size, "a 32-bit image's address-table entry");
    int replaced = 0;
    for (uintptr_t index = 0; index < 4096; ++index) {
        const uintptr_t nameAt = namesRva + index * pe::kThunk32Size;
        void** const entry = image.Entry(addressesRva + index * pe::kThunk32Size);
        if (!image.Holds(nameAt, pe::kThunk32Size) || !entry) break;
        const uint32_t name = image.Word32(nameAt);
        if (name == 0) break;
        if (name & pe::kThunk32ByOrdinal) continue;
        const char* function = image.Name(name + pe::kHintSize);
        if (!function) continue;
        for (const Interception& interception : kInterceptions) {
            Original& original = *interception.original;
            if (interception.from != from || std::strcmp(function, original.name) != 0) continue;
            if (*entry == interception.interceptor) break;
            if (!original.address.load()) {
                if (!delayedDll) {
                    original.address.store(*entry);
                } else if (HMODULE module = GetModuleHandleA(delayedDll)) {
                    original.address.store(reinterpret_cast<void*>(GetProcAddress(module, original.name)));
                }
                // Not loaded yet: found by name when first needed.
                if (delayedDll && !original.address.load()) original.dll.store(delayedDll);
            }
            if (writer.Write(entry, interception.interceptor)) ++replaced;
            break;
        }
    }
    return replaced;
}

}  // namespace

void InstallContainment(FatalHandler handler) {
    gHandler = handler;
    gProbeThread = GetCurrentThreadId();
    AddVectoredExceptionHandler(0, &Vectored);
    SetUnhandledExceptionFilter(&LastChance);
}

int InterceptProcessEnding(void* module) {
    const LoadedImage image(module);
    EntryWriter writer;
    int replaced = 0;
    if (const uint32_t directory = image.Directory(pe::kImportDirectory)) {
        for (uintptr_t at = directory; image.Holds(at, pe::kImportDescriptorSize); at += pe::kImportDescriptorSize) {
            const uint32_t name = image.Word32(at + pe::kImportNameField);
            if (name == 0) break;
            const char* dll = image.Name(name);
            const std::optional<From> from = dll ? Kind(dll) : std::nullopt;
            if (!from) continue;
            const uint32_t addresses = image.Word32(at + pe::kImportAddressTableField);
            const uint32_t names = image.Word32(at + pe::kImportNameTableField);
            replaced += InterceptTable(image, *from, names ? names : addresses, addresses, nullptr, writer);
        }
    }
    if (const uint32_t directory = image.Directory(pe::kDelayImportDirectory)) {
        for (uintptr_t at = directory; image.Holds(at, pe::kDelayDescriptorSize); at += pe::kDelayDescriptorSize) {
            const uint32_t name = image.Word32(at + pe::kDelayNameField);
            if (name == 0) break;
            // Old linkers wrote addresses instead of relative ones.
            const bool rvaBased = image.Word32(at + pe::kDelayAttributesField) & pe::kDelayRvaBased;
            const auto relative = [&](uint32_t field) -> uintptr_t { return rvaBased ? field : image.Rva(field); };
            const char* dll = image.Name(relative(name));
            const std::optional<From> from = dll ? Kind(dll) : std::nullopt;
            if (!from) continue;
            replaced += InterceptTable(image, *from, relative(image.Word32(at + pe::kDelayNameTableField)),
                                       relative(image.Word32(at + pe::kDelayAddressTableField)), dll, writer);
        }
    }
    return replaced;
}

void CallStarting(const char* operation) {
    gStartedTick.store(GetTickCount());
    gRunning.store(operation);
    gChanges.fetch_add(1);
}

void CallFinished() {
    gLastCall.store(gRunning.load());
    gRunning.store(nullptr);
    gChanges.fetch_add(1);
    if (gHandler) SetUnhandledExceptionFilter(&LastChance);
}

void ProbeEnded() { gProbeEnded.store(true); }

void ContainEndingsOutsideCalls() { gContainOutsideCalls = true; }

void EndingShownBy(uint32_t threadId) { gShowingThread.store(threadId); }

CallNow CurrentCall() {
    // Only the probe's thread changes them: read until all come from between
    // the same two changes.
    for (;;) {
        const uint32_t changes = gChanges.load();
        const char* const operation = gRunning.load();
        const uint32_t started = gStartedTick.load();
        const bool ended = gProbeEnded.load();
        if (gChanges.load() == changes) return {changes, operation, started, ended};
    }
}

}  // namespace probe

// The executable's thread-local callbacks run at each thread's detach, as
// the DLLs' entry points do.
extern "C" __attribute__((section(".CRT$XLF"), used))
const PIMAGE_TLS_CALLBACK qprobe_thread_detached = probe::ThreadDetached;

#else

namespace probe {

namespace {
uint32_t gChanges = 0;
const char* gRunning = nullptr;
bool gProbeEnded = false;
}  // namespace

void InstallContainment(FatalHandler) {}
int InterceptProcessEnding(void*) { return 0; }
void CallStarting(const char* operation) {
    gRunning = operation;
    ++gChanges;
}
void CallFinished() {
    gRunning = nullptr;
    ++gChanges;
}
void ProbeEnded() { gProbeEnded = true; }
void ContainEndingsOutsideCalls() {}
void EndingShownBy(uint32_t) {}
CallNow CurrentCall() { return {gChanges, gRunning, 0, gProbeEnded}; }

}  // namespace probe

#endif
