#include "tests/library_facts_fixture.h"

const char kProgramFolder[] = "C:\\Probe";
const char kLibraryPath[] = "C:\\Probe\\Quilm6283.dll";

check::LibraryFacts FactsOfFile(const std::vector<uint8_t>& bytes) {
    check::LibraryFacts facts;
    facts.lookedFor = kLibraryPath;
    facts.path = kLibraryPath;
    facts.image = pe::ReadImage(pe::Bytes{bytes.data(), bytes.size()});
    for (const std::string& name : facts.image.image.imports)
        facts.imports.push_back({name, "C:\\windows\\system32\\" + name});
    facts.load.tried = true;
    facts.load.loaded = true;
    Resolve(facts, 0xFF);
    return facts;
}

check::LibraryFacts UsableFacts(const PeSpec& spec) { return FactsOfFile(BuildPe(spec).bytes); }

void Resolve(check::LibraryFacts& facts, unsigned mask) {
    for (int i = 0; i < check::kOperationCount; ++i) facts.resolved[i] = (mask >> i) & 1;
}
