// What the gate's observer costs while nothing observes (bench/soak): the
// plain gate of Quilm6283ProbeCli_plain_gate (QPROBE_PLAIN_GATE), a wrapper
// that is the observer's test around the call, against the operation called
// directly, and with an observer that does nothing. Rounds of 20000 calls
// of QUILM6283_Version in the simulated Quilm6283.dll, in turns; prints the
// median nanoseconds per call of each.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "binding/Quilm6283.h"
#include "probe/library_gate.h"

namespace {

class Silent : public probe::gate::GateObserver {
public:
    void CallStarting(const probe::gate::GateCall&) override {}
    void CallEnded(const probe::gate::GateCall&, const probe::gate::GateOutcome&) override {}
};

double Now() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

const int kCalls = 20000;

template <typename Call>
double NanosecondsPerCall(const Call& call) {
    const double start = Now();
    for (int i = 0; i < kCalls; ++i) call();
    return (Now() - start) / kCalls * 1e9;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 31;
    uint32_t version = 0;
    Silent silent;
    std::vector<double> direct, unobserved, observed;
    for (int round = 0; round < rounds; ++round) {
        direct.push_back(NanosecondsPerCall([&] { QUILM6283_Version(&version); }));
        unobserved.push_back(NanosecondsPerCall([&] { probe::gate::Version(&version); }));
        probe::gate::ObserveCalls(&silent);
        observed.push_back(NanosecondsPerCall([&] { probe::gate::Version(&version); }));
        probe::gate::ObserveCalls(nullptr);
    }
    if (version != 102) {
        std::fprintf(stderr, "observer_cost: QUILM6283_Version gave %u, not the simulated 102\n",
                     static_cast<unsigned>(version));
        return 1;
    }
    const double d = Median(direct), u = Median(unobserved), o = Median(observed);
    std::printf("%d rounds of %d calls of QUILM6283_Version, median ns per call\n", rounds, kCalls);
    std::printf("  %-38s %8.1f\n", "called directly", d);
    std::printf("  %-38s %8.1f  (%+.1f ns)\n", "plain gate, no observer", u, u - d);
    std::printf("  %-38s %8.1f  (%+.1f ns)\n", "plain gate, an observer doing nothing", o, o - d);
    return 0;
}
