// --trace: every library call, as it starts and as it ends, with each
// argument by name, the words that went into the records and came out, the
// result, and what the gate saw (cdecl, the floating-point state left, an
// exception); for Send and Send1, which request they carry. The text form
// shows the library's texts on one line, as stdout does (cli/utf8_text.h).
// Each entry is handed to the sink as a whole line, which writes and
// flushes it: a trace shows the call that never ended.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/options.h"
#include "probe/library_gate.h"

namespace cli {

// Writes one line (ending in "\n") and flushes it.
using TraceSink = std::function<void(const std::string& line)>;

class CallTrace : public probe::gate::GateObserver {
public:
    // `ansiToUtf8` for the library's texts. Text traces begin with a header.
    CallTrace(TraceFormat format, TraceSink sink,
              std::function<std::string(const std::string&)> ansiToUtf8, bool numberRuns);

    // The run that starts now: its calls are timed from here, numbered from 1.
    void StartRun(uint64_t run);

    void CallStarting(const probe::gate::GateCall& call) override;
    void CallEnded(const probe::gate::GateCall& call, const probe::gate::GateOutcome& outcome) override;
    // The library's process as it starts ("started", `how` the library's
    // path) or ends ("ended", `how` how it ended), with its process id.
    void HostEvent(const char* event, uint32_t processId, const std::string& how = "");

private:
    using Clock = std::chrono::steady_clock;
    double SecondsSinceRunStart(Clock::time_point at) const;

    // One entry of the trace: a call's start or end (`operation` set; the
    // run's call number and the call's request go with it), or an event of
    // the library's process. A line of aligned columns and the details in
    // text, an object of the members in JSON Lines.
    struct Entry {
        const char* operation;             // null for the library's process
        std::string event;                 // JSON's: "start", "end", "host_started"
        std::string textEvent;             // the text's event column, for all but an end
        Clock::time_point at;
        std::optional<int64_t> durationUs;  // a call's end: its duration
        nlohmann::ordered_json members;     // JSON's members after the entry's head
        std::string details;                // the text's details after the columns
    };
    void WriteEntry(const Entry& entry);

    TraceFormat format_;
    TraceSink sink_;
    std::function<std::string(const std::string&)> ansiToUtf8_;
    bool numberRuns_;
    uint64_t run_ = 1;
    uint64_t calls_ = 0;
    // What the call that runs carries ("cnt0"), null for no request.
    const char* request_ = nullptr;
    Clock::time_point runStart_ = Clock::now();
    Clock::time_point callStart_ = runStart_;
};

}  // namespace cli
