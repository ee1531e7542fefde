// The console program's binding to Quilm6283.dll: the library check's
// inspection, whose loaded module the delay-load helper then binds the
// operations to.
#pragma once

#include <optional>
#include <string>

#include "check/library_facts.h"

namespace cli {

// The facts about the file at `path`, or the one the loader would take
// (check::InspectLibrary). A module it loaded is the one the operations are
// bound to, and from then on its calls cannot end the process or the
// probe's thread.
check::LibraryFacts InspectAndBind(const std::optional<std::string>& path);

}  // namespace cli
