// --repeat's summary: how the runs ended, and what they read.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/report.h"

namespace cli {

enum class RunEnd {
    Passed,
    Failed,
    Exception,    // an exception in a call, or the library's process ended during it
    TimedOut,
    Interrupted,  // a second Ctrl+C ended it
};

class Summary {
public:
    // A run as it ended, with what it read; `run` is its number and, for a
    // run that did not end by itself, `cause` says how it ended (the
    // exception's line, the call that timed out, the call interrupted).
    void Add(const Report& report, RunEnd end, const Platform& platform, uint64_t run = 0,
             const std::string& cause = "");
    // The library's process ended while no call ran, after run `run`.
    void AddEndBetweenRuns(uint64_t run, const std::string& message);

    uint64_t Runs() const { return runs_; }
    uint64_t Failed() const { return failedRuns_; }
    // Runs ended by an exception, and ends between runs.
    uint64_t Ended() const { return exceptions_ + betweenRuns_; }
    uint64_t TimedOutRuns() const { return timeouts_; }
    uint64_t InterruptedRuns() const { return interrupted_; }
    // Runs whose QUILM6283_Done returned nonzero (warned, not judged).
    uint64_t DoneNonzeroRuns() const { return doneNonzero_.count; }

    // Lines for stderr, each starting with the program's name; the texts
    // read, and the causes, on one line each, as stdout shows texts.
    std::string Text() const;
    // The last line of --json: {"summary": {...}}.
    std::string JsonLine() const;

    // The most distinct values a field's list shows, and the most it counts
    // (beyond that, "more than"): a soak of any length keeps its memory.
    static constexpr size_t kShownValues = 20;
    static constexpr size_t kCountedValues = 1000;

private:
    nlohmann::ordered_json Body() const;

    uint64_t runs_ = 0;
    uint64_t passed_ = 0;
    uint64_t failedRuns_ = 0;
    uint64_t exceptions_ = 0;
    uint64_t timeouts_ = 0;
    uint64_t interrupted_ = 0;
    uint64_t betweenRuns_ = 0;
    // The runs that did not end by themselves, and the ends between runs,
    // in their order: the first kShownValues, then a count.
    struct Ending {
        uint64_t run;
        const char* end;  // "exception", "timeout", "interrupted", "between_runs"
        std::string cause;
    };
    std::vector<Ending> endings_;
    uint64_t moreEndings_ = 0;
    void AddEnding(uint64_t run, const char* end, const std::string& cause);
    // Runs of one kind: how many, and the first kShownValues of their numbers.
    struct RunNumbers {
        uint64_t count = 0;
        std::vector<uint64_t> first;
        void Add(uint64_t run);
        // " (3, 6, 9)", " (1, ..., 20 and 5 more)"
        std::string Text() const;
    };
    // Failed runs by operation, request ("" for none), request status and code.
    std::map<std::tuple<std::string, std::string, bool, uint32_t>, RunNumbers> failures_;
    RunNumbers doneNonzero_;
    // Each operation's call times, in the order first called: their range,
    // mean and a histogram of fixed size for the 99th percentile.
    struct CallTimes {
        std::string operation;
        uint64_t count = 0;
        double min = 0, max = 0, mean = 0;
        std::vector<uint32_t> buckets;
        double Percentile(double fraction) const;
    };
    std::vector<CallTimes> callTimes_;
    void AddCallTime(const char* operation, double microseconds);
    uint64_t ain0Count_ = 0;
    double ain0Min_ = 0, ain0Max_ = 0;
    // AIN0's sum, compensated (Neumaier): the rounding error it lost is in
    // ain0Lost_.
    double ain0Sum_ = 0, ain0Lost_ = 0;
    // The mean of the runs that read AIN0, never outside [min, max].
    double Ain0Mean() const;
    // By field (in field order): the distinct texts, in the order first read.
    struct Distinct {
        std::set<std::string> seen;      // at most kCountedValues
        bool more = false;               // others were read besides
        std::vector<std::string> first;  // the first kShownValues
    };
    std::map<int, Distinct> distinct_;
};

}  // namespace cli
