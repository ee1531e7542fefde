/*
 * Folds finished runs into counters, capped lists and histograms, then renders the totals as lines
 * of text or as one line of JSON. Add takes what it needs from a run's report at once and keeps no
 * reference to it, so the report may go away afterwards. Ends between runs come in through
 * AddEndBetweenRuns and share the list of endings, but do not count as runs. Text and JsonLine
 * only read this state, so they can be called at any point, even before the first run.
 */
#include "cli/summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cli/utf8_text.h"

namespace cli {

namespace {

using Json = nlohmann::ordered_json;

// The fields whose distinct values the summary names: every value field but
// the library version (its own) and AIN0 (a measurement, with a range).
bool CountsDistinct(probe::ProbeField field) {
    return field != probe::ProbeField::LibraryVersion && field != probe::ProbeField::Ain0 &&
           field != probe::ProbeField::StatusLine;
}

// Six decimals for the text form only; the JSON form holds the double itself.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

// Microseconds to a tenth, in JSON and text alike.
double Tenths(double microseconds) { return std::round(microseconds * 10) / 10; }

std::string Microseconds(double microseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f us", Tenths(microseconds));
    return text;
}

// "1 run", "3 runs"; "1 call", "12 calls".
std::string Counted(uint64_t count, const std::string& noun) {
    // Zero takes the plural as well: "0 runs".
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// Passed over runs in percent, two decimals, rounded down: 100.00 % only
// when every run passed.
std::string PassRate(uint64_t passed, uint64_t runs) {
    // Needs runs above zero; Text checks that before it calls. With 2999 of 3000 passed, 9996.67
    // is cut to 9996 and shown as 99.96 %. Plain rounding would turn 99999 of 100000 into 100.00
    // %.
    char text[32];
    std::snprintf(text, sizeof text, "%.2f %%",
                  std::floor(static_cast<double>(passed) * 10000.0 / static_cast<double>(runs)) / 100.0);
    return text;
}

}  // namespace

// The count goes on after the list is full; the difference between the two is the "more" of both
// output forms.
void Summary::RunNumbers::Add(uint64_t run) {
    ++count;
    if (first.size() < kShownValues) first.push_back(run);
}

// Meant for at least one run, as an empty list would give " ()". An entry of failures_ is made
// only by adding a run, and Text checks doneNonzero_ first.
std::string Summary::RunNumbers::Text() const {
    std::string list;
    for (uint64_t run : first) list += (list.empty() ? "" : ", ") + std::to_string(run);
    if (count > first.size()) list += " and " + std::to_string(count - first.size()) + " more";
    return " (" + list + ")";
}

// Keeps the pointer `end` without copying its characters, so it must outlive the summary; the
// callers here pass string literals. The cause is copied.
void Summary::AddEnding(uint64_t run, const char* end, const std::string& cause) {
    if (endings_.size() < kShownValues)
        endings_.push_back({run, end, cause});
    else
        ++moreEndings_;
}

// Leaves runs_ alone, so the pass rate does not change. Run 0 stands for an end before the first
// run.
void Summary::AddEndBetweenRuns(uint64_t run, const std::string& message) {
    ++betweenRuns_;
    AddEnding(run, "between_runs", message);
}

void Summary::Add(const Report& report, RunEnd end, const Platform& platform, uint64_t run,
                  const std::string& cause) {
    // Each run raises exactly one of the five counters below, so together they add up to runs_.
    ++runs_;
    switch (end) {
    case RunEnd::Passed: ++passed_; break;
    case RunEnd::Failed: ++failedRuns_; break;
    case RunEnd::Exception:
        ++exceptions_;
        AddEnding(run, "exception", cause);
        break;
    case RunEnd::TimedOut:
        ++timeouts_;
        AddEnding(run, "timeout", cause);
        break;
    case RunEnd::Interrupted:
        ++interrupted_;
        AddEnding(run, "interrupted", cause);
        break;
    }
    // A run that ended in another way may also have seen a failure; it is counted by its ending
    // alone. A failed run whose report holds no failure still counts in failedRuns_, but gets no
    // line of its own.
    if (end == RunEnd::Failed) {
        if (const auto& failure = report.FailureSeen())
            failures_[{failure->operation, failure->request.value_or(""), failure->requestStatus, failure->code}].Add(
                run);
    }
    // From here on the end of the run does not matter: calls that returned and values that were
    // read count even if the run was cut short later.
    if (const std::optional<uint32_t>& done = report.DoneResult(); done && *done != 0) doneNonzero_.Add(run);
    for (const Report::CallTime& call : report.CallTimes()) AddCallTime(call.operation, call.microseconds);
    if (const std::optional<double>& ain0 = report.Ain0()) {
        // The initial zeros are no readings: without the test for the first one, a lone reading of
        // 5 would give a minimum of 0.
        ain0Min_ = ain0Count_ == 0 ? *ain0 : std::min(ain0Min_, *ain0);
        ain0Max_ = ain0Count_ == 0 ? *ain0 : std::max(ain0Max_, *ain0);
        const double sum = ain0Sum_ + *ain0;
        // Recovers what rounding dropped from the sum, which works only if the larger operand
        // comes first. With 1e16 in the sum, adding 1 leaves 1e16, and (1e16 - 1e16) + 1 puts the
        // lost 1 into ain0Lost_. It needs the old ain0Sum_, so it comes before the assignment, and
        // it must not be simplified algebraically, as that gives zero.
        ain0Lost_ += std::fabs(ain0Sum_) >= std::fabs(*ain0) ? (ain0Sum_ - sum) + *ain0 : (*ain0 - sum) + ain0Sum_;
        ain0Sum_ = sum;
        ++ain0Count_;
    }
    for (int index = 0; index < probe::kProbeValueCount; ++index) {
        const probe::ProbeField field = probe::FieldAt(index);
        const std::optional<std::string>& text = report.Text(index);
        // "-" is the text of a value not yet written, so it is no distinct value. Leaving here
        // also keeps distinct_ free of fields that were not read.
        if (!CountsDistinct(field) || !text || *text == "-") continue;
        Distinct& distinct = distinct_[index];
        // Compared as shown, so texts that differ only after their first NUL character count as
        // one.
        const std::string shown = Shown(*text, platform);
        // Comes before the test for a full set: a text already known must not set `more`. With
        // 1000 texts held, a repeat of one changes nothing, while a new one does.
        if (distinct.seen.count(shown)) continue;
        if (distinct.seen.size() == kCountedValues) {
            distinct.more = true;
            continue;
        }
        // The set answers whether a text is known but sorts its texts; `first` keeps the order in
        // which they were read.
        distinct.seen.insert(shown);
        if (distinct.first.size() < kShownValues) distinct.first.push_back(shown);
    }
}

// Needs at least one reading, or it would divide by zero; Body and Text both test ain0Count_
// first.
double Summary::Ain0Mean() const {
    // The division rounds, and so may the sum: the range holds it.
    return std::clamp((ain0Sum_ + ain0Lost_) / static_cast<double>(ain0Count_), ain0Min_, ain0Max_);
}

// Call times in a histogram of geometric buckets, 2 % wide from 1 us: the
// 99th percentile to within 2 %, in fixed room however long the soak.
namespace {
// Bucket n above 0 holds times over 1.02^(n-1) and up to 1.02^n microseconds.
constexpr double kBucketGrowth = 1.02;
constexpr size_t kBuckets = 1200;  // 1 us to about 2 * 10^10 us

// For 10 us the quotient of the logarithms is about 116.3, so the time goes to bucket 117, which
// spans about 9.95 to 10.14 us.
size_t BucketOf(double microseconds) {
    // Below 1 the logarithm is negative, and for 0 it is infinite; neither could be cast to an
    // index.
    if (microseconds <= 1) return 0;
    const size_t bucket = static_cast<size_t>(std::ceil(std::log(microseconds) / std::log(kBucketGrowth)));
    // The last bucket also takes whatever is longer, so the index stays within the vector.
    return bucket < kBuckets ? bucket : kBuckets - 1;
}
}  // namespace

// The names are compared by their characters, not by pointer. A new operation goes to the end,
// which keeps the order of first calls, and gets its whole histogram at once.
void Summary::AddCallTime(const char* operation, double microseconds) {
    auto found = std::find_if(callTimes_.begin(), callTimes_.end(),
                              [operation](const CallTimes& times) { return times.operation == operation; });
    if (found == callTimes_.end()) {
        callTimes_.push_back(CallTimes{operation, 0, 0, 0, 0, std::vector<uint32_t>(kBuckets, 0)});
        found = callTimes_.end() - 1;
    }
    CallTimes& times = *found;
    times.min = times.count == 0 ? microseconds : std::min(times.min, microseconds);
    times.max = times.count == 0 ? microseconds : std::max(times.max, microseconds);
    // Raised before the mean is updated, which divides by the count including this call: after 10
    // and 20 us it is 10 + (20 - 10) / 2 = 15.
    ++times.count;
    // A running mean stays within [min, max].
    times.mean += (microseconds - times.mean) / static_cast<double>(times.count);
    times.mean = std::min(std::max(times.mean, times.min), times.max);
    ++times.buckets[BucketOf(microseconds)];
}

// Walks the buckets up to the one that holds the call of the wanted rank: for 0.99 of 150 calls,
// 148.5 rounds up to the 149th shortest.
double Summary::CallTimes::Percentile(double fraction) const {
    const uint64_t rank = static_cast<uint64_t>(std::ceil(fraction * static_cast<double>(count)));
    uint64_t seen = 0;
    for (size_t bucket = 0; bucket < buckets.size(); ++bucket) {
        seen += buckets[bucket];
        // Answers with the bucket's upper bound, held within the measured range: a single call of
        // 10 us gives 10, not 10.14. Testing `seen` passes over empty buckets when the rank is 0.
        if (seen >= rank && seen > 0) return std::min(std::max(std::pow(kBucketGrowth, static_cast<double>(bucket)), min), max);
    }
    return max;
}

// Both lists and objects start out as explicit empty ones, so that they appear as [] or {} when
// there is nothing to tell, not as null.
Json Summary::Body() const {
    Json failures = Json::array();
    for (const auto& [key, runs] : failures_) {
        const auto& [operation, request, requestStatus, code] = key;
        // The map's key has "" where a failure had no request; JSON says null.
        failures.push_back({{"operation", operation},
                            {"request", request.empty() ? Json() : Json(request)},
                            {"request_status", requestStatus},
                            {"code", code},
                            {"runs", runs.count},
                            {"run_numbers", runs.first},
                            {"run_numbers_more", runs.count - runs.first.size()}});
    }
    Json calls = Json::object();
    for (const CallTimes& times : callTimes_)
        calls[times.operation] = {{"count", times.count},
                                  {"min_us", Tenths(times.min)},
                                  {"mean_us", Tenths(times.mean)},
                                  {"max_us", Tenths(times.max)},
                                  {"p99_us", Tenths(times.Percentile(0.99))}};
    // Stays null when no run read the value, so that the zeros of the fields do not pass for
    // readings.
    Json ain0;
    if (ain0Count_)
        ain0 = {{"min", ain0Min_}, {"max", ain0Max_}, {"mean", Ain0Mean()}};
    Json distinct = Json::object();
    for (int index = 0; index < probe::kProbeValueCount; ++index) {
        // Fields that were not read are listed too, with a count of 0, whereas Text leaves them
        // out.
        if (!CountsDistinct(probe::FieldAt(index))) continue;
        const auto found = distinct_.find(index);
        distinct[probe::FieldJsonName(probe::FieldAt(index))] =
            found == distinct_.end()
                ? Json({{"count", 0}, {"more", false}, {"values", Json::array()}})
                : Json({{"count", found->second.seen.size()},
                        {"more", found->second.more},
                        {"values", found->second.first}});
    }
    Json ended = Json::array();
    for (const Ending& ending : endings_)
        ended.push_back({{"run", ending.run}, {"end", ending.end}, {"cause", ending.cause}});
    // Here pass_rate is an unrounded fraction from 0 to 1, null without runs; Text gives it in
    // percent.
    return {{"runs", runs_},
            {"passed", passed_},
            {"pass_rate", runs_ ? Json(static_cast<double>(passed_) / static_cast<double>(runs_)) : Json()},
            {"failed", failedRuns_},
            {"failures", failures},
            {"done_nonzero",
             {{"runs", doneNonzero_.count},
              {"run_numbers", doneNonzero_.first},
              {"run_numbers_more", doneNonzero_.count - doneNonzero_.first.size()}}},
            {"exceptions", exceptions_},
            {"timeouts", timeouts_},
            {"interrupted", interrupted_},
            {"ended_between_runs", betweenRuns_},
            {"ended", ended},
            {"ended_more", moreEndings_},
            {"ain0", ain0},
            {"distinct", distinct},
            {"calls", calls}};
}

std::string Summary::JsonLine() const {
    // Bytes that are not valid UTF-8 are replaced, as dump would otherwise throw. Line breaks
    // inside texts are escaped, so the result is one line.
    return Json({{"summary", Body()}}).dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string Summary::Text() const {
    const std::string program = std::string(kProgramName) + ": ";
    std::string text = program + Counted(runs_, "run") + ": " +
                       std::to_string(passed_) + " passed, " + std::to_string(failedRuns_) + " failed, " +
                       std::to_string(exceptions_) + " ended by an exception, " + std::to_string(timeouts_) +
                       " timed out" + (interrupted_ ? ", " + std::to_string(interrupted_) + " interrupted" : "") +
                       "\n";
    // Without runs there is no rate, and PassRate would divide by zero.
    if (runs_) text += program + "  pass rate: " + PassRate(passed_, runs_) + "\n";
    for (const auto& [key, failed] : failures_) {
        const auto& [operation, request, requestStatus, code] = key;
        text += program + "  failed: " + operation + (request.empty() ? "" : " (" + request + ")") +
                (requestStatus ? " status " : " code ") + std::to_string(code) + ": " + Counted(failed.count, "run") +
                failed.Text() + "\n";
    }
    if (doneNonzero_.count)
        text += program + "  QUILM6283_Done returned nonzero: " + Counted(doneNonzero_.count, "run") + doneNonzero_.Text() +
                "\n";
    for (const Ending& ending : endings_) {
        // Made a string so that the comparisons below look at characters, not at pointers.
        const std::string end = ending.end;
        const std::string run = std::to_string(ending.run);
        // An end after run 3 reads "between runs 3 and 4: ", one after run 0 "before the first
        // run: ".
        text += program + "  " +
                (end == "between_runs"  ? (ending.run == 0 ? std::string("before the first run: ")
                                                             : "between runs " + run + " and " +
                                                                   std::to_string(ending.run + 1) + ": ")
                 : end == "timeout"     ? "run " + run + " timed out: "
                 : end == "interrupted" ? "run " + run + " interrupted: "
                                        : "run " + run + " ended: ") +
                OnOneLine(ending.cause) + "\n";
    }
    if (moreEndings_) text += program + "  and " + std::to_string(moreEndings_) + " more\n";
    if (ain0Count_)
        text += program + "  " + probe::FieldJsonName(probe::ProbeField::Ain0) + ": min " + Number(ain0Min_) +
                ", max " + Number(ain0Max_) + ", mean " + Number(Ain0Mean()) +
                "\n";
    for (const auto& [index, values] : distinct_) {
        std::string list;
        for (const std::string& value : values.first) list += (list.empty() ? "" : ", ") + OnOneLine(value);
        // Marks texts that were counted but not listed, from the 21st on.
        if (values.seen.size() > values.first.size()) list += ", ...";
        text += program + "  " + probe::FieldJsonName(probe::FieldAt(index)) + ": " +
                (values.more ? "more than " : "") + std::to_string(values.seen.size()) + " distinct (" + list +
                ")\n";
    }
    for (const CallTimes& times : callTimes_)
        text += program + "  " + times.operation + ": " + Counted(times.count, "call") + ", min " + Microseconds(times.min) + ", mean " +
                Microseconds(times.mean) + ", max " + Microseconds(times.max) + ", p99 " +
                Microseconds(times.Percentile(0.99)) + "\n";
    return text;
}

}  // namespace cli
