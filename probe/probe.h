// The module probe: one fixed run through the library's operations.
#pragma once

#include <cstdint>
#include <string>

#include "binding/Quilm6283.h"

namespace probe {

// The texts the probe writes: the value fields in the order they are shown,
// then the status line, which stays last. probe/fields.h holds a row for each.
enum class ProbeField {
    LibraryVersion,
    ModuleIdentity,
    Ain0,
    Cnt0,
    Din,   // DIN0-DIN31
    Dout,  // DOUT0-DOUT31
    StatusLine,
};

// What the probe read for a value field, beside its text.
struct ProbeValue {
    enum class Kind {
        Word,      // the library version x100; CNT0, DIN and DOUT: the joined data bytes
        Number,    // AIN0
        Identity,  // the three identity replies
    };
    Kind kind = Kind::Word;
    uint32_t word = 0;
    double number = 0;
    Reply identity[3] = {};
};

// One call into the library.
struct ProbeCall {
    const char* operation;  // "QUILM6283_Send"
    const char* request;    // the request it sends ("cnt0"), null for none
};

// A failed step, behind the status line that reports it.
struct ProbeFailure {
    const char* operation;  // "QUILM6283_Send1"
    const char* request;    // the request the step sent ("cnt0"), null for none
    bool requestStatus;     // the request's status failed, not the call
    uint32_t code;
};

// Where the probe's texts go. Texts may hold NUL characters.
class ProbeView {
public:
    virtual void SetText(ProbeField field, const std::string& text) = 0;

    // Optional: the raw value behind a value field's text, reported right
    // after the text.
    virtual void ValueRead(ProbeField /*field*/, const ProbeValue& /*value*/) {}
    // Optional: a failed step, before the library is asked for its text; then
    // that text as the status line shows it, right after the status line.
    virtual void StepFailed(const ProbeFailure& /*failure*/) {}
    virtual void FailureTextRead(const std::string& /*text*/) {}
    // Optional: that text whole (up to 1024 characters), right after it.
    virtual void FailureTextWhole(const std::string& /*text*/) {}
    // Optional: the settings QUILM6283_GetConfig read back, once it succeeded.
    virtual void SettingsReadBack(const int32_t (&/*settings*/)[3]) {}
    // Optional: what QUILM6283_Done returned, which the probe does not judge.
    virtual void DoneReturned(uint32_t /*result*/) {}
    // Optional: a reply the probe reads, for `request` ("identity0", "ain0"),
    // as the library wrote it, before its value is made of it.
    virtual void ReplyRead(const char* /*request*/, const Reply& /*reply*/) {}
    // Optional: each library call as it starts, and its return. Nothing else
    // reaches the view in between. A call that raises is not followed by
    // CallEnded: its exception leaves ProbeSequence.
    virtual void CallStarted(const ProbeCall& /*call*/) {}
    virtual void CallEnded() {}

protected:
    ~ProbeView() = default;
};

// Runs the probe once, to its end, writing each result into `view`.
// `decimalSeparator` is the separator of the user's locale. An exception
// inside a library call ends the run early with a LibraryCallError
// (library_call_error.h), a std::runtime_error. The records it passes the
// library by address are guarded (guarded_records.h); std::bad_alloc when
// the system refuses their pages.
// A run that fails after QUILM6283_Init succeeded leaves the link open, as
// the window program must; with Closed it ends with QUILM6283_Done, so that
// runs that follow one another open no link without closing it.
enum class LinkAfterFailure { LeftOpen, Closed };

// What the probe opens and sets the link with: the window's, unless the
// console program is given others.
struct LinkSetup {
    int32_t settings[3] = {9600, 100, 2};  // SetConfig's setting1..setting3
    int32_t initParams[QUILM6283_INIT_PARAM_WORDS] = {};
};

void ProbeSequence(ProbeView& view, char decimalSeparator,
                   LinkAfterFailure linkAfterFailure = LinkAfterFailure::LeftOpen,
                   const LinkSetup& link = LinkSetup());

}  // namespace probe
