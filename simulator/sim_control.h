// Test-only control of the simulated module's static build (quilm6283_sim).
// Not part of Quilm6283.dll: the DLL reads Quilm6283.ini instead.
#pragma once

#include <string_view>

namespace sim {

// Closes every link, restarts handle and AuxOut numbering and the count of
// runs (the next Init starts run 1), and puts the default settings back.
void SimReset();

// Replaces the settings with the defaults and then the lines of `text`, as
// if `text` were the settings file, every byte of it (NUL too). Open links
// stay open, and the run goes on.
void SimLoadSettings(std::string_view text);

}  // namespace sim
