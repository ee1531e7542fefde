// Watches the probe's library calls from a thread of its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "probe/probe.h"

namespace cli {

// When one call runs longer than the limit, calls `expired` with it, once,
// on the watchdog's thread. `expired` runs under the lock that CallStarted
// and CallEnded take, so the probe's thread, inside the call or waiting in
// CallEnded, does not go on meanwhile: what the probe reported before the
// call can be read there. After `expired` returns (it normally ends the
// process) no call is watched any more.
class Watchdog {
public:
    using Expired = std::function<void(const probe::ProbeCall& call)>;

    // Returns once the watching thread runs: from then on nothing it does
    // before `expired` allocates.
    Watchdog(std::chrono::milliseconds limit, Expired expired);
    ~Watchdog();  // stops watching; waits for `expired` if it is running
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    void CallStarted(const probe::ProbeCall& call);
    void CallEnded();

private:
    void Watch();

    const std::chrono::milliseconds limit_;
    const Expired expired_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool watching_ = false;   // the thread has begun to watch
    bool stopping_ = false;
    bool running_ = false;    // a call has started and not ended
    uint64_t started_ = 0;    // calls started so far
    probe::ProbeCall call_{nullptr, nullptr};
    std::chrono::steady_clock::time_point startedAt_;
    std::thread thread_;      // last: starts when the rest is set
};

}  // namespace cli
