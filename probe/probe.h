// The module probe: one fixed run through the library's operations.
#pragma once

#include <cstdint>
#include <string>

#include "Quilm6283.h"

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

// A failed step, behind the status line that reports it.
struct ProbeFailure {
    const char* operation;  // "QUILM6283_Send1"
    const char* request;    // the request the step sent ("cnt0"), null for none
    bool requestStatus;     // the request's status failed, not the call
    uint32_t code;
    const std::string& text;  // the library's text for the code
};

// Where the probe's texts go. Texts may hold NUL characters.
class ProbeView {
public:
    virtual void SetText(ProbeField field, const std::string& text) = 0;

    // Optional: the raw values behind the texts, each reported right after
    // its text, and the failure behind a failure's status line.
    virtual void LibraryVersionRead(uint32_t /*versionTimes100*/) {}
    virtual void IdentityRead(const Reply& /*part0*/, const Reply& /*part1*/,
                              const Reply& /*part2*/) {}
    virtual void Ain0Read(double /*value*/) {}
    // Cnt0, Din and Dout: the joined data bytes.
    virtual void WordRead(ProbeField /*field*/, uint32_t /*value*/) {}
    virtual void StepFailed(const ProbeFailure& /*failure*/) {}

protected:
    ~ProbeView() = default;
};

// Runs the probe once, to its end, writing each result into `view`.
// `decimalSeparator` is the separator of the user's locale. An exception
// inside a library call ends the run early with a LibraryCallError
// (library_call_error.h), a std::runtime_error.
void ProbeSequence(ProbeView& view, char decimalSeparator);
