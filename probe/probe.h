// The module probe: one fixed run through the library's operations.
#pragma once

#include <string>

// The seven texts the probe writes.
enum class ProbeField {
    LibraryVersion,  // Label7
    ModuleIdentity,  // Label8
    Ain0,            // Label9
    Cnt0,            // Label10
    Din,             // Label11, DIN0-DIN31
    Dout,            // Label12, DOUT0-DOUT31
    StatusLine,      // panel 0 of the status bar
};

// Where the probe's texts go. Texts may hold NUL characters.
class ProbeView {
public:
    virtual void SetText(ProbeField field, const std::string& text) = 0;

protected:
    ~ProbeView() = default;
};

// Runs the probe once, to its end, writing each result into `view`.
// `decimalSeparator` is the separator of the user's locale. A structured
// exception inside the library ends the run early with a StructuredException
// (fault_guard.h), a std::runtime_error.
void ProbeSequence(ProbeView& view, char decimalSeparator);
