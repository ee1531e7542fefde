// The requests the simulated module knows.
#pragma once

#include "binding/Quilm6283.h"

namespace sim {

enum SimRequestKind {
    kSimIdentity0,  // 1, 200, 0
    kSimIdentity1,  // 1, 200, 1
    kSimIdentity2,  // 1, 200, 2
    kSimAin0,       // 1, 0, 0
    kSimCnt0,       // 1, 0, 80
    kSimDin,        // 1, 0, 64: DIN0-DIN31
    kSimDout,       // 1, 1, 64, 0, 10: DOUT0-DOUT31
    kSimRequestKinds,
    kSimUnknownRequestKind = kSimRequestKinds,
};

// The kind of a request; every word must match, unlisted words are 0.
SimRequestKind ClassifyRequest(const Request& request);

}  // namespace sim
