// The console program's library host on Windows: the console program itself
// in its host role (host_main_win.h), a process of its own that loads
// Quilm6283.dll and makes the calls, in a job that ends it with the console
// program. The console program never loads the library.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "check/library_facts.h"
#include "cli/host_protocol.h"
#include "cli/library_host.h"

namespace cli {

class LibraryHostProcess final : public LibraryHost {
public:
    LibraryHostProcess();
    ~LibraryHostProcess();  // ends the host, if one runs
    LibraryHostProcess(const LibraryHostProcess&) = delete;
    LibraryHostProcess& operator=(const LibraryHostProcess&) = delete;

    Loaded Load(const std::string& path, const std::optional<CallTimeout>& timeout) override;
    void Prepare() override;
    std::optional<HostEnd> EndedMeanwhile() override;
    void End() override;
    void TellEvents(Events events) override { events_ = std::move(events); }
    uint32_t Call(const probe::gate::GateCall& call, bool& leftArguments, probe::FpuState& left) override;

private:
    enum class Waited { Replied, ProcessEnded, ThreadEnded, TimedOut };

    bool Start(std::string& error);
    void Close(const std::string& how);  // closes the host's handles, the process ended or ended here
    bool Running() const;
    Waited WaitForReply(DWORD milliseconds);
    HostEnd EndOf(Waited waited);

    HANDLE job_ = nullptr;
    HANDLE process_ = nullptr;
    HANDLE thread_ = nullptr;
    DWORD processId_ = 0;
    HANDLE section_ = nullptr;
    HANDLE request_ = nullptr;
    HANDLE reply_ = nullptr;
    HostBlock* block_ = nullptr;
    uint32_t number_ = 0;
    std::string path_;
    std::optional<CallTimeout> timeout_;
    Events events_;
    // End() may come from another thread while a call waits.
    std::mutex processLock_;
    std::atomic<bool> endedHere_{false};
};

// What there is to know about the library: the files read here, the load
// made in `host`, bounded by `loadTimeout`.
check::LibraryFacts InspectInHost(const std::optional<std::string>& path,
                                  const std::optional<CallTimeout>& loadTimeout, LibraryHost& host);

}  // namespace cli
