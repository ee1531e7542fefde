/*
 * Runs this program a second time as the library's process and drives it through the shared block
 * and two events. Load starts the process if none runs; Load and Call each write a numbered
 * request, signal it and wait in WaitForReply for the reply or the end of the process or its
 * thread. EndOf turns an end into a HostEnd, and Close releases the handles and the block, so what
 * is needed from the block is copied out first. End may come from another thread: it only flags
 * and terminates, leaving the cleanup to the thread that uses the host.
 */
#include "cli/library_host_win.h"

#include <cstring>
#include <string>

#include "check/library_inspect.h"
#include "cli/host_main_win.h"
#include "probe/library_call_error.h"
#include "win/code_page.h"
#include "win/module_file_name.h"
#include "win/system_error_text.h"

namespace cli {

namespace {

using probe::LibraryCallError;

// How long a thread's end waits to be seen as the process's: ExitProcess
// ends the threads before the process is signalled.
constexpr DWORD kProcessEndGrace = 500;
// The code the host ends with when the console program ends it.
constexpr UINT kEndedHere = 0xC000013A;

std::string ErrorText(DWORD error) {
    return win::SystemErrorText(error) + " (error " + std::to_string(error) + ")";
}

void CloseIf(HANDLE& handle) {
    if (handle) CloseHandle(handle);
    handle = nullptr;
}

// The section and the events are created without inheritance, so the child gets copies, which the
// caller closes. INVALID_HANDLE_VALUE is caught by hand because it equals the pseudo-handle of the
// current process, and duplicating it would succeed.
HANDLE Inheritable(HANDLE handle) {
    HANDLE copy = nullptr;
    if (!handle || handle == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

std::string Seconds(const std::optional<CallTimeout>& timeout) { return timeout ? timeout->seconds : ""; }

}  // namespace

LibraryHostProcess::LibraryHostProcess() {
    // The host ends with the console program, however the console program ends.
    job_ = CreateJobObjectW(nullptr, nullptr);
    // A job whose limit could not be set is dropped, and Start then skips the assignment.
    if (job_) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits)) CloseIf(job_);
    }
}

LibraryHostProcess::~LibraryHostProcess() {
    End();
    Close("");
    CloseIf(job_);
}

bool LibraryHostProcess::Running() const { return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

bool LibraryHostProcess::Start(std::string& error) {
    section_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(HostBlock), nullptr);
    if (section_) block_ = static_cast<HostBlock*>(MapViewOfFile(section_, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(HostBlock)));
    // Both events reset themselves, so a signal releases a single wait and needs no clearing.
    request_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    reply_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE self = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self,
                    SYNCHRONIZE | PROCESS_QUERY_INFORMATION, TRUE, 0);
    if (!block_ || !request_ || !reply_ || !self) {
        error = ErrorText(GetLastError());
        if (self) CloseHandle(self);
        Close("");
        return false;
    }
    InitializeHostBlock(*block_, GetCurrentProcessId());
    // An inherited handle keeps its value, so its number on the command line is enough; the order
    // here is the order of the host's arguments.
    HANDLE handles[] = {Inheritable(section_), Inheritable(request_), Inheritable(reply_), self};
    HANDLE err = Inheritable(GetStdHandle(STD_ERROR_HANDLE));

    const std::wstring program = win::ModuleFileName(nullptr);
    std::wstring commandLine = L"\"" + program + L"\" " + kHostRole;
    for (HANDLE handle : handles) commandLine += L" " + std::to_wstring(reinterpret_cast<uintptr_t>(handle));
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = err;  // what the library writes to stdout is the console program's stderr
    startup.hStdError = err;
    PROCESS_INFORMATION started = {};
    // Started suspended so that it is in the job before it runs any code. The new process group
    // keeps a Ctrl+C typed at the console from reaching it.
    const BOOL created = CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE,
                                        CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup,
                                        &started);
    // Taken at once, since the CloseHandle calls below may overwrite it.
    const DWORD createError = GetLastError();
    // The child has its own by now; inheritable copies left open here would pass to later children
    // as well.
    for (HANDLE handle : handles)
        if (handle) CloseHandle(handle);
    if (err) CloseHandle(err);
    if (!created) {
        error = ErrorText(createError);
        Close("");
        return false;
    }
    if (job_) AssignProcessToJobObject(job_, started.hProcess);
    {
        // endedHere_ is cleared together with the change of handles, so an End from another thread
        // concerns either no host or this one.
        const std::lock_guard<std::mutex> lock(processLock_);
        process_ = started.hProcess;
        thread_ = started.hThread;
        processId_ = started.dwProcessId;
        endedHere_ = false;
    }
    ResumeThread(thread_);
    if (events_) events_("started", processId_, path_);
    return true;
}

// An empty `how` closes without telling events_. It also serves a half-started host, since each
// handle may be null. processLock_ is held while events_ runs, so a listener must not call End.
void LibraryHostProcess::Close(const std::string& how) {
    {
        const std::lock_guard<std::mutex> lock(processLock_);
        if (process_) {
            if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
                TerminateProcess(process_, kEndedHere);
                WaitForSingleObject(process_, 5000);
            }
            if (events_ && !how.empty()) events_("ended", processId_, how);
        }
        CloseIf(process_);
        CloseIf(thread_);
        processId_ = 0;
    }
    if (block_) UnmapViewOfFile(block_);
    block_ = nullptr;
    CloseIf(section_);
    CloseIf(request_);
    CloseIf(reply_);
}

void LibraryHostProcess::End() {
    const std::lock_guard<std::mutex> lock(processLock_);
    if (!process_) return;
    // Set before the termination, so that a Call woken by it finds the flag and reports an end
    // made here.
    endedHere_ = true;
    TerminateProcess(process_, kEndedHere);
}

LibraryHostProcess::Waited LibraryHostProcess::WaitForReply(DWORD milliseconds) {
    const HANDLE waits[] = {reply_, process_, thread_};
    // The lowest signalled index wins, so a reply sent just before the process ended still counts.
    // If only the thread is signalled, the process gets 500 ms to follow; if it does, this was a
    // process end and not a thread's.
    const DWORD waited = WaitForMultipleObjects(3, waits, FALSE, milliseconds);
    if (waited == WAIT_OBJECT_0) return Waited::Replied;
    if (waited == WAIT_OBJECT_0 + 2 && WaitForSingleObject(process_, kProcessEndGrace) == WAIT_TIMEOUT)
        return Waited::ThreadEnded;
    if (waited == WAIT_TIMEOUT) return Waited::TimedOut;
    return Waited::ProcessEnded;
}

HostEnd LibraryHostProcess::EndOf(Waited waited) {
    HostEnd end;
    DWORD status = 0;
    if (waited == Waited::ThreadEnded) {
        end.what = HostEnd::What::Thread;
        if (GetExitCodeThread(thread_, &status)) end.status = status;
        return end;
    }
    if (GetExitCodeProcess(process_, &status)) end.status = status;
    const HostBlock& block = *block_;
    if (block.fatalSet && block.fatalThreadEnded) {
        // The host's own word: the probe's thread ended inside a call.
        end.what = HostEnd::What::Thread;
        end.status.reset();
    } else if (block.fatalSet) {
        end.libraryThread = block.fatalLibraryThread != 0;
        if (block.fatalHasCode) end.status = block.fatalCode;
    } else if (block.libraryFaultSeen && end.status && *end.status == block.libraryFaultCode) {
        end.libraryThread = true;
    }
    return end;
}

LibraryHost::Loaded LibraryHostProcess::Load(const std::string& path, const std::optional<CallTimeout>& timeout) {
    Loaded loaded;
    loaded.load.tried = true;
    path_ = path;
    timeout_ = timeout;
    std::string error;
    if (!Running()) {
        // Releases what a host that has ended left behind, before Start overwrites the handles.
        Close("");
        if (!Start(error)) {
            loaded.load.error = 1;
            loaded.load.endedProcess = true;
            loaded.load.text = "the library's process could not be started: " + error;
            return loaded;
        }
    }
    const std::wstring wide = win::Utf8ToWide(path);
    // A new number for each request keeps a reply to an earlier one from being taken for this
    // one's.
    if (!WriteLoadRequest(*block_, std::u16string(wide.begin(), wide.end()), ++number_)) {
        loaded.load.error = ERROR_FILENAME_EXCED_RANGE;
        loaded.load.text = ErrorText(ERROR_FILENAME_EXCED_RANGE);
        return loaded;
    }
    SetEvent(request_);
    const Waited waited = WaitForReply(timeout ? timeout->milliseconds : INFINITE);
    if (waited == Waited::Replied && block_->replyNumber == number_ && block_->reply == HostReply::Loaded) {
        loaded.load.loaded = block_->loaded != 0;
        loaded.load.error = block_->loadError;
        block_->loadText[sizeof block_->loadText - 1] = '\0';
        loaded.load.text = block_->loadText;
        for (int i = 0; i < check::kOperationCount; ++i) loaded.resolved[i] = block_->resolved[i] != 0;
        return loaded;
    }
    // Reached by a refusal or a reply with the wrong number; the text is copied before Close
    // unmaps the block.
    if (waited == Waited::Replied) {
        block_->message[sizeof block_->message - 1] = '\0';
        loaded.load.error = ERROR_INVALID_DATA;
        loaded.load.text = std::string("the library's process refused the load: ") + block_->message;
        Close("refused");
        return loaded;
    }
    if (waited == Waited::TimedOut) {
        loaded.load.timedOut = true;
        loaded.load.error = ERROR_TIMEOUT;
        loaded.load.text = "loading it did not end within " + Seconds(timeout) + " s (its DllMain did not return)";
        // A host stuck in its load can take no further request, so it is ended; the next Load or
        // Prepare starts another.
        Close("ended here: loading did not end within " + Seconds(timeout) + " s");
        return loaded;
    }
    const HostEnd end = EndOf(waited);
    loaded.load.endedProcess = true;
    loaded.load.error = end.status.value_or(0);
    loaded.load.text = HostEndMessage("loading it", end);
    Close(HostEndMessage("", end));
    return loaded;
}

void LibraryHostProcess::Prepare() {
    // Just after End the process may still look alive, hence the flag besides Running.
    if (Running() && !endedHere_) return;
    Close(endedHere_ ? "ended here" : "");
    const Loaded loaded = Load(path_, timeout_);
    if (loaded.load.loaded) return;
    throw LibraryCallError(kLoadingSubject, path_ + " failed to initialise: " + loaded.load.text,
                           loaded.load.endedProcess ? StatusCode(loaded.load.error) : std::nullopt);
}

std::optional<HostEnd> LibraryHostProcess::EndedMeanwhile() {
    // An end made through End is not reported here. Close clears process_, which is why a second
    // call returns nothing.
    if (!process_ || endedHere_) return std::nullopt;
    const HANDLE waits[] = {process_, thread_};
    const DWORD waited = WaitForMultipleObjects(2, waits, FALSE, 0);
    if (waited == WAIT_TIMEOUT) return std::nullopt;
    const Waited what = waited == WAIT_OBJECT_0 + 1 && WaitForSingleObject(process_, kProcessEndGrace) == WAIT_TIMEOUT
                            ? Waited::ThreadEnded
                            : Waited::ProcessEnded;
    const HostEnd end = EndOf(what);
    Close(HostEndMessage("", end));
    return end;
}

// Waits without a limit: a reply, the host's end or End from another thread brings it back.
// Records are copied back only for Returned, so a raised or refused call leaves the caller's
// unchanged, while `left` is filled in all three cases.
uint32_t LibraryHostProcess::Call(const probe::gate::GateCall& call, bool& leftArguments, probe::FpuState& left) {
    const char* const operation = probe::Info(call.operation).name;
    if (!Running()) throw LibraryCallError(operation, "the library's process is not running", std::nullopt);
    WriteCallRequest(*block_, call, ++number_);
    SetEvent(request_);
    const Waited waited = WaitForReply(INFINITE);
    if (waited == Waited::Replied) {
        HostBlock& block = *block_;
        block.message[sizeof block.message - 1] = '\0';
        if (block.replyNumber != number_)
            throw LibraryCallError(operation, "the library's process answered another request", std::nullopt);
        left.x87Control = static_cast<uint16_t>(block.x87Control);
        left.x87Tag = static_cast<uint16_t>(block.x87Tag);
        left.mxcsr = block.mxcsr;
        switch (block.reply) {
        case HostReply::Returned:
            ReadCallRecords(block, call);
            leftArguments = block.leftArguments != 0;
            return block.result;
        case HostReply::Raised:
            throw LibraryCallError(operation, block.message, block.hasCode ? std::optional<uint32_t>(block.code) : std::nullopt);
        default:
            throw LibraryCallError(operation, std::string("the library's process refused the call: ") + block.message,
                                   std::nullopt);
        }
    }
    // An end made here says nothing about the library, so EndOf is not asked.
    if (endedHere_) {
        Close("ended here");
        throw LibraryCallError(operation,
                               std::string("the console program ended the library's process while ") + operation +
                                   " ran",
                               std::nullopt);
    }
    const HostEnd end = EndOf(waited);
    const std::string message = HostEndMessage(operation, end);
    Close(HostEndMessage("", end));
    throw LibraryCallError(operation, message, end.status ? StatusCode(*end.status) : std::nullopt, end.libraryThread);
}

check::LibraryFacts InspectInHost(const std::optional<std::string>& path,
                                  const std::optional<CallTimeout>& loadTimeout, LibraryHost& host) {
    check::FileInspection inspection = check::InspectLibraryFile(path);
    check::LibraryFacts& facts = inspection.facts;
    // Without a loadable file no host is started, and the facts go back as the file inspection
    // left them.
    if (!inspection.loadable || !facts.path) return std::move(facts);
    const LibraryHost::Loaded loaded = host.Load(*facts.path, loadTimeout);
    facts.load = loaded.load;
    for (int i = 0; i < check::kOperationCount; ++i) facts.resolved[i] = loaded.resolved[i];
    // `facts` is a reference into `inspection`, so without the move the return would copy.
    return std::move(facts);
}

}  // namespace cli
