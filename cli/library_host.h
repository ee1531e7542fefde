// The library in a process of its own: what the console program asks of the
// process that hosts it. Windows has one (library_host_win.h); the tests
// have doubles.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "check/library_facts.h"
#include "cli/host_end.h"
#include "cli/options.h"
#include "probe/library_gate.h"

namespace cli {

// What the host says of a call, and how its end is told (host_end.h), are
// the route's: a call that the host's end ended throws a LibraryCallError
// with HostEndMessage's words.
class LibraryHost : public probe::gate::CallRoute {
public:
    struct Loaded {
        check::LoadOutcome load;
        bool resolved[check::kOperationCount] = {};
    };

    // Starts a host, unless one runs, and loads the library at the full
    // path `path` in it, within `timeout` (none: no limit).
    virtual Loaded Load(const std::string& path, const std::optional<CallTimeout>& timeout) = 0;

    // Before a run: a host that runs with the library of the last Load,
    // started and loaded again if it ended. Throws LibraryCallError for
    // "loading Quilm6283.dll" when that fails.
    virtual void Prepare() = 0;

    // How the host ended while no call ran, if it did since the last call,
    // Load or Prepare; told once.
    virtual std::optional<HostEnd> EndedMeanwhile() = 0;

    // Ends the host at once, from any thread: a call that runs comes back
    // with a LibraryCallError. The next Prepare starts another.
    virtual void End() = 0;

    // Where the host's starts and ends are told, with its process id: the
    // trace's (null: nowhere).
    using Events = std::function<void(const char* event, uint32_t processId, const std::string& how)>;
    virtual void TellEvents(Events events) = 0;

protected:
    ~LibraryHost() = default;
};

// The subject of a host's end while it loaded the library.
constexpr char kLoadingSubject[] = "loading Quilm6283.dll";

}  // namespace cli
