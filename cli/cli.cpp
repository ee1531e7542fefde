/*
 * Turns the command line into text for stdout and stderr and an exit code. Run parses the
 * arguments and answers help, version, usage errors and --check-library directly; the rest goes to
 * a ProbeSession. The session opens the trace, has the library inspected, then runs the probe once
 * or repeatedly, and each run passes through RunProbe, which sorts its end into passed, failed,
 * exception, timed out or interrupted. Rendering, the summary and the exit code follow from that
 * result. The watchdog reports a timeout from its own thread through members of the session.
 */
#include "cli/cli.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <optional>

#include <nlohmann/json.hpp>

#include "check/check_report.h"
#include "check/library_check.h"
#include "check/library_identity.h"
#include "cli/host_end.h"
#include "cli/library_host.h"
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
    "                         [--repeat N] [--interval SECONDS] [--library PATH]\n"
    "                         [--settings S1,S2,S3] [--init-params W0,...]\n"
    "       Quilm6283ProbeCli --check-library [PATH] [--json] [--timeout SECONDS]\n"
    "                         [--library PATH]\n"
    "       Quilm6283ProbeCli --help | -h | /? | --version\n"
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
    "  --library PATH         the DLL to load instead of the Quilm6283.dll beside\n"
    "                         the program (the DLLs it needs looked for in its\n"
    "                         folder first); with --check-library, the DLL checked\n"
    "  --settings S1,S2,S3    what QUILM6283_SetConfig sets the link to (default\n"
    "                         9600,100,2): 32-bit integers, decimal or 0x hex\n"
    "  --init-params W0,...   QUILM6283_Init's 16 words (default all 0; fewer fill\n"
    "                         with 0), each as for --settings\n"
    "  --check-library [PATH] call nothing; report on the DLL at PATH, by default\n"
    "                         the Quilm6283.dll the probe would load: its machine,\n"
    "                         how it exports the eight operations, the DLLs it\n"
    "                         imports and whether it loads\n"
    "  --help, -h, /?         print this help and exit\n"
    "  --version              print the version and exit\n"
    "\n"
    "Each option is given at most once; a value may also follow the option's name\n"
    "after '=' (--timeout=5, --check-library=PATH); --help and --version end the\n"
    "reading. Loading the library is bounded by --timeout, 10 s without it for\n"
    "--check-library. A path may not be empty.\n"
    "What the library writes to stdout itself goes to stderr.\n";

// The exit codes, one row each, as --help lists them.
struct ExitCodeText {
    ExitCode code;
    const char* text;  // lines after the first indented by five
};

// The one list of exit codes: HelpText prints it and ExitCodes returns its codes, so a new code
// needs a row here to show up in either.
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

// The options that go only with another, and those that mean nothing with
// another, from the one table the command line is read with.
std::string PairingsText() {
    std::string needs, notWith, other;
    for (size_t i = 0; i < kOptionPairingCount; ++i) {
        const OptionPairing& pairing = kOptionPairings[i];
        if (pairing.needsOther) {
            needs += std::string(needs.empty() ? "" : ", ") + pairing.option + " goes with " + pairing.other;
        } else {
            // The options are gathered into one sentence with a single `other`, so the pairings of
            // this kind must all name the same one.
            notWith += std::string(notWith.empty() ? "" : ", ") + pairing.option;
            other = pairing.other;
        }
    }
    std::string text = needs.empty() ? "" : needs + ".";
    if (!notWith.empty()) text += (text.empty() ? "" : " ") + notWith + " mean nothing with " + other + ".";
    // Wrapped at 79 columns.
    std::string wrapped, line;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        // The 1 is the space before the word: a line of 74 and a word of 5 would make 80, so the
        // word starts a new line. A word longer than 79 gets a line to itself, unbroken.
        if (!line.empty() && line.size() + 1 + word.size() > 79) {
            wrapped += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        start = end + 1;
    }
    return wrapped + line + "\n";
}

std::string HelpText() {
    // The fixed text comes first, then the two parts built from tables, so those cannot drift from
    // what the program does.
    std::string text = kHelp + PairingsText() + "\nExit codes:\n";
    for (const ExitCodeText& row : kExitCodeTexts)
        text += "  " + std::to_string(static_cast<int>(row.code)) + "  " + row.text + "\n";
    return text;
}


std::string DefaultUtcNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The remainder is the part within the second: 1600000000123 ms since 1970 end in ".123".
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc = {};
#if defined(_WIN32)
    // The two functions take their arguments in opposite order. Both write into the caller's tm
    // and not into a shared one.
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(milliseconds));
    return text;
}

// "QUILM6283_Send (cnt0)": a call as the messages name it.
std::string CallText(const std::string& operation, const std::optional<std::string>& request) {
    return operation + (request ? " (" + *request + ")" : std::string());
}

std::string CallText(const probe::ProbeCall& call) {
    // The request is a pointer that may be null; a call without one is named by its operation
    // alone.
    return CallText(call.operation, call.request ? std::optional<std::string>(call.request) : std::nullopt);
}

// The probe, once or --repeat times, with what goes with it: the watchdog,
// the trace, the summary, and the library's process started again after a
// run that did not end by itself.
class ProbeSession {
public:
    ProbeSession(const Options& options, const Platform& platform, const EndAfterTimeout& endAfterTimeout)
        : options_(options), platform_(platform), endAfterTimeout_(endAfterTimeout),
          separator_(options.separatorGiven ? options.decimalSeparator : platform.localeDecimalSeparator()) {
        // Copied into link_, which is passed to the sequence on each run and read again for JSON's
        // `link`.
        std::copy(std::begin(options.settings), std::end(options.settings), link_.settings);
        std::copy(std::begin(options.initParams), std::end(options.initParams), link_.initParams);
    }

    Output Run() {
        // The two checks come before any call is routed; the first one that returns an Output ends
        // the session with it.
        if (std::optional<Output> refused = OpenTrace()) return *refused;
        if (std::optional<Output> unusable = CheckLibrary()) return *unusable;
        if (platform_.host) probe::gate::RouteCalls(platform_.host);
        Output output = options_.repeat ? RunRepeatedly() : RunOnce();
        probe::gate::RouteCalls(nullptr);
        if (platform_.host) platform_.host->TellEvents(nullptr);
        return output;
    }

private:
    // --trace: the file opens before anything touches the library.
    std::optional<Output> OpenTrace() {
        if (!options_.tracePath) return std::nullopt;
        // The message used when there is no openTrace, or when it fails without writing a reason
        // of its own.
        std::string error = "cannot write the trace";
        std::function<void(const std::string&)> sink =
            platform_.openTrace ? platform_.openTrace(*options_.tracePath, error) : nullptr;
        // An empty function is how openTrace reports failure. This ends as a usage error before
        // the library is inspected.
        if (!sink) {
            Output output;
            output.err = std::string(kProgram) + ": --trace " + OnOneLine(*options_.tracePath) + ": " + error +
                         "\nTry '" + kProgram + " --help' for more information.\n";
            output.exitCode = kExitUsage;
            return output;
        }
        // trace_ has to exist before the host gets the callback below, which dereferences it.
        trace_.emplace(options_.traceFormat, std::move(sink), platform_.ansiToUtf8, options_.repeat.has_value());
        if (platform_.host)
            platform_.host->TellEvents([this](const char* event, uint32_t processId, const std::string& how) {
                trace_->HostEvent(event, processId, how);
            });
        return std::nullopt;
    }

    std::optional<Output> CheckLibrary() {
        // Without an inspector the probe runs unchecked, and library_ stays null in the JSON.
        if (!platform_.inspectLibrary) return std::nullopt;
        const check::LibraryFacts facts = platform_.inspectLibrary(options_.libraryPath, options_.timeout);
        // Stored before the verdict, so the document about an unusable library names the file as
        // well.
        library_ = check::LibraryIdentityJson(facts);
        const std::optional<check::LibraryError> unusable = check::JudgeLibrary(facts);
        if (!unusable) return std::nullopt;
        Output output;
        // Without --json, stdout stays empty and the reason goes to stderr alone.
        if (options_.json)
            output.out = RenderJson(Report(), platform_, {std::nullopt, std::nullopt, unusable}, std::nullopt,
                                    std::nullopt, library_);
        output.err = std::string(kProgram) + ": " + unusable->message + "\n";
        // A load that ran into the time limit exits like a call that did, not as an unusable
        // library.
        output.exitCode = facts.load.timedOut ? kExitTimeout : kExitLibraryUnusable;
        return output;
    }

    // A watchdog watches no call once it has expired: each run after a
    // timeout gets one of its own.
    void StartWatchdog() {
        // Does nothing without --timeout or while a watchdog is still there; RunProbe drops the
        // old one after a timeout.
        if (!options_.timeout || watchdog_) return;
        watchdog_.emplace(std::chrono::milliseconds(options_.timeout->milliseconds), [this](const probe::ProbeCall& call) {
            // This runs on the watchdog's thread. The call is stored before the atomic flag is
            // set, so whoever sees the flag also sees the call. The flag is set before
            // endAfterTimeout_, which may bring the call back.
            timedOutCall_ = call;
            timedOut_ = true;
            if (endAfterTimeout_) endAfterTimeout_();
        });
    }

    // How a run ended.
    struct RunResult {
        RunEnd end = RunEnd::Passed;
        // At most one of exception, timedOut and interrupted is set when RunProbe returns; `cause`
        // is empty for a run that passed or failed in the ordinary way.
        std::optional<RunException> exception;
        std::optional<probe::ProbeCall> timedOut;     // the call that did not return in time
        std::optional<probe::ProbeCall> interrupted;  // the call a second Ctrl+C ended
        std::string cause;                            // the line that says so, without the program's name
    };

    RunResult RunProbe(Report& report) {
        StartWatchdog();
        // The last call that started, kept so that an exception or a Ctrl+C can be matched to it.
        // It stays empty when the run broke off before its first call.
        std::optional<probe::ProbeCall> running;
        // This hook refers to a local variable, which is why the hooks are cleared before the
        // function returns.
        report.BeforeEachCall([&running](const probe::ProbeCall& call) { running = call; });
        report.TimeCallsWith(platform_.clock);
        // A call the watchdog ended ends the run, however it came back.
        report.AfterEachCall([this] {
            // Needed because the ended call may come back looking normal, and the sequence would
            // go on to the next step. The text is not shown: the timeout branch below replaces the
            // exception.
            if (timedOut_) throw std::runtime_error("the call was ended after its timeout");
        });
        if (watchdog_) report.WatchCalls(&*watchdog_);
        if (trace_) probe::gate::ObserveCalls(&*trace_);
        RunResult result;
        try {
            // Inside the try block, so a host that cannot be made ready is reported as the run's
            // exception.
            if (platform_.host) platform_.host->Prepare();
            // With --repeat a failed run's link is closed so the next run can open its own; a
            // single run leaves it as the failure left it.
            probe::ProbeSequence(report, separator_,
                                 options_.repeat ? probe::LinkAfterFailure::Closed : probe::LinkAfterFailure::LeftOpen,
                                 link_);
        } catch (const probe::LibraryCallError& error) {
            RunException& exception = result.exception.emplace();
            // An empty operation means the error belongs to no call, and the message then stands
            // without a name before it.
            if (!error.Operation().empty()) exception.operation = error.Operation();
            // The request of the call it ended, as a timeout names it.
            if (running && running->request && error.Operation() == running->operation)
                exception.request = running->request;
            // The text arrives in the ANSI code page, while reports and JSON are UTF-8.
            exception.message = platform_.ansiToUtf8(error.what());
            exception.code = error.Code();
            exception.libraryThread = error.LibraryThread();
        } catch (const std::exception& error) {
            result.exception.emplace().message = platform_.ansiToUtf8(error.what());
        }
        // The hooks and observers come off on each path, after an exception too, since the catch
        // blocks do not rethrow.
        probe::gate::ObserveCalls(nullptr);
        report.WatchCalls(nullptr);
        report.BeforeEachCall(nullptr);
        report.AfterEachCall(nullptr);
        if (timedOut_) {
            // The watchdog ended the call: the run timed out, whatever the
            // call came back with.
            watchdog_.reset();
            // Without this the next run's first call would be taken for a timed-out one.
            timedOut_ = false;
            result.timedOut = timedOutCall_;
            result.exception.reset();
            result.end = RunEnd::TimedOut;
            result.cause = CallText(*result.timedOut) + " did not return within " + options_.timeout->seconds + " s";
        } else if (result.exception && running && Interrupted()) {
            // Takes an exception, a started call and the interruption together. A run that came
            // through despite Ctrl+C is judged by its own result.
            result.interrupted = running;
            result.exception.reset();
            result.end = RunEnd::Interrupted;
            result.cause = "interrupted while " + CallText(*running) + " ran";
        } else if (result.exception) {
            result.end = RunEnd::Exception;
            const RunException& exception = *result.exception;
            result.cause = (exception.operation ? CallText(*exception.operation, exception.request) + ": " : "") +
                           exception.message;
        } else {
            // No exception, yet the library may have reported a failure through a code or status,
            // which the report has noted.
            result.end = report.FailureSeen() ? RunEnd::Failed : RunEnd::Passed;
        }
        // What follows starts with a library that nothing went wrong in.
        if (platform_.host && result.end != RunEnd::Passed && result.end != RunEnd::Failed) platform_.host->End();
        return result;
    }

    std::string Rendered(const Report& report, const RunResult& result) const {
        // stamp_ is set by RunRepeatedly alone, so a single run's lines have no prefix.
        if (!options_.json) return RenderText(report, platform_, stamp_ ? RunPrefix() : "");
        std::optional<TimedOut> timedOut;
        // Reading options_.timeout is valid here: a timed-out call implies a watchdog, and that
        // exists just with --timeout.
        if (result.timedOut) timedOut.emplace(TimedOut{*result.timedOut, *options_.timeout});
        return RenderJson(report, platform_, {result.exception, timedOut, std::nullopt}, stamp_, LinkMember(), library_);
    }

    // JSON's `link` member, when --settings or --init-params set it up.
    std::optional<LinkSent> LinkMember() const {
        if (!options_.settingsGiven && !options_.initParamsGiven) return std::nullopt;
        // Either option brings both parts: with --settings alone, the init words are reported as
        // well, as they were sent.
        LinkSent sent;
        std::copy(std::begin(link_.settings), std::end(link_.settings), sent.settings);
        std::copy(std::begin(link_.initParams), std::end(link_.initParams), sent.initParams);
        return sent;
    }

    // How the host ended while no call ran, since the last run.
    std::optional<std::string> EndedMeanwhile() {
        if (!platform_.host) return std::nullopt;
        const std::optional<HostEnd> ended = platform_.host->EndedMeanwhile();
        if (!ended) return std::nullopt;
        // The operation is empty because no call was running; the caller appends when it happened.
        return HostEndMessage("", *ended);
    }

    static std::string Before(uint64_t run) {
        // Before(1) gives " before the first call", Before(3) gives " between runs 2 and 3".
        return run > 1 ? " between runs " + std::to_string(run - 1) + " and " + std::to_string(run)
                       : " before the first call";
    }

    Output RunOnce() {
        Output output;
        // A single run stops here without probing: the host is already gone, and that is reported
        // as an exception.
        if (const std::optional<std::string> ended = EndedMeanwhile()) {
            const std::string message = *ended + Before(1);
            if (options_.json) {
                RunException exception;
                exception.message = message;
                output.out = RenderJson(Report(), platform_, {exception, std::nullopt, std::nullopt}, std::nullopt,
                                        std::nullopt, library_);
            }
            output.err = Line(message);
            output.exitCode = kExitException;
            return output;
        }
        if (trace_) trace_->StartRun(1);
        Report report;
        const RunResult result = RunProbe(report);
        output.out = Rendered(report, result);
        // Warnings come first, so the line that says how the run ended is the last one on stderr.
        output.err = WarningLines(report);
        if (!result.cause.empty()) output.err += Line(result.cause);
        output.exitCode = result.end == RunEnd::Exception ? kExitException
                          : result.end == RunEnd::TimedOut || result.end == RunEnd::Interrupted ? kExitTimeout
                          : result.end == RunEnd::Failed ? kExitFailure
                                                         : kExitSuccess;
        return output;
    }

    Output RunRepeatedly() {
        Output output;
        // Writes at once where the platform can, so the output of an endless run appears as it
        // goes; otherwise the text collects in `output` until the end.
        const auto writeOut = [&](const std::string& text) {
            if (platform_.writeOut)
                platform_.writeOut(text);
            else
                output.out += text;
        };
        const auto writeErr = [&](const std::string& text) {
            if (platform_.writeErr)
                platform_.writeErr(text);
            else
                output.err += text;
        };
        const uint64_t runs = *options_.repeat;
        // Runs count from 1. With 0 the loop has no end of its own and leaves through one of the
        // breaks.
        for (uint64_t run = 1; runs == 0 || run <= runs; ++run) {
            // The wait lies between runs: there is none before the first and none after the last.
            if (run > 1 && options_.intervalMilliseconds && platform_.wait) platform_.wait(options_.intervalMilliseconds);
            // Asked after the wait, so a Ctrl+C during the interval starts no further run.
            if (StopRequested()) break;
            if (const std::optional<std::string> ended = EndedMeanwhile()) {
                writeErr(Line(*ended + Before(run)));
                // Unlike in a single run, this is noted and the next run still starts. It is filed
                // under the run before it, which is 0 ahead of the first.
                summary_.AddEndBetweenRuns(run - 1, *ended);
            }
            // Set before the run, so that its start time is the one shown in its lines and its
            // JSON.
            stamp_ = RunStamp{run, platform_.utcNow ? platform_.utcNow() : DefaultUtcNow()};
            if (trace_) trace_->StartRun(run);
            Report report;
            const RunResult result = RunProbe(report);
            summary_.Add(report, result.end, platform_, run, result.cause);
            writeOut(Rendered(report, result));
            if (const std::string warnings = WarningLines(report, "run " + std::to_string(run) + ": "); !warnings.empty())
                writeErr(warnings);
            if (!result.cause.empty()) writeErr(Line(result.cause));
            // A first Ctrl+C lets the running probe finish: its result is already counted and
            // written when the loop ends here.
            if (result.end == RunEnd::Interrupted || StopRequested()) break;
        }
        // The summary goes into the returned text and not through writeErr, while the JSON summary
        // follows the runs' documents on the same path as they took.
        output.err += summary_.Text();
        if (options_.json) writeOut(summary_.JsonLine());
        // The first match decides. With one timed-out run and one failed run among several, and
        // summary_.Ended() false, the code is kExitTimeout.
        output.exitCode = summary_.Ended()                                                ? kExitException
                          : summary_.TimedOutRuns() || summary_.InterruptedRuns()         ? kExitTimeout
                          : summary_.Failed()                                             ? kExitFailure
                                                                                          : kExitSuccess;
        return output;
    }

    // Without the callback the answer is no, so a platform that cannot be interrupted needs no
    // stub.
    bool StopRequested() const { return platform_.stopRequested && platform_.stopRequested(); }
    bool Interrupted() const { return platform_.interrupted && platform_.interrupted(); }

    // Dereferences stamp_, so it may be called just after RunRepeatedly has set it. Run 3 gives
    // "[run 3 2020-09-13T12:26:40.000Z] ".
    std::string RunPrefix() const { return "[run " + std::to_string(stamp_->run) + " " + stamp_->started + "] "; }

    static std::string Line(const std::string& text) { return std::string(kProgram) + ": " + text + "\n"; }

    // These three are references: the options, the platform and the callback have to outlive the
    // session.
    const Options& options_;
    const Platform& platform_;
    const EndAfterTimeout& endAfterTimeout_;
    const char separator_;
    probe::LinkSetup link_;
    // Which library answered: JSON's `library` (null where nothing is inspected).
    nlohmann::ordered_json library_;
    // Set on the watchdog's thread, read once the call has come back.
    std::atomic<bool> timedOut_{false};
    // Holds null pointers until a timeout, and is meaningful just when timedOut_ has been seen
    // set.
    probe::ProbeCall timedOutCall_{nullptr, nullptr};
    // Declared after the flag and the call that its callback writes, so it is destroyed before
    // them.
    std::optional<Watchdog> watchdog_;
    std::optional<CallTrace> trace_;
    // Empty in a single run; its presence is what marks output as part of a repeated one.
    std::optional<RunStamp> stamp_;
    Summary summary_;
};

// How long --check-library waits for the library to load without --timeout.
const CallTimeout kCheckLoadTimeout{10000, "10"};

// The whole --check-library run: exit 0 when usable, 4 when not.
Output CheckLibrary(const Options& options, const Platform& platform) {
    Output output;
    if (!platform.inspectLibrary) {
        output.err = std::string(kProgram) + ": --check-library: this build has no library file to check\n";
        output.exitCode = kExitUsage;
        return output;
    }
    // A limit is passed even without --timeout, so a library whose loading hangs cannot hold up
    // the check for good.
    const check::CheckResult result =
        check::CheckReport(platform.inspectLibrary(options.libraryPath, options.timeout ? options.timeout : kCheckLoadTimeout),
                           options.json ? check::ReportFormat::Json : check::ReportFormat::Text);
    output.out = result.report;
    // An unusable library gives this code whatever the reason, also when loading timed out, which
    // differs from the session's own check.
    output.exitCode = result.usable ? kExitSuccess : kExitLibraryUnusable;
    return output;
}

}  // namespace

std::vector<int> ExitCodes() {
    std::vector<int> codes;
    // The codes come in the table's order, the order in which --help prints them.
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
        // The version and the line break are joined as adjacent literals, so QPROBE_VERSION_TEXT
        // has to be a string literal.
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
    // The session is a temporary that lives until this statement ends, within the lifetime of
    // `options`, to which it keeps a reference.
    return ProbeSession(options, platform, endAfterTimeout).Run();
}

}  // namespace cli
