// Facts about a library as the Windows side gathers them, made from an image
// the test builds: found at kLibraryPath, the DLLs it needs walked through a
// system the test sets up (by default one that holds every DLL in its system
// folder), loaded, every operation resolved. Tests change the one fact their
// case is about.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "check/dependency_tree.h"
#include "check/library_facts.h"
#include "tests/pe_builder.h"

extern const char kProgramFolder[];
extern const char kLibraryPath[];
extern const char kSystemFolder[];

// DLLs for the walk by name: files in folders, folders, API sets, known DLLs.
// A name it holds nothing for is a file of kSystemFolder, not read; a file
// that only one search order finds is found by that one alone.
class TestSystem : public check::DllFinder {
public:
    TestSystem& File(const std::string& folder, const std::string& name, std::vector<uint8_t> bytes,
                     std::optional<check::SearchOrder> only = std::nullopt);
    TestSystem& Dll(const std::string& folder, const std::string& name, const PeSpec& spec,
                    std::optional<check::SearchOrder> only = std::nullopt);
    // A file of that name that cannot be read.
    TestSystem& Unreadable(const std::string& folder, const std::string& name, const std::string& problem);
    TestSystem& Folder(const std::string& folder, const std::string& name);
    TestSystem& Missing(const std::string& name);
    TestSystem& AbsentApiSet(const std::string& name);
    TestSystem& Known(const std::string& name);

    check::DllLocation Find(const std::string& name, check::SearchOrder order) override;
    check::DllFile Read(const std::string& path) override;

    // What the walk asked, in order: "name (load)" or "name (program)" for
    // Find, "read path" for Read.
    std::vector<std::string> asked;

private:
    struct Entry {
        check::DllLocation location;
        std::vector<uint8_t> bytes;
        std::optional<std::string> problem;
        std::optional<check::SearchOrder> only;
    };
    static std::string Key(const std::string& name);
    std::map<std::string, Entry> entries_;
    std::set<std::string> absentApiSets_;
    std::set<std::string> known_;
};

// An image with exports of these names (each exported, "NAME=TARGET" forwarded)
// and imports.
PeSpec DllWith(std::vector<std::string> exports, std::vector<std::string> imports,
               std::vector<std::string> delayImports = {});

check::LibraryFacts UsableFacts(const PeSpec& spec = PlainBindingDll(), TestSystem* system = nullptr);

// The same facts for a file with these bytes, which may be no image at all.
check::LibraryFacts FactsOfFile(const std::vector<uint8_t>& bytes, TestSystem* system = nullptr);

// Each operation resolved when its bit (1 << binding index) is set.
void Resolve(check::LibraryFacts& facts, unsigned mask);
