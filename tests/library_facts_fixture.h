// Facts about a library as the Windows side gathers them, made from an image
// the test builds: found at kLibraryPath, its imports found, loaded, every
// operation resolved. Tests change the one fact their case is about.
#pragma once

#include "check/library_facts.h"
#include "tests/pe_builder.h"

extern const char kProgramFolder[];
extern const char kLibraryPath[];

check::LibraryFacts UsableFacts(const PeSpec& spec = PlainBindingDll());

// The same facts for a file with these bytes, which may be no image at all.
check::LibraryFacts FactsOfFile(const std::vector<uint8_t>& bytes);

// Each operation resolved when its bit (1 << binding index) is set.
void Resolve(check::LibraryFacts& facts, unsigned mask);
