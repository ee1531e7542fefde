/*
 * Collects what one probe run reports and renders it as text lines, warning lines or a JSON
 * document. The probe's events fill the Report: replies, decoded values, a failure, and the start
 * and end of library calls, which also drive the watchdog and the timings. The ain0 reply has to
 * arrive before its decoded value, because ValueRead prefers the stored reply to the probe's
 * number. The render functions only read the finished Report, and texts from the library pass
 * through Shown on their way out.
 */
#include "cli/report.h"

#include "cli/utf8_text.h"
#include "cli/watchdog.h"
#include "probe/decode.h"

namespace cli {

namespace {

using Json = nlohmann::ordered_json;

// A default Json is null, so an absent value still appears under its key.
template <typename Value>
Json OrNull(const std::optional<Value>& value) {
    return value ? Json(*value) : Json();
}

// The test comes first because a string cannot be built from a null pointer.
Json TextOrNull(const char* text) { return text ? Json(text) : Json(); }

}  // namespace

void Report::ValueRead(probe::ProbeField field, const probe::ProbeValue& value) {
    Json& json = values_[static_cast<int>(field)];
    switch (value.kind) {
    case probe::ProbeValue::Kind::Word: json = value.word; break;
    // Without a stored ain0 reply the probe's own number is used.
    case probe::ProbeValue::Kind::Number:
        // The module's digits rounded once, not the probe's number, which
        // rounds after each division as the window's text needs.
        ain0_ = ain0Reply_ ? probe::DecodeDecimalRounded(*ain0Reply_) : value.number;
        json = *ain0_;
        break;
    case probe::ProbeValue::Kind::Identity:
        // Starts a new array, so a repeated read replaces the old parts instead of adding to them.
        // Each part becomes an inner array of four numbers.
        json = Json::array();
        for (const Reply& part : value.identity) json.push_back({part.Byte0, part.Byte1, part.Byte2, part.Byte3});
        break;
    }
}

void Report::StepFailed(const probe::ProbeFailure& failure) {
    // The request may be null. It is tested before a string is made of it, and RenderJson then
    // writes null.
    failure_ = Failure{failure.operation,
                       failure.request ? std::optional<std::string>(failure.request) : std::nullopt,
                       failure.requestStatus, failure.code, std::nullopt, std::nullopt};
}

// The clock is read last, after the hook and the watchdog, so their time is not charged to the
// call. CallEnded mirrors this by reading the clock first.
void Report::CallStarted(const probe::ProbeCall& call) {
    if (beforeCall_) beforeCall_(call);
    if (watchdog_) watchdog_->CallStarted(call);
    callRunning_ = call.operation;
    callStart_ = clock_ ? clock_() : std::chrono::steady_clock::now();
}

void Report::CallEnded() {
    const auto ended = clock_ ? clock_() : std::chrono::steady_clock::now();
    if (watchdog_) watchdog_->CallEnded();
    // An end without a start records no time, and clearing the name below keeps a second end from
    // recording the same call twice.
    if (callRunning_)
        callTimes_.push_back({callRunning_, std::chrono::duration<double, std::micro>(ended - callStart_).count()});
    callRunning_ = nullptr;
    if (afterCall_) afterCall_();
}

// Each value has a key, whether or not it was read, and ordered_json keeps the keys in FieldAt's
// order.
Json Report::Values() const {
    Json values = Json::object();
    for (int index = 0; index < probe::kProbeValueCount; ++index)
        values[probe::FieldValueName(probe::FieldAt(index))] = values_[index];
    return values;
}

// Cuts at the first NUL before converting, so "AB\0CD" shows as "AB"; text without a NUL is kept
// whole.
std::string Shown(const std::string& ansi, const Platform& platform) {
    return platform.ansiToUtf8(ansi.substr(0, ansi.find('\0')));
}

// A text that was not written gives no line here, while RenderJson puts a placeholder under its
// key. A field without a caption shows its text alone.
std::string RenderText(const Report& report, const Platform& platform, const std::string& prefix) {
    std::string out;
    for (int field = 0; field < probe::kProbeTextCount; ++field) {
        const std::optional<std::string>& text = report.Text(field);
        if (!text) continue;
        out += prefix;
        if (const char* caption = probe::FieldCaption(probe::FieldAt(field))) out += std::string(caption) + ": ";
        out += OnOneLine(Shown(*text, platform)) + "\n";
    }
    return out;
}

void Report::ReplyRead(const char* request, const Reply& reply) {
    // Kept for ValueRead, which decodes the digits again from it.
    if (std::string(request) == "ain0") ain0Reply_ = reply;
    // rfind with position 0 matches only at the start, so this is a prefix test: requests that
    // begin with "identity" are reported under Send1, the others under Send.
    const std::string call = std::string(request).rfind("identity", 0) == 0 ? "QUILM6283_Send1" : "QUILM6283_Send";
    const struct {
        const char* name;
        uint32_t word;
    } bytes[] = {{"Byte0", reply.Byte0}, {"Byte1", reply.Byte1}, {"Byte2", reply.Byte2}, {"Byte3", reply.Byte3}};
    // The reply's fields are wider than a byte, so a Byte1 of 300 is possible. It is warned about,
    // not altered or refused.
    for (const auto& byte : bytes)
        if (byte.word > 0xFFu)
            warnings_.push_back(call + " (" + request + "): " + byte.name + " is " + std::to_string(byte.word) +
                                ", not a byte");
}

std::string WarningLines(const Report& report, const std::string& prefix) {
    const std::string start = std::string(kProgramName) + ": " + prefix + "warning: ";
    std::string lines;
    for (const std::string& warning : report.Warnings()) lines += start + warning + "\n";
    const std::optional<uint32_t>& result = report.DoneResult();
    // No result and a result of zero both stay silent. This line is added only here, not to
    // Warnings(), because RenderJson reports the number as "done_result".
    if (result && *result != 0)
        lines += start + "QUILM6283_Done returned " + std::to_string(*result) + "; the link may still be open\n";
    return lines;
}

// The stamp decides the layout as well as the "run" and "started" keys: with one, the document is
// a single line, so repeated runs give one document per line; without one, it is indented by two
// spaces. Most sections appear only when there is something to tell, while "texts" and "values"
// are present in each document.
std::string RenderJson(const Report& report, const Platform& platform, const RunEnding& ending,
                       const std::optional<RunStamp>& stamp, const std::optional<LinkSent>& link,
                       const Json& library) {
    Json texts = Json::object();
    for (int field = 0; field < probe::kProbeTextCount; ++field) {
        const std::optional<std::string>& text = report.Text(field);
        // An unwritten status line is shown empty and any other unwritten text as "-", so a reader
        // finds all the keys.
        const char* unwritten = probe::FieldAt(field) == probe::ProbeField::StatusLine ? "" : "-";
        texts[probe::FieldJsonName(probe::FieldAt(field))] = text ? Shown(*text, platform) : std::string(unwritten);
    }
    Json document = Json::object();
    if (stamp) {
        document["run"] = stamp->run;
        document["started"] = stamp->started;
    }
    document["texts"] = texts;
    document["values"] = report.Values();
    // "text_truncated" needs both texts and compares their stored bytes, before Shown cuts or
    // converts them: 20 bytes against a whole text of 45 gives true. With either missing it is
    // false.
    if (const auto& failure = report.FailureSeen()) {
        document["failure"] = {
            {"operation", failure->operation},
            {"request", OrNull(failure->request)},
            {"request_status", failure->requestStatus},
            {"code", failure->code},
            {"text", failure->text ? Json(Shown(*failure->text, platform)) : Json()},
            {"whole_text", failure->wholeText ? Json(Shown(*failure->wholeText, platform)) : Json()},
            {"text_truncated", failure->text && failure->wholeText && failure->wholeText->size() > failure->text->size()},
        };
    }
    if (link) {
        // Stays null when no settings were read back, so "read_back" is present whenever "link"
        // is.
        Json readBack;
        if (const auto& words = report.ReadBack()) readBack = Json::array({(*words)[0], (*words)[1], (*words)[2]});
        document["link"] = {{"settings", Json::array({link->settings[0], link->settings[1], link->settings[2]})},
                            {"init_params", Json(std::vector<int32_t>(std::begin(link->initParams), std::end(link->initParams)))},
                            {"read_back", readBack}};
    }
    if (const std::optional<uint32_t>& done = report.DoneResult(); done && *done != 0) document["done_result"] = *done;
    if (!report.Warnings().empty()) document["warnings"] = report.Warnings();
    if (const auto& exception = ending.exception) {
        document["exception"] = {{"operation", OrNull(exception->operation)},
                                 {"request", OrNull(exception->request)},
                                 {"message", exception->message},
                                 {"code", OrNull(exception->code)},
                                 {"thread", exception->libraryThread ? "library" : "probe"}};
    }
    if (const auto& timedOut = ending.timedOut) {
        // Whole seconds are written as integers, since a double would print as 5.0: 5000 ms gives
        // 5 and 500 ms gives 0.5.
        const uint32_t milliseconds = timedOut->timeout.milliseconds;
        document["timeout"] = {
            {"operation", timedOut->call.operation},
            {"request", TextOrNull(timedOut->call.request)},
            {"seconds", milliseconds % 1000 == 0 ? Json(milliseconds / 1000) : Json(milliseconds / 1000.0)},
        };
    }
    if (ending.libraryError) document["library_error"] = check::LibraryErrorJson(*ending.libraryError);
    // A null `library` leaves the key out altogether.
    if (!library.is_null()) document["library"] = library;
    // Bytes that are not UTF-8 become U+FFFD instead of an exception.
    return document.dump(stamp ? -1 : 2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace cli
