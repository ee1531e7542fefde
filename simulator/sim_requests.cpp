/*
 * Recognizes a request by comparing its eight words with a fixed table, and returns the kind that
 * indexes the per-request arrays of the settings.
 */
#include "simulator/sim_requests.h"

namespace sim {

namespace {

struct KnownRequest {
    SimRequestKind kind;
    int32_t words[8];
};

constexpr int32_t kModuleAddress = 1;

constexpr KnownRequest kKnownRequests[] = {
    {kSimIdentity0, {kModuleAddress, 200, 0, 0, 0, 0, 0, 0}},
    {kSimIdentity1, {kModuleAddress, 200, 1, 0, 0, 0, 0, 0}},
    {kSimIdentity2, {kModuleAddress, 200, 2, 0, 0, 0, 0, 0}},
    {kSimAin0, {kModuleAddress, 0, 0, 0, 0, 0, 0, 0}},
    {kSimCnt0, {kModuleAddress, 0, 80, 0, 0, 0, 0, 0}},
    {kSimDin, {kModuleAddress, 0, 64, 0, 0, 0, 0, 0}},
    {kSimDout, {kModuleAddress, 1, 64, 0, 10, 0, 0, 0}},
};

}  // namespace

SimRequestKind ClassifyRequest(const Request& request) {
    const int32_t words[8] = {request.Word0, request.Word1, request.Word2, request.Word3,
                              request.Word4, request.Word5, request.Word6, request.Word7};
    // No two rows are equal, so their order does not matter. 1, 0, 64 and five zeros is kSimDin;
    // 1, 0, 64, 0, 10 matches no row.
    for (const KnownRequest& known : kKnownRequests) {
        bool same = true;
        for (int i = 0; i < 8; ++i) same = same && words[i] == known.words[i];
        if (same) return known.kind;
    }
    // Equals kSimRequestKinds, one past the last index of the per-request arrays: test for it
    // before indexing.
    return kSimUnknownRequestKind;
}

}  // namespace sim
