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

#include "probe/fault_guard.h"
#include "probe/fault_message.h"

namespace probe {

namespace {

FatalHandler gHandler = nullptr;
DWORD gProbeThread = 0;
std::atomic<const char*> gRunning{nullptr};
// Set by the first thread that ends the process; any other waits for it.
std::atomic<bool> gEnding{false};
char gMessage[1536];

// From here on only this thread writes gMessage; another that gets here
// waits for the end this one is making.
void BeginEnding() {
    if (gEnding.exchange(true))
        for (;;) Sleep(INFINITE);
}

[[noreturn]] void EndWith(const FatalEvent& event) {
    if (gHandler) gHandler(event);
    TerminateProcess(GetCurrentProcess(), 3);
    for (;;) Sleep(INFINITE);
}

bool OnProbeThread() { return GetCurrentThreadId() == gProbeThread; }

[[noreturn]] void EndAfterException(const EXCEPTION_RECORD& record) {
    BeginEnding();
    char module[MAX_PATH];
    FixedText moduleName(module, sizeof module);
    AppendModuleNameAt(record.ExceptionAddress, moduleName);
    FixedText message(gMessage, sizeof gMessage);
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

// Acts only where no structured handler can: on a thread whose chain is
// gone. Inside a call, the fault guard's frame goes back at the head of the
// chain, and the system then hands the exception to it; elsewhere the
// process ends.
LONG CALLBACK Vectored(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    if (!EndsTheCall(record)) return EXCEPTION_CONTINUE_SEARCH;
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
    FixedText message(gMessage, sizeof gMessage);
    message.Append(operation ? operation : "The library").Append(" ended the probe's thread");
    EndWith({operation, gMessage, false, 0, false, true});
}

// ---- The interceptors ------------------------------------------------------

// Inside a call on this thread: raises the attempt as an exception, which
// ends the call. In another thread while a call runs: ends the process here.
// Otherwise returns, and the interceptor does what was asked.
void Attempted(EndingKind kind, uint32_t exitCode) {
    if (ActiveGuardFrame()) {
        const ULONG_PTR parameters[2] = {kind, exitCode};
        RaiseException(kEndingAttemptCode, EXCEPTION_NONCONTINUABLE, 2, parameters);
    }
    if (!gRunning.load() && !ActiveGuardFrame()) return;
    BeginEnding();
    FixedText message(gMessage, sizeof gMessage);
    if (kind == kAborts)
        message.Append("A thread of the library tried to abort the process");
    else
        message.Append("A thread of the library tried to end the process with exit code ").AppendUnsigned(exitCode);
    EndWith({gRunning.load(), gMessage, false, 0, !OnProbeThread(), false});
}

using ExitProcessFunction = void(WINAPI*)(UINT);
using ExitThreadFunction = void(WINAPI*)(DWORD);
using TerminateProcessFunction = BOOL(WINAPI*)(HANDLE, UINT);
using FatalExitFunction = void(WINAPI*)(int);
using ExitFunction = void(__cdecl*)(int);
using AbortFunction = void(__cdecl*)();

// What each replaced entry held first, to do what was asked.
ExitProcessFunction gExitProcess = nullptr;
ExitThreadFunction gExitThread = nullptr;
TerminateProcessFunction gTerminateProcess = nullptr;
FatalExitFunction gFatalExit = nullptr;
ExitFunction gExit = nullptr, gUnderscoreExit = nullptr, gCapitalExit = nullptr,
             gQuickExit = nullptr;
AbortFunction gAbort = nullptr;

[[noreturn]] void EndProcess(UINT exitCode) {
    TerminateProcess(GetCurrentProcess(), exitCode);
    for (;;) Sleep(INFINITE);
}

void WINAPI InterceptExitProcess(UINT exitCode) {
    Attempted(kEndsProcess, exitCode);
    if (gExitProcess) gExitProcess(exitCode);
    EndProcess(exitCode);
}

void WINAPI InterceptExitThread(DWORD exitCode) {
    if (ActiveGuardFrame()) {
        const ULONG_PTR parameters[2] = {kEndsThread, exitCode};
        RaiseException(kEndingAttemptCode, EXCEPTION_NONCONTINUABLE, 2, parameters);
    }
    if (gExitThread) gExitThread(exitCode);
    ExitThread(exitCode);
}

BOOL WINAPI InterceptTerminateProcess(HANDLE process, UINT exitCode) {
    if (process == GetCurrentProcess() || GetProcessId(process) == GetCurrentProcessId())
        Attempted(kEndsProcess, exitCode);
    return gTerminateProcess ? gTerminateProcess(process, exitCode)
                             : TerminateProcess(process, exitCode);
}

void WINAPI InterceptFatalExit(int exitCode) {
    Attempted(kEndsProcess, static_cast<uint32_t>(exitCode));
    if (gFatalExit) gFatalExit(exitCode);
    EndProcess(static_cast<UINT>(exitCode));
}

template <ExitFunction* original>
void __cdecl InterceptExit(int exitCode) {
    Attempted(kEndsProcess, static_cast<uint32_t>(exitCode));
    if (*original) (*original)(exitCode);
    EndProcess(static_cast<UINT>(exitCode));
}

void __cdecl InterceptAbort() {
    Attempted(kAborts, 3);
    if (gAbort) gAbort();
    EndProcess(3);
}

enum class From { System, RunTime };

struct Interception {
    From from;
    const char* name;
    void* interceptor;
    void** original;
};

const Interception kInterceptions[] = {
    {From::System, "ExitProcess", reinterpret_cast<void*>(&InterceptExitProcess),
     reinterpret_cast<void**>(&gExitProcess)},
    {From::System, "ExitThread", reinterpret_cast<void*>(&InterceptExitThread),
     reinterpret_cast<void**>(&gExitThread)},
    {From::System, "TerminateProcess", reinterpret_cast<void*>(&InterceptTerminateProcess),
     reinterpret_cast<void**>(&gTerminateProcess)},
    {From::System, "FatalExit", reinterpret_cast<void*>(&InterceptFatalExit),
     reinterpret_cast<void**>(&gFatalExit)},
    {From::RunTime, "exit", reinterpret_cast<void*>(&InterceptExit<&gExit>),
     reinterpret_cast<void**>(&gExit)},
    {From::RunTime, "_exit", reinterpret_cast<void*>(&InterceptExit<&gUnderscoreExit>),
     reinterpret_cast<void**>(&gUnderscoreExit)},
    {From::RunTime, "_Exit", reinterpret_cast<void*>(&InterceptExit<&gCapitalExit>),
     reinterpret_cast<void**>(&gCapitalExit)},
    {From::RunTime, "quick_exit", reinterpret_cast<void*>(&InterceptExit<&gQuickExit>),
     reinterpret_cast<void**>(&gQuickExit)},
    {From::RunTime, "abort", reinterpret_cast<void*>(&InterceptAbort),
     reinterpret_cast<void**>(&gAbort)},
};

bool StartsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix) {
        const char a = *text >= 'A' && *text <= 'Z' ? static_cast<char>(*text + 32) : *text;
        if (a != *prefix) return false;
    }
    return true;
}

// What an imported DLL is, by its name; none for the others.
std::optional<From> Kind(const char* dll) {
    for (const char* prefix : {"kernel32.", "kernelbase.", "api-ms-win-core-processthreads-"})
        if (StartsWithNoCase(dll, prefix)) return From::System;
    for (const char* prefix : {"msvcr", "ucrtbase", "api-ms-win-crt-runtime-"})
        if (StartsWithNoCase(dll, prefix)) return From::RunTime;
    return std::nullopt;
}

// The loaded image, every address checked to lie inside it.
class LoadedImage {
public:
    explicit LoadedImage(void* module) : base_(static_cast<uint8_t*>(module)) {
        const auto* dos = static_cast<const IMAGE_DOS_HEADER*>(module);
        if (!dos || dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew <= 0) return;
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base_ + dos->e_lfanew);
        if (nt->Signature != IMAGE_NT_SIGNATURE ||
            nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC)
            return;
        nt_ = nt;
        size_ = nt->OptionalHeader.SizeOfImage;
    }

    // The directory's start, with room for `bytes` at it; null when none.
    const IMAGE_DATA_DIRECTORY* Directory(int index) const {
        if (!nt_ || static_cast<DWORD>(index) >= nt_->OptionalHeader.NumberOfRvaAndSizes) return nullptr;
        const IMAGE_DATA_DIRECTORY& directory = nt_->OptionalHeader.DataDirectory[index];
        return directory.VirtualAddress ? &directory : nullptr;
    }
    template <typename T>
    T* At(uintptr_t rva, size_t count = 1) const {
        if (!nt_ || rva == 0 || rva > size_ || count > (size_ - rva) / sizeof(T)) return nullptr;
        return reinterpret_cast<T*>(base_ + rva);
    }
    // A NUL-terminated name inside the image; null when it runs off its end.
    const char* Name(uintptr_t rva) const {
        const char* name = At<const char>(rva);
        if (!name) return nullptr;
        return std::memchr(name, 0, size_ - rva) ? name : nullptr;
    }
    uintptr_t Rva(uintptr_t address) const { return address - reinterpret_cast<uintptr_t>(base_); }

private:
    uint8_t* base_;
    const IMAGE_NT_HEADERS32* nt_ = nullptr;
    uint32_t size_ = 0;
};

bool Replace(void** entry, void* interceptor) {
    DWORD previous = 0;
    if (!VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &previous)) return false;
    *entry = interceptor;
    VirtualProtect(entry, sizeof *entry, previous, &previous);
    FlushInstructionCache(GetCurrentProcess(), entry, sizeof *entry);
    return true;
}

// The entries of one imported DLL's address table whose names (from its
// name table) are intercepted for `from`.
int InterceptTable(const LoadedImage& image, From from, uintptr_t namesRva, uintptr_t addressesRva) {
    int replaced = 0;
    for (uintptr_t index = 0; index < 4096; ++index) {
        const auto* name = image.At<const IMAGE_THUNK_DATA32>(namesRva + index * 4);
        auto** entry = image.At<void*>(addressesRva + index * 4);
        if (!name || !entry || name->u1.AddressOfData == 0) break;
        if (name->u1.Ordinal & IMAGE_ORDINAL_FLAG32) continue;
        const char* function = image.Name(name->u1.AddressOfData + 2);
        if (!function) continue;
        for (const Interception& interception : kInterceptions) {
            if (interception.from != from || std::strcmp(function, interception.name) != 0) continue;
            if (*entry == interception.interceptor) break;
            if (!*interception.original) *interception.original = *entry;
            if (Replace(entry, interception.interceptor)) ++replaced;
            break;
        }
    }
    return replaced;
}

// The delay-load descriptor, as the linker writes it.
struct DelayDescriptor {
    DWORD attributes;  // bit 0: the fields are addresses relative to the image
    DWORD dllName, moduleHandle, addressTable, nameTable, boundTable, unloadTable, timeStamp;
};

}  // namespace

void InstallContainment(FatalHandler handler) {
    gHandler = handler;
    gProbeThread = GetCurrentThreadId();
    AddVectoredExceptionHandler(0, &Vectored);
    SetUnhandledExceptionFilter(&LastChance);
}

int InterceptProcessEnding(void* module) {
    const LoadedImage image(module);
    int replaced = 0;
    if (const IMAGE_DATA_DIRECTORY* directory = image.Directory(IMAGE_DIRECTORY_ENTRY_IMPORT)) {
        for (uintptr_t at = directory->VirtualAddress;; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
            const auto* import = image.At<const IMAGE_IMPORT_DESCRIPTOR>(at);
            if (!import || import->Name == 0) break;
            const char* dll = image.Name(import->Name);
            const std::optional<From> from = dll ? Kind(dll) : std::nullopt;
            if (!from) continue;
            const DWORD names = import->OriginalFirstThunk ? import->OriginalFirstThunk : import->FirstThunk;
            replaced += InterceptTable(image, *from, names, import->FirstThunk);
        }
    }
    if (const IMAGE_DATA_DIRECTORY* directory = image.Directory(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT)) {
        for (uintptr_t at = directory->VirtualAddress;; at += sizeof(DelayDescriptor)) {
            const auto* delayed = image.At<const DelayDescriptor>(at);
            if (!delayed || delayed->dllName == 0) break;
            // Old linkers wrote addresses instead of relative ones.
            const auto relative = [&](DWORD field) -> uintptr_t {
                return (delayed->attributes & 1) ? field : image.Rva(field);
            };
            const char* dll = image.Name(relative(delayed->dllName));
            const std::optional<From> from = dll ? Kind(dll) : std::nullopt;
            if (!from) continue;
            replaced += InterceptTable(image, *from, relative(delayed->nameTable),
                                       relative(delayed->addressTable));
        }
    }
    return replaced;
}

void CallStarting(const char* operation) { gRunning.store(operation); }

void CallFinished() {
    gRunning.store(nullptr);
    if (gHandler) SetUnhandledExceptionFilter(&LastChance);
}

}  // namespace probe

// The executable's thread-local callbacks run at each thread's detach, as
// the DLLs' entry points do.
extern "C" __attribute__((section(".CRT$XLF"), used))
const PIMAGE_TLS_CALLBACK qprobe_thread_detached = probe::ThreadDetached;

#else

namespace probe {

void InstallContainment(FatalHandler) {}
int InterceptProcessEnding(void*) { return 0; }
void CallStarting(const char*) {}
void CallFinished() {}

}  // namespace probe

#endif
