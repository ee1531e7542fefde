#include "cli/watchdog.h"

#include <utility>

namespace cli {

Watchdog::Watchdog(std::chrono::milliseconds limit, Expired expired)
    : limit_(limit), expired_(std::move(expired)), thread_([this] { Watch(); }) {
    // Back only once the thread waits: whatever its first wait and the
    // first timed one allocate (the thread library makes its objects at
    // their first use) is had before any library call, which may hold the
    // heap's lock.
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return watching_; });
}

Watchdog::~Watchdog() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void Watchdog::CallStarted(const probe::ProbeCall& call) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        running_ = true;
        ++started_;
        call_ = call;
        startedAt_ = std::chrono::steady_clock::now();
    }
    changed_.notify_all();
}

void Watchdog::CallEnded() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
    }
    changed_.notify_all();
}

void Watchdog::Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(0));
    watching_ = true;
    changed_.notify_all();
    while (!stopping_) {
        if (!running_) {
            changed_.wait(lock);
            continue;
        }
        const uint64_t watched = started_;
        const bool ended = changed_.wait_until(lock, startedAt_ + limit_, [&] {
            return stopping_ || !running_ || started_ != watched;
        });
        if (ended) continue;
        expired_(call_);
        return;
    }
}

}  // namespace cli
