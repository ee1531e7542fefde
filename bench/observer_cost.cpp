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

#include "bench/per_call.h"
#include "binding/Quilm6283.h"
#include "probe/library_gate.h"

namespace {

using bench::Median;
using bench::NanosecondsPerCall;

class Silent : public probe::gate::GateObserver {
public:
    void CallStarting(const probe::gate::GateCall&) override {}
    void CallEnded(const probe::gate::GateCall&, const probe::gate::GateOutcome&) override {}
};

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
    std::printf("%d rounds of %d calls of QUILM6283_Version, median ns per call\n", rounds, bench::kCallsPerRound);
    std::printf("  %-38s %8.1f\n", "called directly", d);
    std::printf("  %-38s %8.1f  (%+.1f ns)\n", "plain gate, no observer", u, u - d);
    std::printf("  %-38s %8.1f  (%+.1f ns)\n", "plain gate, an observer doing nothing", o, o - d);
    return 0;
}
