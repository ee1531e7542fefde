/*
 * Writes two entries for each library call, one with what goes in and one with what came out, and
 * one for each host event, as aligned text or as JSON lines. The probe's argument table drives the
 * conversion: In and Out turn each position into a JSON value, null meaning that the entry omits
 * it, and the text form is made from those same values. StartRun sets the zero of time and
 * restarts the call numbers, so it comes before a run's first call. CallStarting leaves the start
 * time, number and request for CallEnded, so the two must come in pairs.
 */
#include "cli/trace.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <utility>

#include <nlohmann/json.hpp>

#include "binding/Quilm6283.h"
#include "cli/utf8_text.h"
#include "probe/decode.h"
#include "text/hex.h"

namespace cli {

namespace {

using text::Hex;

using probe::ArgumentInfo;
using probe::ArgumentKind;
using probe::Operation;
using probe::gate::GateCall;
using probe::gate::GateOutcome;
using Json = nlohmann::ordered_json;

// The address must belong to this process and point to a T. Zero becomes a null pointer, which has
// to be tested before it is read through.
template <typename T>
const T* At(uintptr_t address) {
    return reinterpret_cast<const T*>(address);
}

// How many elements of a batch the call sends and the probe reads: Send1's
// count (within the batch), one for Send.
size_t BatchElements(const GateCall& call) {
    if (call.operation == Operation::Send) return 1;
    // The argument is held as an unsigned word; the cast brings back its sign, so that -1 counts
    // as no elements and not as a full batch.
    const int32_t count = static_cast<int32_t>(call.arguments[3]);
    return count < 0 ? 0 : count > QUILM6283_BATCH_SIZE ? QUILM6283_BATCH_SIZE : static_cast<size_t>(count);
}

// The upper bound for the positions that In and Out are asked for.
int Arguments(const GateCall& call) { return probe::Info(call.operation).words; }

// ---- Which request a call carries ---------------------------------------------

// The requests the probe sends, word for word: Send's one of the four, and
// Send1's three identity parts, in order.
struct KnownRequest {
    // A string literal, so the pointer RequestOf returns is still good when the end entry is
    // written.
    const char* name;
    int32_t words[8];
};

// All eight words have to match: "ain0" and "cnt0" differ in the third word alone.
const KnownRequest kSingleRequests[] = {
    {"ain0", {1, 0, 0, 0, 0, 0, 0, 0}},
    {"cnt0", {1, 0, 80, 0, 0, 0, 0, 0}},
    {"din", {1, 0, 64, 0, 0, 0, 0, 0}},
    {"dout", {1, 1, 64, 0, 10, 0, 0, 0}},
};

// Compared position by position, so the same parts in another order are "unknown".
const int32_t kIdentityParts[3][8] = {
    {1, 200, 0, 0, 0, 0, 0, 0},
    {1, 200, 1, 0, 0, 0, 0, 0},
    {1, 200, 2, 0, 0, 0, 0, 0},
};

const char kUnknownRequest[] = "unknown";

// Reads eight words on from Word0, so it relies on the request being eight consecutive 32-bit
// integers.
bool SameWords(const Request& request, const int32_t (&words)[8]) {
    return std::equal(std::begin(words), std::end(words), &request.Word0);
}

// What a Send or Send1 carries, by its request words: "ain0" ... "dout" for
// Send's one, "identity" for Send1's three identity parts in order,
// "unknown" for anything else; null for the other operations.
const char* RequestOf(const GateCall& call) {
    if (call.operation != Operation::Send && call.operation != Operation::Send1) return nullptr;
    const Request* requests = At<Request>(call.arguments[1]);
    // A call without requests still gets its entry; the null pointer is named, not read.
    if (!requests) return kUnknownRequest;
    if (call.operation == Operation::Send) {
        for (const KnownRequest& known : kSingleRequests)
            if (SameWords(requests[0], known.words)) return known.name;
        return kUnknownRequest;
    }
    // The count is tested before the elements, so the loop does not read requests that the call
    // did not send.
    if (static_cast<int32_t>(call.arguments[3]) != static_cast<int32_t>(std::size(kIdentityParts)))
        return kUnknownRequest;
    for (size_t i = 0; i < std::size(kIdentityParts); ++i)
        if (!SameWords(requests[i], kIdentityParts[i])) return kUnknownRequest;
    return "identity";
}

const ArgumentInfo& ArgumentAt(const GateCall& call, int position) {
    return probe::Argument(call.operation, position);
}

// ---- What went in and came out, as JSON values ------------------------------

Json WordsOf(const int32_t* words, size_t count) {
    // Made an array first, so that no words give [] and not null, which would drop the argument
    // from the entry.
    Json array = Json::array();
    for (size_t i = 0; i < count; ++i) array.push_back(words[i]);
    return array;
}

Json RequestsIn(const GateCall& call, uintptr_t address) {
    const Request* requests = At<Request>(address);
    Json list = Json::array();
    for (size_t i = 0; i < BatchElements(call); ++i) list.push_back(WordsOf(&requests[i].Word0, 8));
    return list;
}

// Lists just the replies this call asked for; what the rest of the batch holds from earlier does
// not show.
Json RepliesOut(const GateCall& call, uintptr_t address) {
    const Reply* replies = At<Reply>(address);
    Json list = Json::array();
    for (size_t i = 0; i < BatchElements(call); ++i) {
        const Reply& reply = replies[i];
        list.push_back({{"data", {reply.Byte0, reply.Byte1, reply.Byte2, reply.Byte3}}, {"status", reply.Status}});
    }
    return list;
}

// The text as the probe reads it, up to its zero word, and its length in words.
Json TextOut(uintptr_t address, const std::function<std::string(const std::string&)>& ansiToUtf8) {
    const uint32_t* words = At<uint32_t>(address);
    // The bound is tested before the word is read, so a text without a zero word ends at the
    // buffer's size.
    size_t length = 0;
    while (length < QUILM6283_ERROR_TEXT_WORDS && words[length] != 0) ++length;
    return {{"text", ansiToUtf8(probe::ErrorTextToString(*At<ErrorText>(address)))}, {"words", length}};
}

// An argument as it goes in: a value, a word's value, a record's words (the
// requests sent, InitParams); null for what only comes out.
Json In(const GateCall& call, int position) {
    const ArgumentInfo& argument = ArgumentAt(call, position);
    const uintptr_t value = call.arguments[position];
    // Comes before the test for zero, which is an ordinary number for a value. The table decides
    // the sign: a word of all ones is -1 or 4294967295.
    if (argument.kind == ArgumentKind::Value)
        return argument.isSigned ? Json(static_cast<int32_t>(value)) : Json(static_cast<uint32_t>(value));
    // Everything below reads through the address, so a null one is reported by name and goes no
    // further.
    if (value == 0) return Json("null address");
    // Only Done's word is shown on the way in; for other operations it appears once the call has
    // returned.
    if (argument.kind == ArgumentKind::Word)
        return call.operation == Operation::Done ? Json(*At<uint32_t>(value)) : Json();
    // Records are told apart by their names in the argument table, compared by characters. One
    // that is renamed there and not here would silently drop out of the trace.
    if (argument.name == std::string("requests")) return RequestsIn(call, value);
    if (argument.name == std::string("params")) return WordsOf(At<int32_t>(value), QUILM6283_INIT_PARAM_WORDS);
    return Json();
}

// An argument as it comes out: a word's value, the replies the probe reads,
// the text; null for what only goes in.
Json Out(const GateCall& call, int position,
         const std::function<std::string(const std::string&)>& ansiToUtf8) {
    const ArgumentInfo& argument = ArgumentAt(call, position);
    const uintptr_t value = call.arguments[position];
    // A null address was already shown by In, so it is left out here.
    if (argument.kind == ArgumentKind::Value || value == 0) return Json();
    if (argument.kind == ArgumentKind::Word)
        return argument.isSigned ? Json(*At<int32_t>(value)) : Json(*At<uint32_t>(value));
    if (argument.name == std::string("replies")) return RepliesOut(call, value);
    if (argument.name == std::string("text")) return TextOut(value, ansiToUtf8);
    return Json();
}

// Null when the call left the state as it was; CallEnded then adds no remark about it.
Json FpuLeft(const probe::FpuState& left) {
    if (!left.Changed()) return Json();
    return {{"x87_control", "0x" + Hex(left.x87Control, 4)},
            {"x87_values", left.X87Values()},
            {"mxcsr", "0x" + Hex(left.mxcsr, 4)}};
}

// ---- The text form ------------------------------------------------------------

std::string TextOf(const Json& value) {
    if (value.is_array()) {
        std::string text = "{";
        // The text starts with its brace, so a length above 1 means that an element is already
        // there: [1, 2] becomes {1 2}.
        for (const Json& element : value) text += (text.size() > 1 ? " " : "") + TextOf(element);
        return text + "}";
    }
    if (value.is_object()) {
        if (value.contains("data")) {
            const std::string data = TextOf(value.at("data"));
            // Takes the closing brace off the data to put the status inside: {1 2 3 4} with status
            // 0 becomes {1 2 3 4 status 0}.
            return data.substr(0, data.size() - 1) + " status " + TextOf(value.at("status")) + "}";
        }
        // The library's text as stdout shows it, on one line.
        if (value.contains("text"))
            return "\"" + OnOneLine(value.at("text").get<std::string>()) + "\" (" + TextOf(value.at("words")) +
                   " words)";
    }
    // Without dump's quotes, so that "null address" reads as a remark and not as a text.
    if (value.is_string()) return value.get<std::string>();
    return value.dump();
}

// "name=value" for each member of `values`, a list's elements as
// name[i]=value.
std::string Details(const Json& values) {
    // Each member brings its own leading space, so the result can be appended to any text as it
    // is.
    std::string text;
    for (const auto& member : values.items()) {
        const Json& value = member.value();
        // Only a list of records is split by index, as in requests[0]={1 0 80 0 0 0 0 0}. A flat
        // list of words stays one value, and so does an empty list, shown as {}.
        const bool list = value.is_array() && !value.empty() && (value[0].is_array() || value[0].is_object());
        if (list) {
            for (size_t i = 0; i < value.size(); ++i)
                text += " " + member.key() + "[" + std::to_string(i) + "]=" + TextOf(value[i]);
        } else {
            text += " " + member.key() + "=" + TextOf(value);
        }
    }
    return text;
}

// Does not cut: a longer text is kept whole and pushes the rest of its line to the right.
std::string Column(const std::string& text, size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string RightAligned(const std::string& text, size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", seconds);
    return text;
}

}  // namespace

CallTrace::CallTrace(TraceFormat format, TraceSink sink,
                     std::function<std::string(const std::string&)> ansiToUtf8, bool numberRuns)
    : format_(format), sink_(std::move(sink)), ansiToUtf8_(std::move(ansiToUtf8)), numberRuns_(numberRuns) {
    // The heading goes out during construction, so the sink must be ready by then. It is written
    // through the member, since the parameter has been moved from.
    if (format_ == TraceFormat::Text)
        sink_(std::string(numberRuns_ ? "   run" : "") + " call    time (s)  operation            event          details\n");
}

// The count starts at 0 because CallStarting raises it before writing, which makes a run's first
// call number 1.
void CallTrace::StartRun(uint64_t run) {
    run_ = run;
    calls_ = 0;
    runStart_ = Clock::now();
}

// A host event between two runs is timed from the start of the earlier one, as StartRun has not
// yet moved the origin.
double CallTrace::SecondsSinceRunStart(Clock::time_point at) const {
    return std::chrono::duration<double>(at - runStart_).count();
}

void CallTrace::WriteEntry(const Entry& entry) {
    // An entry without an operation is a host event. It must not show the call number or request_,
    // which still belong to the last call.
    const bool call = entry.operation != nullptr;
    if (format_ == TraceFormat::JsonLines) {
        Json line = Json::object();
        // Members are written in the order they are set here, so moving a line changes the output.
        if (numberRuns_) line["run"] = run_;
        if (call) line["call"] = calls_;
        line["event"] = entry.event;
        // Rounded to the microsecond: 1.23456789 becomes 1.234568.
        line["time"] = std::round(SecondsSinceRunStart(entry.at) * 1e6) / 1e6;
        if (entry.durationUs) line["duration_us"] = *entry.durationUs;
        if (call) line["operation"] = entry.operation;
        if (call && request_) line["request"] = request_;
        for (const auto& member : entry.members.items()) line[member.key()] = member.value();
        // Texts can hold bytes that are not UTF-8; they are replaced, where dump would otherwise
        // throw out of the trace.
        sink_(line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
        return;
    }
    // Only the end of a call has a duration, so its presence chooses the wording; 42 gives "end
    // 42 us", padded to keep the units aligned.
    const std::string event = entry.durationUs ? "end " + RightAligned(std::to_string(*entry.durationUs), 6) + " us"
                                               : entry.textEvent;
    sink_((numberRuns_ ? RightAligned(std::to_string(run_), 6) : "") +
          RightAligned(call ? std::to_string(calls_) : "-", 5) + RightAligned(Seconds(SecondsSinceRunStart(entry.at)), 12) +
          "  " + Column(call ? entry.operation : "library host", 21) + Column(event, 15) +
          (call && request_ ? std::string(" request=") + request_ : std::string()) + entry.details + "\n");
}

void CallTrace::CallStarting(const GateCall& call) {
    callStart_ = Clock::now();
    // Raised here only, so the start and end entries of a call carry the same number.
    ++calls_;
    Json in = Json::object();
    for (int position = 0; position < Arguments(call); ++position) {
        Json value = In(call, position);
        if (!value.is_null()) in[ArgumentAt(call, position).name] = std::move(value);
    }
    // Set before WriteEntry, which reads it, and kept for the end entry. It is null for operations
    // that carry no request, which clears the one before.
    request_ = RequestOf(call);
    // Made before `in` is moved into the entry below, and only for the text form, as JSON lines do
    // not use it.
    const std::string details = format_ == TraceFormat::Text ? Details(in) : "";
    WriteEntry({probe::Info(call.operation).name, "start", "start", callStart_, std::nullopt, {{"in", std::move(in)}},
                details});
}

void CallTrace::CallEnded(const GateCall& call, const GateOutcome& outcome) {
    // Read before anything is converted, so that reading the results back does not add to the
    // duration.
    const Clock::time_point now = Clock::now();
    const auto duration = std::chrono::duration_cast<std::chrono::microseconds>(now - callStart_).count();
    Json out = Json::object();
    // After a call that did not return, the output arguments are not read, and `out` stays an
    // empty object.
    if (outcome.returned) {
        for (int position = 0; position < Arguments(call); ++position) {
            Json value = Out(call, position, ansiToUtf8_);
            if (!value.is_null()) out[ArgumentAt(call, position).name] = std::move(value);
        }
    }
    const Json fpu = FpuLeft(outcome.left);
    Json exception;
    if (outcome.error) {
        exception = {{"message", ansiToUtf8_(outcome.error->what())},
                     {"code", outcome.error->Code() ? Json(*outcome.error->Code()) : Json()}};
    }
    std::string details;
    if (format_ == TraceFormat::Text) {
        // Uses `out`, so it has to come before the entry takes it over.
        if (outcome.returned) details = " result=" + std::to_string(outcome.result) + Details(out);
        if (outcome.leftArguments) details += "  cdecl: the gate took its arguments off the stack";
        if (!fpu.is_null())
            details += "  left x87 control " + fpu.at("x87_control").get<std::string>() + ", " +
                       std::to_string(fpu.at("x87_values").get<int>()) + " x87 values, MXCSR " +
                       fpu.at("mxcsr").get<std::string>() + "; put back";
        if (outcome.error) {
            details += " exception: " + OnOneLine(exception.at("message").get<std::string>());
            if (outcome.error->Code()) details += " (code 0x" + Hex(*outcome.error->Code(), 8) + ")";
        }
    }
    // A JSON end entry has the same five members however the call ended. A null result means that
    // it did not return, which differs from a returned 0.
    WriteEntry({probe::Info(call.operation).name, "end", "", now, duration,
                {{"result", outcome.returned ? Json(outcome.result) : Json()},
                 {"out", std::move(out)},
                 {"convention", outcome.leftArguments ? "cdecl" : "stdcall"},
                 {"fpu_left", fpu},
                 {"exception", exception}},
                details});
}

// The null operation makes WriteEntry treat this as a host event. What `how` says depends on the
// event: the library for "started", otherwise how it came about, and nothing is written when it is
// empty.
void CallTrace::HostEvent(const char* event, uint32_t processId, const std::string& how) {
    const bool started = std::string(event) == "started";
    Json members = {{"process", processId}};
    if (!how.empty()) members[started ? "library" : "how"] = how;
    WriteEntry({nullptr, std::string("host_") + event, std::string("host ") + event, Clock::now(), std::nullopt,
                std::move(members),
                " process=" + std::to_string(processId) +
                    (how.empty() ? "" : started ? " library=" + OnOneLine(how) : " " + OnOneLine(how))});
}

}  // namespace cli
