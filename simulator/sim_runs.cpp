#include "simulator/sim_runs.h"

namespace sim {

namespace {

// The run's index into the variation: 0 for the first run of a cycle.
uint64_t IndexOf(const SimVariation& variation, uint64_t run) {
    const uint64_t index = run == 0 ? 0 : run - 1;
    return variation.cycle != 0 ? index % variation.cycle : index;
}

// Run 0 answers as run 1.
bool Toggled(uint64_t run) { return run >= 2 && run % 2 == 0; }

void SetBytes(uint32_t value, uint32_t (&words)[4]) {
    for (int i = 0; i < 4; ++i) words[i] = value >> (8 * i) & 0xFFu;
}

int64_t WithinAin0Limit(int64_t value) {
    return value > kSimAin0Limit ? kSimAin0Limit : value < -kSimAin0Limit ? -kSimAin0Limit : value;
}

void VaryAin0(const uint32_t (&set)[4], const SimVariation& variation, uint64_t run, uint32_t (&words)[4]) {
    // At most 127 * 2^16 + (2^32 - 1) * 2^8 + (2^32 - 1) < 2^41.
    const int64_t magnitude = static_cast<int64_t>(set[2] % 128u) * 0x10000 +
                              static_cast<int64_t>(set[1]) * 0x100 + static_cast<int64_t>(set[0]);
    const int64_t value = set[2] > 127u ? -magnitude : magnitude;
    // From within the limit, 2^24 steps of at least 1 pass the limit on the
    // other side, and more change nothing; |step| * 2^24 < 2^48.
    const uint64_t index = IndexOf(variation, run);
    const int64_t steps = index < (uint64_t{1} << 24) ? static_cast<int64_t>(index) : int64_t{1} << 24;
    const int64_t moved = variation.step * steps;
    const int64_t varied = moved == 0 ? value : WithinAin0Limit(WithinAin0Limit(value) + moved);
    const uint32_t toggle = Toggled(run) ? variation.toggle & 0xFFFFFFu : 0u;
    if (varied == value && toggle == 0) {
        for (int i = 0; i < 4; ++i) words[i] = set[i];
        return;
    }
    // Three bytes hold no more.
    const int64_t within = WithinAin0Limit(varied);
    const uint32_t withinMagnitude = static_cast<uint32_t>(within < 0 ? -within : within);
    SetBytes((withinMagnitude | (within < 0 ? 0x800000u : 0u)) ^ toggle, words);
    words[3] = set[3];
}

void VaryWord(const uint32_t (&set)[4], const SimVariation& variation, uint64_t run, uint32_t (&words)[4]) {
    const uint32_t value = set[0] + set[1] * 0x100u + set[2] * 0x10000u + set[3] * 0x1000000u;
    // Modulo 2^32 throughout: the index's and the step's low 32 bits decide.
    const uint32_t step = static_cast<uint32_t>(variation.step);
    const uint32_t index = static_cast<uint32_t>(IndexOf(variation, run));
    const uint32_t varied = (value + step * index) ^ (Toggled(run) ? variation.toggle : 0u);
    if (varied == value) {
        for (int i = 0; i < 4; ++i) words[i] = set[i];
        return;
    }
    SetBytes(varied, words);
}

}  // namespace

bool InRuns(const SimRuns& runs, uint64_t run) {
    return run >= runs.first && run <= runs.last && (run - runs.first) % (runs.period != 0 ? runs.period : 1) == 0;
}

void VaryAnswer(SimRequestKind kind, const uint32_t (&set)[4], const SimVariation& variation, uint64_t run,
                uint32_t (&words)[4]) {
    if (kind == kSimAin0)
        VaryAin0(set, variation, run, words);
    else
        VaryWord(set, variation, run, words);
}

}  // namespace sim
