// Runs of the simulated module: each QUILM6283_Init call starts the next
// one (run 1 is the first Init in the process; calls before it are in run
// 0). A setting can hold in some runs only, and a value can change from run
// to run.
#pragma once

#include <cstdint>

#include "simulator/sim_requests.h"

namespace sim {

constexpr uint64_t kSimLastRun = UINT64_MAX;

// The runs a setting holds in: first, first + period, first + 2 period, ...
// up to last. The default holds in every run, run 0 too.
struct SimRuns {
    uint64_t first = 0;
    uint64_t last = kSimLastRun;
    uint32_t period = 1;  // at least 1
};

bool InRuns(const SimRuns& runs, uint64_t run);

// The largest magnitude of AIN0 a step reaches: 23 bits.
constexpr int64_t kSimAin0Limit = 0x7FFFFF;

// How a request's value changes from run to run. Run r has the index
// k = r - 1, or (r - 1) mod cycle when cycle is not 0; the value is the one
// set plus k * step, and in even runs its bytes are XORed with toggle.
struct SimVariation {
    int64_t step = 0;     // AIN0: -kSimAin0Limit..kSimAin0Limit; others modulo 2^32
    uint32_t toggle = 0;  // AIN0: Byte0..Byte2, at most 0xFFFFFF
    uint32_t cycle = 0;   // 0: the step never starts over
};

// The data words (Byte0..Byte3) of `kind`'s reply in `run`, from the words
// set and the request's variation. The value of AIN0 is sign and magnitude
// (Byte2 > 127 for negative, (Byte2 mod 128) * 65536 + Byte1 * 256 + Byte0),
// counted in units of its last decimal; a step moves it from within
// +-kSimAin0Limit and keeps it there, and its Byte3 (the decimals) stays as
// set. The others' value is Byte0 + Byte1 * 2^8 + Byte2 * 2^16 + Byte3 * 2^24
// modulo 2^32. A run whose value comes out as set answers the words as set;
// any other answers the value's bytes, 0..255 each (AIN0's within the limit).
void VaryAnswer(SimRequestKind kind, const uint32_t (&set)[4], const SimVariation& variation, uint64_t run,
                uint32_t (&words)[4]);

}  // namespace sim
