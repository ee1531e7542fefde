// The watchdog of --timeout: it fires for a call that runs past the limit,
// soon after the limit, with that call; never for calls that each end in
// time, however they follow one another.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "cli/watchdog.h"

using cli::Watchdog;
using Clock = std::chrono::steady_clock;

namespace {

const std::chrono::milliseconds kLimit(300);

const probe::ProbeCall kCnt0 = {"QUILM6283_Send", "cnt0"};
const probe::ProbeCall kDin = {"QUILM6283_Send", "din"};

struct Fired {
    std::atomic<int> times{0};
    std::atomic<const char*> request{nullptr};
    std::atomic<long long> afterMs{-1};
};

TEST(Watchdog, FiresSoonAfterTheLimitWithTheCallThatRuns) {
    Fired fired;
    const Clock::time_point start = Clock::now();
    {
        Watchdog watchdog(kLimit, [&](const probe::ProbeCall& call) {
            fired.afterMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            fired.request = call.request;
            ++fired.times;
        });
        watchdog.CallStarted(kCnt0);
        std::this_thread::sleep_for(kLimit * 2);
    }
    EXPECT_EQ(1, fired.times.load());
    EXPECT_EQ(std::string("cnt0"), fired.request.load() ? fired.request.load() : "<none>");
    EXPECT_GE(fired.afterMs.load(), kLimit.count());
    EXPECT_LT(fired.afterMs.load(), kLimit.count() * 3 / 2);
}

TEST(Watchdog, AnEndedCallIsNoLongerWatched) {
    Fired fired;
    {
        Watchdog watchdog(kLimit, [&](const probe::ProbeCall&) { ++fired.times; });
        watchdog.CallStarted(kCnt0);
        watchdog.CallEnded();
        std::this_thread::sleep_for(kLimit * 2);
    }
    EXPECT_EQ(0, fired.times.load());
}

// Two calls of 0.7 times the limit each, back to back: together past the
// limit, each within it.
TEST(Watchdog, TimesEachCallFromItsOwnStart) {
    Fired fired;
    {
        Watchdog watchdog(kLimit, [&](const probe::ProbeCall&) { ++fired.times; });
        for (const probe::ProbeCall& call : {kCnt0, kDin, kCnt0}) {
            watchdog.CallStarted(call);
            std::this_thread::sleep_for(kLimit * 7 / 10);
            watchdog.CallEnded();
        }
    }
    EXPECT_EQ(0, fired.times.load());
}

}  // namespace
