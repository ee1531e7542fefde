// The probe's calls, run after run, against the Quilm6283 operations the
// test program links (the simulated module's static build or the DLL), and
// what each run saw.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "binding/Quilm6283.h"

// What one run saw: its first failure ("" when it went through), and the data
// of each request it got a reply to, in the order of the module's requests
// (identity0..2, ain0, cnt0, din, dout), "-" where it got none.
struct ProbeRun {
    std::string failure;  // "<step> <code>" or "status <request> <status>"
    std::string data[7] = {"-", "-", "-", "-", "-", "-", "-"};
};

// Byte0..Byte3 in hexadecimal: "39 30 0 4".
inline std::string ReplyData(const Reply& reply) {
    char text[48];
    std::snprintf(text, sizeof text, "%lX %lX %lX %lX", static_cast<unsigned long>(reply.Byte0),
                  static_cast<unsigned long>(reply.Byte1), static_cast<unsigned long>(reply.Byte2),
                  static_cast<unsigned long>(reply.Byte3));
    return text;
}

// One run as the console program repeats it: Version, Init, SetConfig,
// GetConfig, Send1 with the three identity requests, the Sends of AIN0, CNT0,
// DIN and DOUT, Error, Done. A failed call or a request's status ends the
// run; Error is called for it, and Done when Init opened the link.
inline ProbeRun ProbeOnce() {
    static const char* const kRequestNames[7] = {"identity0", "identity1", "identity2", "ain0",
                                                 "cnt0",      "din",       "dout"};
    static const Request kRequests[7] = {
        {1, 200, 0, 0, 0, 0, 0, 0}, {1, 200, 1, 0, 0, 0, 0, 0}, {1, 200, 2, 0, 0, 0, 0, 0},
        {1, 0, 0, 0, 0, 0, 0, 0},   {1, 0, 80, 0, 0, 0, 0, 0},  {1, 0, 64, 0, 0, 0, 0, 0},
        {1, 1, 64, 0, 10, 0, 0, 0},
    };
    ProbeRun run;
    uint32_t code = 0;
    auto failed = [&](const char* step, uint32_t result) {
        if (result == 0) return false;
        code = result;
        run.failure = std::string(step) + " " + std::to_string(result);
        return true;
    };
    auto statusFailed = [&](int request, const Reply& reply) {
        run.data[request] = ReplyData(reply);
        if (reply.Status == 0) return false;
        run.failure = std::string("status ") + kRequestNames[request] + " " + std::to_string(reply.Status);
        return true;
    };

    uint32_t version = 0;
    InitParams params = {};
    LinkHandle link = 0;
    bool open = false;
    int32_t settings[3] = {};
    RequestBatch requests = {};
    ReplyBatch replies = {};
    uint32_t aux = 0, status = 0;
    do {
        if (failed("Version", QUILM6283_Version(&version))) break;
        if (failed("Init", QUILM6283_Init(&link, &params))) break;
        open = true;
        if (failed("SetConfig", QUILM6283_SetConfig(link, 9600, 100, 2))) break;
        if (failed("GetConfig", QUILM6283_GetConfig(link, &settings[0], &settings[1], &settings[2]))) break;
        for (int k = 0; k < 3; ++k) requests[k] = kRequests[k];
        if (failed("Send1", QUILM6283_Send1(link, &requests, &replies, 3))) break;
        bool identityFailed = false;
        for (int k = 0; k < 3 && !identityFailed; ++k) identityFailed = statusFailed(k, replies[k]);
        if (identityFailed) break;
        bool sendFailed = false;
        for (int k = 3; k < 7 && !sendFailed; ++k) {
            requests[0] = kRequests[k];
            sendFailed = failed(kRequestNames[k], QUILM6283_Send(link, &requests, &replies, &aux, &status)) ||
                         statusFailed(k, replies[0]);
        }
        if (sendFailed) break;
    } while (false);

    ErrorText text;
    const uint32_t errorResult = QUILM6283_Error(code, &text);
    if (run.failure.empty()) failed("Error", errorResult);
    if (open) {
        const uint32_t doneResult = QUILM6283_Done(&link);
        if (run.failure.empty()) failed("Done", doneResult);
    }
    return run;
}

inline std::vector<ProbeRun> ProbeRuns(int count) {
    std::vector<ProbeRun> runs;
    for (int i = 0; i < count; ++i) runs.push_back(ProbeOnce());
    return runs;
}

// The failures of `runs` against `expected(r)` for run r = 1, 2, ...: "" when
// all agree, otherwise the first few that do not, with both texts.
template <typename Expected>
std::string FailureMismatches(const std::vector<ProbeRun>& runs, Expected expected) {
    std::string mismatches;
    int shown = 0;
    for (size_t i = 0; i < runs.size() && shown < 5; ++i) {
        const std::string want = expected(static_cast<int>(i + 1));
        if (runs[i].failure == want) continue;
        mismatches += "run " + std::to_string(i + 1) + ": expected \"" + want + "\", got \"" + runs[i].failure + "\"; ";
        ++shown;
    }
    return mismatches;
}

inline int FailedRuns(const std::vector<ProbeRun>& runs) {
    int failed = 0;
    for (const ProbeRun& run : runs) failed += run.failure.empty() ? 0 : 1;
    return failed;
}
