#include "cli/cli.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdint>
#include <exception>
#include <optional>

#include <nlohmann/json.hpp>

#include "check/check_report.h"
#include "check/library_check.h"
#include "cli/report.h"
#include "cli/summary.h"
#include "cli/trace.h"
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
    "                         [--trace FILE] [--trace-format text|jsonl]\n"
    "                         [--repeat N] [--interval SECONDS]\n"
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
    "                         within SECONDS (5, 0.5, .5; at most three decimals,\n"
    "                         at most 86400); without it there is no limit\n"
    "  --trace FILE           write every library call to FILE as it starts and\n"
    "                         ends: its arguments, the records' words in and out,\n"
    "                         the result and what the gate saw; '-' for stderr\n"
    "  --trace-format F       'text' (the default, aligned) or 'jsonl' (JSON Lines)\n"
    "  --repeat N             run the probe N times (0: until Ctrl+C), closing a\n"
    "                         link a failed run left open; each run's lines\n"
    "                         prefixed with its number and start, or with --json\n"
    "                         one document a line; a summary at the end on\n"
    "                         stderr (and with --json as a last line)\n"
    "  --interval SECONDS     wait between runs (0 to 86400, at most three\n"
    "                         decimals; default 0)\n"
    "  --check-library [PATH] call nothing; report on the DLL at PATH, by default\n"
    "                         the Quilm6283.dll the probe would load: its machine,\n"
    "                         how it exports the eight operations, the DLLs it\n"
    "                         imports and whether it loads\n"
    "  --help, -h, /?         print this help and exit\n"
    "  --version              print the version and exit\n"
    "\n"
    "Each option is given at most once; a value may also follow the option's name\n"
    "after '=' (--timeout=5, --check-library=PATH); --help and --version end the\n"
    "reading. --check-library goes with --json alone. A path may not be empty.\n"
    "What the library writes to stdout itself goes to stderr.\n"
    "\n"
    "Exit codes:\n";

// The exit codes, one row each, as --help lists them.
struct ExitCodeText {
    ExitCode code;
    const char* text;  // lines after the first indented by five
};

const ExitCodeText kExitCodeTexts[] = {
    {kExitSuccess, "the probe ran through every step (with --repeat: every run did, also\n"
                   "     when Ctrl+C ended --repeat 0)"},
    {kExitFailure, "the library reported a failure (a call's code or a request's status;\n"
                   "     with --repeat: in any run)"},
    {kExitUsage, "usage error, or a --trace file that cannot be written"},
    {kExitException, "an exception inside a library call (a fault, a raised code, a missing\n"
                     "     operation, arguments of another size, a write outside its records or\n"
                     "     above its arguments), or the library ended the run otherwise (a fault\n"
                     "     in a thread of its own, ending the process or the probe's thread): the\n"
                     "     operation and the message go to stderr, the texts written until then\n"
                     "     to stdout"},
    {kExitLibraryUnusable, "the library cannot be used (not found, not a 32-bit x86 DLL, a DLL it\n"
                           "     needs is missing, its initialisation failed, or it lacks operations):\n"
                           "     nothing was called, the reason goes to stderr; for --check-library,\n"
                           "     the window program would not run with it"},
    {kExitTimeout, "a library call did not return within --timeout (or, with --repeat, a\n"
                   "     second Ctrl+C ended it): the call goes to stderr, the texts written\n"
                   "     until then to stdout"},
};

std::string HelpText() {
    std::string text = kHelp;
    for (const ExitCodeText& row : kExitCodeTexts)
        text += "  " + std::to_string(static_cast<int>(row.code)) + "  " + row.text + "\n";
    return text;
}


// Everything but the document's last "}": FatalOutTail's start.
std::string JsonBeforeEnd(const std::string& document) {
    const size_t end = document.rfind('}');
    return end == std::string::npos ? document : document.substr(0, end > 0 && document[end - 1] == '\n' ? end - 1 : end);
}

std::string DefaultUtcNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc = {};
#if defined(_WIN32)
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(milliseconds));
    return text;
}

// The probe, once or --repeat times, with what goes with it: the watchdog,
// the output made ready before each call, the trace, the summary.
class ProbeSession {
public:
    ProbeSession(const Options& options, const Platform& platform, const EndAfterTimeout& endAfterTimeout)
        : options_(options), platform_(platform), endAfterTimeout_(endAfterTimeout),
          separator_(options.separatorGiven ? options.decimalSeparator : platform.localeDecimalSeparator()) {}

    Output Run() {
        MakeReady(std::nullopt);
        if (std::optional<Output> refused = OpenTrace()) return *refused;
        if (std::optional<Output> unusable = CheckLibrary()) return *unusable;
        StartWatchdog();
        return options_.repeat ? RunRepeatedly() : RunOnce();
    }

private:
    // --trace: the file opens before anything touches the library.
    std::optional<Output> OpenTrace() {
        if (!options_.tracePath) return std::nullopt;
        std::string error = "cannot write the trace";
        std::function<void(const std::string&)> sink =
            platform_.openTrace ? platform_.openTrace(*options_.tracePath, error) : nullptr;
        if (!sink) {
            Output output;
            output.err = std::string(kProgram) + ": --trace " + OnOneLine(*options_.tracePath) + ": " + error +
                         "\nTry '" + kProgram + " --help' for more information.\n";
            output.exitCode = kExitUsage;
            return output;
        }
        trace_.emplace(options_.traceFormat, std::move(sink), platform_.ansiToUtf8, options_.repeat.has_value());
        return std::nullopt;
    }

    std::optional<Output> CheckLibrary() {
        if (!platform_.inspectLibrary) return std::nullopt;
        const std::optional<check::LibraryError> unusable = check::JudgeLibrary(platform_.inspectLibrary(std::nullopt));
        if (!unusable) return std::nullopt;
        Output output;
        if (options_.json) output.out = RenderJson(Report(), platform_, {std::nullopt, std::nullopt, unusable});
        output.err = std::string(kProgram) + ": " + unusable->message + "\n";
        output.exitCode = kExitLibraryUnusable;
        return output;
    }

    void StartWatchdog() {
        if (!options_.timeout) return;
        watchdog_.emplace(std::chrono::milliseconds(options_.timeout->milliseconds), [this](const probe::ProbeCall&) {
            timedOut_ = true;
            if (endAfterTimeout_) endAfterTimeout_(ready_.timedOut);
        });
    }

    // How the run `stamp` names (none without --repeat) ended.
    struct RunResult {
        std::optional<RunException> exception;
        RunEnd end = RunEnd::Passed;
    };

    RunResult RunProbe(Report& report) {
        report.BeforeEachCall([this, &report](const probe::ProbeCall& call) {
            report_ = &report;
            MakeReady(call);
        });
        if (watchdog_) report.WatchCalls(&*watchdog_);
        if (trace_) probe::gate::ObserveCalls(&*trace_);
        RunResult result;
        try {
            probe::ProbeSequence(report, separator_,
                                 options_.repeat ? probe::LinkAfterFailure::Closed : probe::LinkAfterFailure::LeftOpen);
        } catch (const probe::LibraryCallError& error) {
            result.exception = RunException{error.Operation(), platform_.ansiToUtf8(error.what()), error.Code()};
        } catch (const std::exception& error) {
            result.exception = RunException{std::nullopt, platform_.ansiToUtf8(error.what()), std::nullopt};
        }
        probe::gate::ObserveCalls(nullptr);
        report.WatchCalls(nullptr);
        report.BeforeEachCall(nullptr);
        report_ = nullptr;
        result.end = result.exception ? RunEnd::Exception : report.FailureSeen() ? RunEnd::Failed : RunEnd::Passed;
        return result;
    }

    Output RunOnce() {
        if (trace_) trace_->StartRun(1);
        Report report;
        const RunResult result = RunProbe(report);
        // Stopped before the report is read here (after an exception its
        // call has not ended for the watchdog). Had it ended the run first,
        // that is the run's output.
        watchdog_.reset();
        if (timedOut_) return ready_.timedOut;
        Output output;
        output.out = options_.json ? RenderJson(report, platform_, {result.exception, std::nullopt, std::nullopt})
                                   : RenderText(report, platform_);
        if (result.exception) {
            output.err = ExceptionLine(*result.exception);
            output.exitCode = kExitException;
        } else if (report.FailureSeen()) {
            output.exitCode = kExitFailure;
        }
        return output;
    }

    Output RunRepeatedly() {
        Output output;
        std::optional<RunException> exception;
        const uint64_t runs = *options_.repeat;
        for (uint64_t run = 1; runs == 0 || run <= runs; ++run) {
            if (run > 1 && options_.intervalMilliseconds && platform_.wait) platform_.wait(options_.intervalMilliseconds);
            if (StopRequested()) break;
            stamp_ = RunStamp{run, platform_.utcNow ? platform_.utcNow() : DefaultUtcNow()};
            if (trace_) trace_->StartRun(run);
            Report report;
            const RunResult result = RunProbe(report);
            if (timedOut_) break;
            summary_.Add(report, result.end, platform_);
            const std::string out = options_.json
                                        ? RenderJson(report, platform_, {result.exception, std::nullopt, std::nullopt}, stamp_)
                                        : RenderText(report, platform_, RunPrefix());
            if (platform_.writeOut)
                platform_.writeOut(out);
            else
                output.out += out;
            if (result.exception) {
                exception = result.exception;
                break;
            }
            if (StopRequested()) break;
        }
        watchdog_.reset();
        if (timedOut_) {
            // Written by the watchdog, with the summary; here only where it
            // does not end the process.
            Output timedOut = ready_.timedOut;
            timedOut.out = output.out + timedOut.out;
            return timedOut;
        }
        if (exception) output.err = ExceptionLine(*exception);
        output.err += summary_.Text();
        if (options_.json) {
            if (platform_.writeOut)
                platform_.writeOut(summary_.JsonLine());
            else
                output.out += summary_.JsonLine();
        }
        output.exitCode = exception ? kExitException : summary_.Failed() ? kExitFailure : kExitSuccess;
        return output;
    }

    bool StopRequested() const { return platform_.stopRequested && platform_.stopRequested(); }

    std::string RunPrefix() const { return "[run " + std::to_string(stamp_->run) + " " + stamp_->started + "] "; }

    std::string ExceptionLine(const RunException& exception) const {
        const std::string where = exception.operation ? *exception.operation + ": " : "";
        return std::string(kProgram) + ": " + where + exception.message + "\n";
    }

    // What may end the process next, the texts as the report holds them
    // now; `call` is the call about to start, none before the first.
    void MakeReady(const std::optional<probe::ProbeCall>& call) {
        if (timedOut_) return;
        static const Report kNothingYet;
        const Report& report = report_ ? *report_ : kNothingYet;
        ReadyOutput ready;
        ready.json = options_.json;
        ready.compactJson = stamp_.has_value();
        ready.repeating = options_.repeat.has_value();
        const std::string prefix = stamp_ ? RunPrefix() : "";
        ready.outSoFar = options_.json ? JsonBeforeEnd(RenderJson(report, platform_, {}, stamp_))
                                       : RenderText(report, platform_, prefix);
        if (ready.repeating) {
            Summary ifEndedHere = summary_;
            ifEndedHere.Add(report, RunEnd::Exception, platform_);
            ready.outAfter = options_.json ? ifEndedHere.JsonLine() : "";
            ready.errAfter = ifEndedHere.Text();
        }
        if (call && options_.timeout) {
            const TimedOut timedOut{*call, *options_.timeout};
            Output& output = ready.timedOut;
            output.out = options_.json ? RenderJson(report, platform_, {std::nullopt, timedOut, std::nullopt}, stamp_)
                                       : RenderText(report, platform_, prefix);
            output.err = TimedOutLine(timedOut);
            output.exitCode = kExitTimeout;
            if (ready.repeating) {
                Summary ifTimedOut = summary_;
                ifTimedOut.Add(report, RunEnd::TimedOut, platform_);
                if (options_.json) output.out += ifTimedOut.JsonLine();
                output.err += ifTimedOut.Text();
            }
        }
        if (call && ready.repeating) {
            Output& output = ready.interrupted;
            output.out = ready.outSoFar + (options_.json ? "}\n" + ready.outAfter : "");
            output.err = std::string(kProgram) + ": interrupted while " + call->operation +
                         (call->request ? std::string(" (") + call->request + ")" : std::string()) + " ran\n" +
                         ready.errAfter;
            output.exitCode = kExitTimeout;
        }
        ready_ = std::move(ready);
        if (platform_.outputReady) platform_.outputReady(ready_);
    }

    const Options& options_;
    const Platform& platform_;
    const EndAfterTimeout& endAfterTimeout_;
    const char separator_;
    // Made ready before each call; the watchdog reads it while the call
    // runs, under the lock that CallStarted and CallEnded take.
    ReadyOutput ready_;
    // Set on the watchdog's thread: from then on ready_ is the run's output.
    std::atomic<bool> timedOut_{false};
    std::optional<Watchdog> watchdog_;
    std::optional<CallTrace> trace_;
    std::optional<RunStamp> stamp_;
    const Report* report_ = nullptr;
    Summary summary_;
};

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

std::vector<int> ExitCodes() {
    std::vector<int> codes;
    for (const ExitCodeText& row : kExitCodeTexts) codes.push_back(row.code);
    return codes;
}

Output Run(const std::vector<std::string>& arguments, const Platform& platform,
           const EndAfterTimeout& endAfterTimeout) {
    Output output;
    const Options options = ParseArguments(arguments);
    switch (options.action) {
    case Options::Action::Help:
        output.out = HelpText();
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
    return ProbeSession(options, platform, endAfterTimeout).Run();
}

}  // namespace cli
