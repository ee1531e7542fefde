// The gate's cost per library call, against a plain call in the same run:
// a trivial __stdcall operation called directly, through the measuring call
// alone (qprobe_checked_call, with its guard zone), and through all the gate
// does around a call (the fault guard, the stack check, the guarded
// records' check values with the probe's eleven records alive, the
// floating-point reset, the containment's bookkeeping). Rounds in turns;
// prints the median nanoseconds per call of each and the gate's and the
// zone's cost over the plain call.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/per_call.h"
#include "probe/containment.h"
#include "probe/fpu.h"
#include "probe/guarded_records.h"
#include "probe/library_gate.h"
#include "probe/stack_checked_call.h"

namespace {

using bench::Median;
using bench::NanosecondsPerCall;

__attribute__((noinline)) uint32_t __stdcall Operation(uint32_t* version) {
    *version = 102;
    return 0;
}

uint32_t (__stdcall* volatile gOperation)(uint32_t*) = &Operation;

const probe::GuardedRecordLayout kProbeRecords[] = {
    {"its version word", 4},      {"its link handle", 4},        {"its setting1 word", 4},
    {"its setting2 word", 4},     {"its setting3 word", 4},      {"its 16-word InitParams", 64},
    {"its 128-request batch", 4096}, {"its 128-reply batch", 4096}, {"its AuxOut word", 4},
    {"its Status word", 4},       {"its 1024-word text", 4096},
};

// What a gate wrapper does around its call.
void ThroughTheGate(const uint32_t* words) {
    const probe::ScopedProgramFpuState fpu;
    probe::CallStarting("QUILM6283_Version");
    probe::gate::CallChecked("QUILM6283_Version", reinterpret_cast<const void*>(gOperation), words, 1);
    probe::CallFinished();
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 31;
    probe::LoadProgramFpuState();
    probe::ThisThreadsCheckedCallArea();
    const probe::GuardedRecords records(kProbeRecords, sizeof kProbeRecords / sizeof kProbeRecords[0]);
    uint32_t* const version = static_cast<uint32_t*>(records.At(0));
    const uint32_t words[1] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(version))};
    probe::CheckedCallResult result = {};
    std::vector<double> direct, checked, gate;
    for (int round = 0; round < rounds; ++round) {
        direct.push_back(NanosecondsPerCall([&] { gOperation(version); }));
        checked.push_back(NanosecondsPerCall([&] {
            probe::qprobe_checked_call(reinterpret_cast<const void*>(gOperation), words, 1, &result);
        }));
        gate.push_back(NanosecondsPerCall([&] { ThroughTheGate(words); }));
    }
    const double d = Median(direct), c = Median(checked), g = Median(gate);
    std::printf("%d rounds of %d calls, median ns per call\n", rounds, bench::kCallsPerRound);
    std::printf("plain call                    %8.1f\n", d);
    std::printf("measuring call with the zone  %8.1f  (+%.2f us)\n", c, (c - d) / 1000);
    std::printf("the whole gate                %8.1f  (+%.2f us)\n", g, (g - d) / 1000);
    return 0;
}
