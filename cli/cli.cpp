#include "cli/cli.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>

#include <nlohmann/json.hpp>

#include "check/check_report.h"
#include "check/library_check.h"
#include "cli/utf8_text.h"
#include "cli/watchdog.h"
#include "probe/probe.h"
#include "probe/fields.h"
#include "probe/library_call_error.h"
#include "qprobe_version.h"

namespace cli {

namespace {

const char* const kProgram = kProgramName;

const char kHelp[] =
    "Usage: Quilm6283ProbeCli [--json] [--decimal-separator C] [--timeout SECONDS]\n"
    "       Quilm6283ProbeCli --check-library [PATH] [--json]\n"
    "       Quilm6283ProbeCli --help | --version\n"
    "\n"
    "Runs the module probe once through Quilm6283.dll and prints the six values\n"
    "with their captions, then the status line, one line each.\n"
    "\n"
    "  --json                 print one JSON object instead: the seven texts, the\n"
    "                         raw values (null where the probe did not get them)\n"
    "                         and, after a failure, the failed step with its code\n"
    "                         and the library's text\n"
    "  --decimal-separator C  use C as the decimal separator instead of the\n"
    "                         locale's: one printable ASCII character, not a digit,\n"
    "                         '+', '-', 'E' or 'e'\n"
    "  --timeout SECONDS      end the run when one library call has not returned\n"
    "                         within SECONDS (5, 0.5; at most three decimals);\n"
    "                         without it there is no limit\n"
    "  --check-library [PATH] call nothing; report on the DLL at PATH, by default\n"
    "                         the Quilm6283.dll the probe would load: its machine,\n"
    "                         how it exports the eight operations, the DLLs it\n"
    "                         imports and whether it loads\n"
    "  --help                 print this help and exit\n"
    "  --version              print the version and exit\n"
    "\n"
    "Each option is given at most once; a value may also follow the option's name\n"
    "after '=' (--timeout=5, --check-library=PATH). What the library writes to\n"
    "stdout itself goes to stderr.\n"
    "\n"
    "Exit codes:\n"
    "  0  the probe ran through every step\n"
    "  1  the library reported a failure (a call's code or a request's status)\n"
    "  2  usage error\n"
    "  3  an exception inside a library call (a fault, a raised code, a missing\n"
    "     operation, arguments of another size, a write outside its records or\n"
    "     above its arguments), or the library ended the run otherwise (a fault\n"
    "     in a thread of its own, ending the process or the probe's thread): the\n"
    "     operation and the message go to stderr, the texts written until then\n"
    "     to stdout\n"
    "  4  the library cannot be used (not found, not a 32-bit x86 DLL, a DLL it\n"
    "     needs is missing, its initialisation failed, or it lacks operations):\n"
    "     nothing was called, the reason goes to stderr; for --check-library,\n"
    "     the window program would not run with it\n"
    "  5  a library call did not return within --timeout: the call goes to\n"
    "     stderr, the texts written until then to stdout\n";

// An exception that ended the run, its message in UTF-8.
struct RunException {
    std::optional<std::string> operation;  // the library call it ended, if any
    std::string message;
    std::optional<uint32_t> code;  // the structured exception's code
};

// Everything the probe reported, as it reported it.
class Report : public probe::ProbeView {
public:
    struct Failure {
        std::string operation;
        std::optional<std::string> request;
        bool requestStatus;
        uint32_t code;
        std::optional<std::string> text;  // none while, or when, it could not be read
    };

    // From now on each library call is watched by `watchdog`, if not null.
    void WatchCalls(Watchdog* watchdog) { watchdog_ = watchdog; }
    // Called as each library call starts, before the watchdog hears of it.
    void BeforeEachCall(std::function<void(const probe::ProbeCall&)> beforeCall) {
        beforeCall_ = std::move(beforeCall);
    }

    void SetText(probe::ProbeField field, const std::string& text) override {
        texts_[static_cast<int>(field)] = text;
    }
    void LibraryVersionRead(uint32_t version) override { version_ = version; }
    void IdentityRead(const Reply& part0, const Reply& part1, const Reply& part2) override {
        identity_ = nlohmann::ordered_json::array();
        for (const Reply* part : {&part0, &part1, &part2})
            identity_->push_back({part->Byte0, part->Byte1, part->Byte2, part->Byte3});
    }
    void Ain0Read(double value) override { ain0_ = value; }
    void WordRead(probe::ProbeField field, uint32_t value) override {
        words_[static_cast<int>(field)] = value;
    }
    void StepFailed(const probe::ProbeFailure& failure) override {
        failure_ = Failure{failure.operation,
                           failure.request ? std::optional<std::string>(failure.request)
                                           : std::nullopt,
                           failure.requestStatus, failure.code, std::nullopt};
    }
    void FailureTextRead(const std::string& text) override {
        if (failure_) failure_->text = text;
    }
    void CallStarted(const probe::ProbeCall& call) override {
        if (beforeCall_) beforeCall_(call);
        if (watchdog_) watchdog_->CallStarted(call);
    }
    void CallEnded() override {
        if (watchdog_) watchdog_->CallEnded();
    }

    const std::optional<std::string>& Text(int field) const { return texts_[field]; }
    const std::optional<Failure>& FailureSeen() const { return failure_; }

    // Every value, null when the probe did not reach it.
    nlohmann::ordered_json Values() const {
        nlohmann::ordered_json values = nlohmann::ordered_json::object();
        values[probe::FieldJsonName(probe::ProbeField::LibraryVersion)] = OrNull(version_);
        values["identity"] = OrNull(identity_);
        values[probe::FieldJsonName(probe::ProbeField::Ain0)] = OrNull(ain0_);
        for (probe::ProbeField field : {probe::ProbeField::Cnt0, probe::ProbeField::Din, probe::ProbeField::Dout})
            values[probe::FieldJsonName(field)] = OrNull(words_[static_cast<int>(field)]);
        return values;
    }

private:
    template <typename Value>
    static nlohmann::ordered_json OrNull(const std::optional<Value>& value) {
        return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json();
    }

    Watchdog* watchdog_ = nullptr;
    std::function<void(const probe::ProbeCall&)> beforeCall_;
    std::optional<std::string> texts_[probe::kProbeTextCount];
    std::optional<uint32_t> version_;
    std::optional<nlohmann::ordered_json> identity_;
    std::optional<double> ain0_;
    std::optional<uint32_t> words_[probe::kProbeTextCount];
    std::optional<Failure> failure_;
};

// A text as the window shows it (up to its first NUL character), in UTF-8.
std::string Shown(const std::string& ansi, const Platform& platform) {
    return platform.ansiToUtf8(ansi.substr(0, ansi.find('\0')));
}

// The call that did not return within --timeout.
struct TimedOut {
    probe::ProbeCall call;
    const CallTimeout& timeout;
};

nlohmann::ordered_json TextOrNull(const char* text) {
    return text ? nlohmann::ordered_json(text) : nlohmann::ordered_json();
}

std::string RenderText(const Report& report, const Platform& platform) {
    std::string out;
    for (int field = 0; field < probe::kProbeTextCount; ++field) {
        const std::optional<std::string>& text = report.Text(field);
        if (!text) continue;
        if (const char* caption = probe::FieldCaption(probe::FieldAt(field))) out += std::string(caption) + ": ";
        out += OnOneLine(Shown(*text, platform)) + "\n";
    }
    return out;
}

// The JSON's shape does not depend on how the run ended: `texts` and
// `values` always hold every key (a value's text "-" and the status line ""
// until written); `failure`, `exception`, `timeout` and `library_error` are
// there exactly when they apply.
std::string RenderJson(const Report& report, const Platform& platform,
                       const std::optional<RunException>& exception,
                       const std::optional<TimedOut>& timedOut = std::nullopt,
                       const std::optional<check::LibraryError>& libraryError = std::nullopt) {
    nlohmann::ordered_json texts = nlohmann::ordered_json::object();
    for (int field = 0; field < probe::kProbeTextCount; ++field) {
        const std::optional<std::string>& text = report.Text(field);
        const char* unwritten = probe::FieldAt(field) == probe::ProbeField::StatusLine ? "" : "-";
        texts[probe::FieldJsonName(probe::FieldAt(field))] = text ? Shown(*text, platform) : std::string(unwritten);
    }
    nlohmann::ordered_json document = {{"texts", texts}, {"values", report.Values()}};
    if (const auto& failure = report.FailureSeen()) {
        document["failure"] = {
            {"operation", failure->operation},
            {"request", failure->request ? nlohmann::ordered_json(*failure->request) : nlohmann::ordered_json()},
            {"request_status", failure->requestStatus},
            {"code", failure->code},
            {"text", failure->text ? nlohmann::ordered_json(Shown(*failure->text, platform))
                                   : nlohmann::ordered_json()},
        };
    }
    if (exception) {
        const auto orNull = [](const auto& value) {
            return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json();
        };
        // A call's exception comes out on the probe's thread; what ends
        // the process from another thread is written by FatalOutTail.
        document["exception"] = {{"operation", orNull(exception->operation)},
                                 {"message", exception->message},
                                 {"code", orNull(exception->code)},
                                 {"thread", "probe"}};
    }
    if (timedOut) {
        const uint32_t milliseconds = timedOut->timeout.milliseconds;
        document["timeout"] = {
            {"operation", timedOut->call.operation},
            {"request", TextOrNull(timedOut->call.request)},
            {"seconds", milliseconds % 1000 == 0 ? nlohmann::ordered_json(milliseconds / 1000)
                                                 : nlohmann::ordered_json(milliseconds / 1000.0)},
        };
    }
    if (libraryError) document["library_error"] = check::LibraryErrorJson(*libraryError);
    // Bytes that are not UTF-8 become U+FFFD instead of an exception.
    return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// What a run whose call did not return within --timeout prints: the texts
// written until then, and the call.
Output TimedOutOutput(const Report& report, const Platform& platform, const Options& options,
                      const TimedOut& timedOut) {
    Output output;
    output.out = options.json ? RenderJson(report, platform, std::nullopt, timedOut)
                              : RenderText(report, platform);
    const probe::ProbeCall& call = timedOut.call;
    output.err = std::string(kProgram) + ": " + call.operation +
                 (call.request ? std::string(" (") + call.request + ")" : std::string()) +
                 " did not return within " + timedOut.timeout.seconds + " s\n";
    output.exitCode = kExitTimeout;
    return output;
}

// Everything but the document's last line, "}": FatalOutTail's start.
std::string JsonBeforeEnd(const std::string& document) {
    const size_t end = document.rfind("\n}");
    return end == std::string::npos ? document : document.substr(0, end);
}

// What may end the process next, the texts as the report holds them now;
// `call` is the call about to start, none before the first.
ReadyOutput Ready(const Report& report, const Platform& platform, const Options& options,
                  const std::optional<probe::ProbeCall>& call) {
    ReadyOutput ready;
    ready.json = options.json;
    ready.outSoFar = options.json ? JsonBeforeEnd(RenderJson(report, platform, std::nullopt))
                                  : RenderText(report, platform);
    if (call && options.timeout) ready.timedOut = TimedOutOutput(report, platform, options, {*call, *options.timeout});
    return ready;
}

// The whole --check-library run: exit 0 when usable, 4 when not.
Output CheckLibrary(const Options& options, const Platform& platform) {
    Output output;
    if (!platform.inspectLibrary) {
        output.err = std::string(kProgram) + ": --check-library: this build has no library file to check\n";
        output.exitCode = kExitUsage;
        return output;
    }
    const check::CheckResult result =
        check::CheckReport(platform.inspectLibrary(options.libraryPath),
                           options.json ? check::ReportFormat::Json : check::ReportFormat::Text);
    output.out = result.report;
    output.exitCode = result.usable ? kExitSuccess : kExitLibraryUnusable;
    return output;
}

}  // namespace

Output Run(const std::vector<std::string>& arguments, const Platform& platform,
           const EndAfterTimeout& endAfterTimeout) {
    Output output;
    const Options options = ParseArguments(arguments);
    switch (options.action) {
    case Options::Action::Help:
        output.out = kHelp;
        return output;
    case Options::Action::Version:
        output.out = std::string(kProgram) + " " + QPROBE_VERSION_TEXT "\n";
        return output;
    case Options::Action::UsageError:
        output.err = std::string(kProgram) + ": " + options.error + "\nTry '" + kProgram +
                     " --help' for more information.\n";
        output.exitCode = kExitUsage;
        return output;
    case Options::Action::CheckLibrary:
        return CheckLibrary(options, platform);
    case Options::Action::Probe:
        break;
    }

    const char separator =
        options.separatorGiven ? options.decimalSeparator : platform.localeDecimalSeparator();
    Report report;
    // Made ready before each call; the watchdog reads it while the call
    // runs, under the lock that CallStarted and CallEnded take.
    ReadyOutput ready;
    // Set on the watchdog's thread: from then on `ready` is the run's output.
    std::atomic<bool> timedOut{false};
    const auto makeReady = [&](const std::optional<probe::ProbeCall>& call) {
        if (timedOut) return;
        ready = Ready(report, platform, options, call);
        if (platform.outputReady) platform.outputReady(ready);
    };
    makeReady(std::nullopt);

    if (platform.inspectLibrary) {
        if (const std::optional<check::LibraryError> unusable =
                check::JudgeLibrary(platform.inspectLibrary(std::nullopt))) {
            if (options.json) output.out = RenderJson(Report(), platform, std::nullopt, std::nullopt, unusable);
            output.err = std::string(kProgram) + ": " + unusable->message + "\n";
            output.exitCode = kExitLibraryUnusable;
            return output;
        }
    }

    report.BeforeEachCall([&](const probe::ProbeCall& call) { makeReady(call); });
    std::optional<Watchdog> watchdog;
    if (options.timeout) {
        watchdog.emplace(std::chrono::milliseconds(options.timeout->milliseconds),
                         [&](const probe::ProbeCall&) {
                             timedOut = true;
                             if (endAfterTimeout) endAfterTimeout(ready.timedOut);
                         });
        report.WatchCalls(&*watchdog);
    }
    std::optional<RunException> exception;
    try {
        probe::ProbeSequence(report, separator);
    } catch (const probe::LibraryCallError& error) {
        exception = RunException{error.Operation(), platform.ansiToUtf8(error.what()), error.Code()};
    } catch (const std::exception& error) {
        exception = RunException{std::nullopt, platform.ansiToUtf8(error.what()), std::nullopt};
    }
    // Stopped before the report is read here (after an exception its call
    // has not ended for the watchdog). Had it ended the run first, that is
    // the run's output.
    report.WatchCalls(nullptr);
    watchdog.reset();
    report.BeforeEachCall(nullptr);
    if (timedOut) return ready.timedOut;

    output.out = options.json ? RenderJson(report, platform, exception) : RenderText(report, platform);
    if (exception) {
        const std::string where = exception->operation ? *exception->operation + ": " : "";
        output.err = std::string(kProgram) + ": " + where + exception->message + "\n";
        output.exitCode = kExitException;
    } else if (report.FailureSeen()) {
        output.exitCode = kExitFailure;
    }
    return output;
}

}  // namespace cli
