/*
 * Runs the library in a process of its own and serves the console program's requests through a
 * shared HostBlock. HostMain checks the handles from the command line, maps the block, installs
 * the fault handlers and enters Host::Serve, which waits for the request event, lets Answer fill
 * the block and sets the reply event. A load has to succeed before a call is accepted. Where a
 * call cannot return, EndFatally leaves the facts in the same block and ends the process; a second
 * thread ends it when the console program is gone.
 */
#include "cli/host_main_win.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <exception>
#include <string>

#include "check/library_inspect.h"
#include "cli/host_protocol.h"
#include "cli/library_binding.h"
#include "cli/library_load_win.h"
#include "probe/containment.h"
#include "probe/fpu.h"
#include "probe/guarded_records.h"
#include "probe/library_call_error.h"
#include "probe/library_gate.h"
#include "probe/records.h"
#include "win/code_page.h"

namespace cli {

namespace {

// The block the fatal paths write their last words into.
HostBlock* gBlock = nullptr;
// Set by HostMain before the handler is installed; a fault on a thread with another id counts as
// the library's.
DWORD gCallingThread = 0;

constexpr int kNotStartedByItsProgram = 2;

// Processor faults on the library's threads, as they are raised: should
// one end the process through a handler of the library's own, the console
// program can tell where it happened.
LONG WINAPI NoteLibraryFault(EXCEPTION_POINTERS* pointers) {
    const DWORD code = pointers->ExceptionRecord->ExceptionCode;
    // Codes from 0xC0000000 up are noted: 0xC0000005 is, a breakpoint's 0x80000003 is not. A later
    // fault overwrites an earlier one.
    if (gBlock && GetCurrentThreadId() != gCallingThread && code >= 0xC0000000u) {
        gBlock->libraryFaultCode = code;
        gBlock->libraryFaultSeen = 1;
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

// What no call returns: written to the block, then the process ends. It may
// run while the library holds the heap's lock: nothing here allocates.
void EndFatally(const probe::FatalEvent& event) {
    if (gBlock) {
        HostBlock& block = *gBlock;
        CopyText(block.fatalOperation, sizeof block.fatalOperation, event.operation);
        CopyText(block.fatalMessage, sizeof block.fatalMessage, event.message);
        block.fatalHasCode = event.hasCode;
        block.fatalCode = event.code;
        block.fatalLibraryThread = event.libraryThread;
        block.fatalThreadEnded = event.underLoaderLock;
        // The fields must be in place before fatalSet, or a reader that sees the flag could take
        // half-written facts.
        MemoryBarrier();
        block.fatalSet = 1;
    }
    TerminateProcess(GetCurrentProcess(), event.hasCode ? event.code : 3);
}

// The console program's end is the host's.
DWORD WINAPI WatchConsoleProgram(void* console) {
    // Serve watches the same handle, but not while a library call runs; this thread ends the
    // process even then.
    WaitForSingleObject(static_cast<HANDLE>(console), INFINITE);
    TerminateProcess(GetCurrentProcess(), 1);
    return 0;
}

// What the gate saw of the call it made last.
class LastOutcome final : public probe::gate::GateObserver {
public:
    void CallStarting(const probe::gate::GateCall&) override {}
    void CallEnded(const probe::gate::GateCall&, const probe::gate::GateOutcome& outcome) override {
        left = outcome.left;
        leftArguments = outcome.leftArguments;
    }
    probe::FpuState left;
    bool leftArguments = false;
};

// A handle given on the command line, as a number.
HANDLE HandleArgument(const wchar_t* text) {
    wchar_t* end = nullptr;
    const unsigned long long value = std::wcstoull(text, &end, 10);
    // Takes a nonzero decimal number that fits a pointer, with nothing after it: "12x", "" and "0"
    // give null.
    if (!end || *end != L'\0' || end == text || value == 0 || value > UINTPTR_MAX) return nullptr;
    const HANDLE handle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value));
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) ? handle : nullptr;
}

class Host {
public:
    Host(HostBlock& block, HANDLE request, HANDLE reply, HANDLE console)
        : block_(block), request_(request), reply_(reply), console_(console) {}

    int Serve() {
        const HANDLE waits[] = {request_, console_};
        for (;;) {
            // With both signalled the lower index wins, so a waiting request is answered first.
            // The console program's end, or a failed wait, leaves the loop.
            if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) return 0;
            Answer();
            SetEvent(reply_);
        }
    }

private:
    void Answer() {
        // The reply stays None until the request has been dealt with; the number copied from the
        // request ties the answer to it.
        block_.reply = HostReply::None;
        block_.replyNumber = block_.requestNumber;
        if (const std::optional<std::string> problem = RequestProblem(block_)) return Refuse(*problem);
        if (block_.request == HostRequest::Load) return Load();
        return Call();
    }

    void Refuse(const std::string& why) {
        CopyText(block_.message, sizeof block_.message, why.c_str());
        block_.reply = HostReply::Refused;
    }

    void Load() {
        if (module_) return Refuse("the library is loaded already");
        const std::wstring path(reinterpret_cast<const wchar_t*>(block_.path), block_.pathUnits);
        HMODULE module = nullptr;
        const check::LoadOutcome outcome = cli::LoadLibraryFile(win::WideToUtf8(path), module);
        bool resolved[check::kOperationCount] = {};
        // A failed load leaves module_ null, so a load may be asked for again; after a success it
        // is refused.
        if (module) {
            cli::ResolveOperations(module, resolved);
            BindLoadedLibrary(module);
            module_ = module;
        }
        block_.loaded = outcome.loaded;
        block_.loadError = outcome.error;
        CopyText(block_.loadText, sizeof block_.loadText, outcome.text.c_str());
        for (int i = 0; i < check::kOperationCount; ++i) block_.resolved[i] = resolved[i];
        // Loaded means the attempt was made: whether it worked is in loaded, loadError and
        // loadText.
        block_.reply = HostReply::Loaded;
    }

    void Call() {
        if (!module_) return Refuse("the library is not loaded");
        // Made at the first call and kept for later ones; when making them fails, records_ stays
        // null and the next call tries again.
        if (!records_) {
            try {
                records_ = new probe::GuardedRecords(probe::kRecordLayouts, probe::kRecordCount);
            } catch (const std::exception&) {
                return Refuse("the system refused the records' pages");
            }
            for (size_t record = 0; record < probe::kRecordCount; ++record) slots_[record] = records_->At(record);
        }
        const probe::gate::GateCall call = CallInRecords(block_, slots_);
        LastOutcome outcome;
        probe::gate::ObserveCalls(&outcome);
        // One above the operation's index, so that 0 can mean no call: operation 0 is stored as 1.
        // It stays set if the process ends inside the call.
        block_.callRunning = block_.operation + 1;
        try {
            block_.result = probe::gate::CallByOperation(call);
            block_.leftArguments = outcome.leftArguments;
            // An exception from the call skips this and leaves result as it was.
            WriteRecordsBack(block_, call, slots_);
            block_.reply = HostReply::Returned;
        } catch (const probe::LibraryCallError& error) {
            CopyText(block_.message, sizeof block_.message, error.what());
            block_.hasCode = error.Code().has_value();
            block_.code = error.Code().value_or(0);
            block_.reply = HostReply::Raised;
        } catch (const std::exception& error) {
            CopyText(block_.message, sizeof block_.message, error.what());
            block_.hasCode = 0;
            block_.reply = HostReply::Raised;
        }
        block_.callRunning = 0;
        // The outcome object is local to this function, so the gate must let go of it before the
        // return.
        probe::gate::ObserveCalls(nullptr);
        block_.x87Control = outcome.left.x87Control;
        block_.x87Tag = outcome.left.x87Tag;
        block_.mxcsr = outcome.left.mxcsr;
    }

    HostBlock& block_;
    HANDLE request_;
    HANDLE reply_;
    HANDLE console_;
    HMODULE module_ = nullptr;
    probe::GuardedRecords* records_ = nullptr;  // for the host's life
    void* slots_[probe::kRecordCount] = {};
};

int Refused() {
    const char text[] =
        "Quilm6283ProbeCli: --library-host is for the program's own use: it hosts the library for the "
        "Quilm6283ProbeCli that started it\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, sizeof text - 1, &written, nullptr);
    return kNotStartedByItsProgram;
}

}  // namespace

int HostMain(int argc, wchar_t** argv) {
    if (argc != 6) return Refused();
    const HANDLE section = HandleArgument(argv[2]);
    const HANDLE request = HandleArgument(argv[3]);
    const HANDLE reply = HandleArgument(argv[4]);
    const HANDLE console = HandleArgument(argv[5]);
    if (!section || !request || !reply || !console) return Refused();
    // GetProcessId gives 0 for a handle that is not a process's, and then nothing is mapped.
    const DWORD consoleId = GetProcessId(console);
    void* view = consoleId ? MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, 0) : nullptr;
    MEMORY_BASIC_INFORMATION region = {};
    // The size of the view is checked before the first read of the block, which a smaller section
    // would not hold.
    if (!view || !VirtualQuery(view, &region, sizeof region) || region.RegionSize < sizeof(HostBlock)) return Refused();
    HostBlock& block = *static_cast<HostBlock*>(view);
    if (BlockProblem(block, consoleId)) return Refused();

    probe::LoadProgramFpuState();
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetConsoleCtrlHandler(nullptr, TRUE);  // Ctrl+C is the console program's to handle
    // Both globals are set before the handlers below go in, since those read them.
    gBlock = &block;
    gCallingThread = GetCurrentThreadId();
    const HANDLE watcher = CreateThread(nullptr, 0, WatchConsoleProgram, console, 0, nullptr);
    if (!watcher) return Refused();
    CloseHandle(watcher);
    AddVectoredExceptionHandler(1, NoteLibraryFault);
    probe::InstallContainment(EndFatally);
    return Host(block, request, reply, console).Serve();
}

}  // namespace cli
