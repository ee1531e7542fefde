/*
 * Builds library facts for tests without touching a real file system. FactsOfFile runs the real
 * image reader, identification and dependency walk over bytes in memory, then marks the library as
 * loaded with its operations resolved. The walk asks a TestSystem, which answers Find from its API
 * sets, known DLLs and entries, in that order, and Read from the entries' bytes, noting each
 * question in `asked`. The setup methods return the object, so that calls can be chained.
 */
#include "tests/library_facts_fixture.h"

#include "check/dll_search.h"
#include "check/library_check.h"
#include "check/library_identity.h"

using check::DllLocation;

const char kProgramFolder[] = "C:\\Probe";
const char kLibraryPath[] = "C:\\Probe\\Quilm6283.dll";
const char kSystemFolder[] = "C:\\windows\\system32";

// Lowers ASCII letters only, so "KERNEL32.dll" and "kernel32.DLL" meet in one key; other bytes
// stay as they are.
std::string TestSystem::Key(const std::string& name) {
    std::string key;
    for (char c : name) key += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return key;
}

// There is one entry to a name: a second call with the same name replaces the first, even for
// another folder. The folder must be spelled exactly as kSystemFolder to count as the system's.
TestSystem& TestSystem::File(const std::string& folder, const std::string& name, std::vector<uint8_t> bytes,
                             std::optional<check::SearchOrder> only) {
    Entry entry;
    entry.location.kind = DllLocation::Kind::File;
    entry.location.path = check::InFolder(folder, name);
    entry.location.system = folder == kSystemFolder;
    entry.bytes = std::move(bytes);
    entry.only = only;
    entries_[Key(name)] = std::move(entry);
    return *this;
}

TestSystem& TestSystem::Dll(const std::string& folder, const std::string& name, const PeSpec& spec,
                            std::optional<check::SearchOrder> only) {
    return File(folder, name, BuildPe(spec).bytes, only);
}

TestSystem& TestSystem::Unreadable(const std::string& folder, const std::string& name, const std::string& problem) {
    File(folder, name, {});
    // File has just made or replaced this entry, so the problem can't land on an older one.
    entries_[Key(name)].problem = problem;
    return *this;
}

TestSystem& TestSystem::Folder(const std::string& folder, const std::string& name) {
    Entry entry;
    entry.location.kind = DllLocation::Kind::Folder;
    entry.location.path = check::InFolder(folder, name);
    entries_[Key(name)] = std::move(entry);
    return *this;
}

TestSystem& TestSystem::Missing(const std::string& name) {
    // An empty entry isn't the same as none: Find returns its default location, while a name
    // without an entry is taken to be in the system folder.
    entries_[Key(name)] = Entry{};
    return *this;
}

TestSystem& TestSystem::AbsentApiSet(const std::string& name) {
    absentApiSets_.insert(Key(name));
    return *this;
}

TestSystem& TestSystem::Known(const std::string& name) {
    known_.insert(Key(name));
    return *this;
}

DllLocation TestSystem::Find(const std::string& name, check::SearchOrder order) {
    asked.push_back(name + (order == check::SearchOrder::Load ? " (load)" : " (program)"));
    DllLocation location;
    if (check::IsApiSetName(name)) {
        if (!absentApiSets_.count(Key(name))) location.kind = DllLocation::Kind::ApiSet;
        return location;
    }
    // Checked before the entries, so a known DLL is found in the system folder even if the test
    // also put a file of that name elsewhere.
    if (known_.count(Key(name))) {
        location.kind = DllLocation::Kind::File;
        location.path = check::InFolder(kSystemFolder, name);
        location.system = true;
        location.knownDll = true;
        return location;
    }
    const auto entry = entries_.find(Key(name));
    if (entry == entries_.end()) {
        location.kind = DllLocation::Kind::File;
        location.path = check::InFolder(kSystemFolder, name);
        location.system = true;
        return location;
    }
    // The wrong search order gets the same default location as a missing file.
    if (entry->second.only && *entry->second.only != order) return location;
    return entry->second.location;
}

check::DllFile TestSystem::Read(const std::string& path) {
    asked.push_back("read " + path);
    check::DllFile file;
    // Entries are keyed by name, not path, so they are searched in turn; the path must match
    // exactly, case included.
    for (const auto& entry : entries_) {
        if (entry.second.location.kind != DllLocation::Kind::File || entry.second.location.path != path) continue;
        file.bytes = entry.second.bytes;
        file.problem = entry.second.problem;
        return file;
    }
    file.problem = "can't be read: not a file of the test's system";
    return file;
}

PeSpec DllWith(std::vector<std::string> exports, std::vector<std::string> imports,
               std::vector<std::string> delayImports) {
    PeSpec spec;
    for (const std::string& entry : exports) {
        const size_t equals = entry.find('=');
        // "A=B.C" gives the name "A" and the target "B.C"; without '=' the whole text is the name
        // and the target is empty.
        spec.exports.push_back({entry.substr(0, equals), equals == std::string::npos ? "" : entry.substr(equals + 1)});
    }
    spec.imports = std::move(imports);
    spec.delayImports = std::move(delayImports);
    return spec;
}

check::LibraryFacts FactsOfFile(const std::vector<uint8_t>& bytes, TestSystem* system) {
    check::LibraryFacts facts;
    facts.lookedFor = kLibraryPath;
    facts.path = kLibraryPath;
    const pe::Bytes file{bytes.data(), bytes.size()};
    facts.image = pe::ReadImage(file);
    facts.identity = check::IdentifyFile(file, facts.image);
    // Bytes that aren't a readable image have no imports to walk.
    if (facts.image.problem == pe::Problem::None) {
        // With nothing set up, this system finds every DLL, so the default facts have no missing
        // dependency.
        TestSystem everything;
        check::GatherDependencies(facts, system ? *system : everything);
    }
    facts.load.tried = true;
    facts.load.loaded = true;
    Resolve(facts, 0xFF);
    return facts;
}

check::LibraryFacts UsableFacts(const PeSpec& spec, TestSystem* system) { return FactsOfFile(BuildPe(spec).bytes, system); }

void Resolve(check::LibraryFacts& facts, unsigned mask) {
    // Bit i stands for operation i: mask 0x05 resolves operations 0 and 2 and clears the others.
    for (int i = 0; i < check::kOperationCount; ++i) facts.resolved[i] = (mask >> i) & 1;
}
