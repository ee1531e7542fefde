// What one probe run reported, as it reported it, and its output as text or
// JSON.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "check/library_check.h"
#include "probe/fields.h"
#include "probe/probe.h"

namespace cli {

class Watchdog;

// An exception that ended the run, its message in UTF-8.
struct RunException {
    std::optional<std::string> operation;  // the library call it ended, if any
    std::optional<std::string> request;    // the request that call carried ("cnt0"), if any
    std::string message;
    std::optional<uint32_t> code;  // the structured exception's code
    bool libraryThread = false;    // seen on a thread of the library's own
};

// The call that did not return within --timeout.
struct TimedOut {
    probe::ProbeCall call;
    const CallTimeout& timeout;
};

// With --repeat: which run, and when it started (ISO 8601, UTC, milliseconds).
struct RunStamp {
    uint64_t run;
    std::string started;
};

class Report : public probe::ProbeView {
public:
    struct Failure {
        std::string operation;
        std::optional<std::string> request;
        bool requestStatus;
        uint32_t code;
        std::optional<std::string> text;  // none while, or when, it could not be read
        std::optional<std::string> wholeText;  // the text whole, up to 1024 characters
    };

    // From now on each library call is watched by `watchdog`, if not null.
    void WatchCalls(Watchdog* watchdog) { watchdog_ = watchdog; }
    // Called as each library call starts, before the watchdog hears of it.
    void BeforeEachCall(std::function<void(const probe::ProbeCall&)> beforeCall) {
        beforeCall_ = std::move(beforeCall);
    }

    // The clock each call is timed with (steady_clock while empty).
    void TimeCallsWith(std::function<std::chrono::steady_clock::time_point()> clock) { clock_ = std::move(clock); }

    // Called as each library call has returned, after the watchdog heard
    // of it; what it throws ends the run there, before the call's texts.
    void AfterEachCall(std::function<void()> afterCall) { afterCall_ = std::move(afterCall); }

    void SetText(probe::ProbeField field, const std::string& text) override {
        texts_[static_cast<int>(field)] = text;
    }
    void ValueRead(probe::ProbeField field, const probe::ProbeValue& value) override;
    void StepFailed(const probe::ProbeFailure& failure) override;
    void FailureTextRead(const std::string& text) override {
        if (failure_) failure_->text = text;
    }
    void FailureTextWhole(const std::string& text) override {
        if (failure_) failure_->wholeText = text;
    }
    void SettingsReadBack(const int32_t (&settings)[3]) override {
        readBack_.emplace();
        std::copy(std::begin(settings), std::end(settings), readBack_->begin());
    }
    void DoneReturned(uint32_t result) override { doneResult_ = result; }
    void ReplyRead(const char* request, const Reply& reply) override;
    void CallStarted(const probe::ProbeCall& call) override;
    void CallEnded() override;

    const std::optional<std::string>& Text(int field) const { return texts_[field]; }
    const std::optional<Failure>& FailureSeen() const { return failure_; }
    // AIN0 as JSON and the summary hold it: the reply's digits rounded once.
    const std::optional<double>& Ain0() const { return ain0_; }
    // What QUILM6283_GetConfig read back; what QUILM6283_Done returned.
    const std::optional<std::array<int32_t, 3>>& ReadBack() const { return readBack_; }
    const std::optional<uint32_t>& DoneResult() const { return doneResult_; }
    // What the replies held that the binding does not expect, one line each:
    // "QUILM6283_Send (din): Byte1 is 256, not a byte".
    const std::vector<std::string>& Warnings() const { return warnings_; }
    // Each call that returned, with its microseconds, in the run's order.
    struct CallTime {
        const char* operation;
        double microseconds;
    };
    const std::vector<CallTime>& CallTimes() const { return callTimes_; }

    // Every value, null when the probe did not reach it.
    nlohmann::ordered_json Values() const;

private:
    Watchdog* watchdog_ = nullptr;
    std::function<void(const probe::ProbeCall&)> beforeCall_;
    std::function<void()> afterCall_;
    std::optional<std::string> texts_[probe::kProbeTextCount];
    nlohmann::ordered_json values_[probe::kProbeValueCount];  // null until read
    std::optional<double> ain0_;
    std::optional<Reply> ain0Reply_;
    std::optional<Failure> failure_;
    std::optional<std::array<int32_t, 3>> readBack_;
    std::optional<uint32_t> doneResult_;
    std::vector<std::string> warnings_;
    std::vector<CallTime> callTimes_;
    std::function<std::chrono::steady_clock::time_point()> clock_;
    const char* callRunning_ = nullptr;
    std::chrono::steady_clock::time_point callStart_;
};

// A text as the window shows it (up to its first NUL character), in UTF-8.
std::string Shown(const std::string& ansi, const Platform& platform);

// How a run ended, beyond its texts.
struct RunEnding {
    std::optional<RunException> exception;
    std::optional<TimedOut> timedOut;
    std::optional<check::LibraryError> libraryError;
};

// --settings, --init-params: what the link was set up with, for JSON's
// `link` member (none when neither was given).
struct LinkSent {
    int32_t settings[3];
    int32_t initParams[16];
};

// The captioned lines and the status line, each prefixed with `prefix`.
std::string RenderText(const Report& report, const Platform& platform, const std::string& prefix = "");

// The JSON document. Its shape does not depend on how the run ended: `texts`
// and `values` always hold every key (a value's text "-" and the status line
// "" until written); `failure`, `exception`, `timeout` and `library_error`
// are there exactly when they apply; `library`, which library answered, when
// it is not null. With a stamp (--repeat) the document is one line, with `run`
// and `started` first; otherwise indented.
std::string RenderJson(const Report& report, const Platform& platform, const RunEnding& ending,
                       const std::optional<RunStamp>& stamp = std::nullopt,
                       const std::optional<LinkSent>& link = std::nullopt,
                       const nlohmann::ordered_json& library = nullptr);

// The stderr lines of the run's warnings: a nonzero result of
// QUILM6283_Done, reply words out of a byte's range; "" for none.
std::string WarningLines(const Report& report, const std::string& prefix = "");

}  // namespace cli
