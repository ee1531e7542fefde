// The walk of the DLLs a library needs, over systems the tests set up: each
// DLL once (cycles, a DLL reached twice), its bounds (depth, count, files
// read), where each DLL is and what stands in a missing one's place, the
// search order of each kind of need, and where a forwarder leads.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "check/dependency_tree.h"
#include "check/library_check.h"
#include "tests/library_facts_fixture.h"
#include "tests/row_name.h"

using check::Dependency;
using check::ForwardCheck;
using check::ParseForwarder;

namespace {

// Builds made-up systems of DLLs, runs the check of the library over them and compares what it
// finds with written-out expectations. A test hands a library image and a TestSystem to
// UsableFacts, whose facts hold the DLLs found, the bound reached and where each forwarded export
// leads. DecideLibrary turns those facts into the tree whose chain texts the walk rows compare.
// The system also logs what it is asked, so tests of order and of repeated reads look at that log
// after UsableFacts has run. Rows of the three tables drive the walk, the following of forwarders
// and the parsing of forwarder texts; the parser alone needs no system.
std::string Probe(const std::string& name) { return std::string(kProgramFolder) + "\\" + name; }

// The library's own image, then the system its DLLs are in.
struct WalkCase {
    const char* name;
    // Functions rather than objects: the rows' captureless lambdas convert to these pointers, and
    // the test calls them to build a fresh image and system. What one row's walk logs in its
    // system therefore can't reach another row.
    PeSpec (*library)();
    TestSystem (*system)();
    // Compared as a whole list, so the order counts too: a DLL's own needs come directly after it,
    // before its next sibling. SameDllTwice expects A, then C under A, then B.
    std::vector<std::string> tree;  // each DLL's chain, each under the one that needs it
    const char* stopped;            // the bound reached; null: none
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the row as raw bytes. It must stay in the namespace of the row's type to be
// found.
void PrintTo(const WalkCase& c, std::ostream* out) { *out << c.name; }

// The three escaped bytes are the UTF-8 arrow between two DLLs. A hex escape swallows every hex
// digit that follows it, so the space after the last one is needed: a name starting with A to F
// directly behind it would change the character.
const char kKernel32[] = "Quilm6283.dll \xE2\x86\x92 KERNEL32.dll (C:\\windows\\system32\\KERNEL32.dll)";
const char kMsvcrt[] = "Quilm6283.dll \xE2\x86\x92 msvcrt.dll (C:\\windows\\system32\\msvcrt.dll)";

// The library with its QUILM6283_Done forwarded.
PeSpec ForwardingDone(const char* forwarder) {
    PeSpec spec = PlainBindingDll();
    // The first export of the plain image is QUILM6283_Done. Its imports are left alone, so rows
    // built on this expect the KERNEL32 and msvcrt lines before whatever the forward adds.
    spec.exports[0].forwarder = forwarder;
    return spec;
}

PeSpec Importing(std::vector<std::string> imports) {
    PeSpec spec = PlainBindingDll();
    spec.imports = std::move(imports);
    return spec;
}

// A chain of `count` DLLs, D1.dll importing D2.dll and so on.
TestSystem Chain(int count) {
    TestSystem system;
    // Chain(3) gives D1 importing D2, D2 importing D3 and D3 importing nothing. The library itself
    // must import D1.dll for the walk to enter the chain. Both branches of the conditional spell
    // out the vector type because bare braces can't stand there.
    for (int i = 1; i <= count; ++i)
        system.Dll(kProgramFolder, "D" + std::to_string(i) + ".dll",
                   DllWith({"F"}, i < count ? std::vector<std::string>{"D" + std::to_string(i + 1) + ".dll"}
                                            : std::vector<std::string>{}));
    return system;
}

// The verdict's tree, each DLL's chain.
std::vector<std::string> ChainTexts(const check::LibraryVerdict& verdict) {
    std::vector<std::string> texts;
    for (const check::DependencyRow& dll : verdict.tree) texts.push_back(dll.chainText);
    return texts;
}

// The texts expected for a library that imports the head of Chain. Each is the one before with one
// more hop, so ChainTexts(2) gives the library with D1, then the library with D1 and D2. The row
// with Chain(40) expects the texts up to kMaxDepth only: by the 16 in its stop message, D1 to D16
// are listed and D17 is not looked for.
std::vector<std::string> ChainTexts(int count) {
    std::vector<std::string> texts;
    std::string chain = "Quilm6283.dll";
    for (int i = 1; i <= count; ++i) {
        const std::string name = "D" + std::to_string(i) + ".dll";
        chain += " \xE2\x86\x92 " + name + " (" + Probe(name) + ")";
        texts.push_back(chain);
    }
    return texts;
}

// A DLL that a row's system says nothing about is found in the system folder, as the empty system
// of the first row shows, and an API set name counts as present. A row that wants a DLL absent
// must therefore say so with Missing or AbsentApiSet.
const WalkCase kWalkCases[] = {
    {"SystemDllsNotRead", [] { return PlainBindingDll(); }, [] { return TestSystem(); },
     {"Quilm6283.dll \xE2\x86\x92 KERNEL32.dll (C:\\windows\\system32\\KERNEL32.dll)",
      "Quilm6283.dll \xE2\x86\x92 msvcrt.dll (C:\\windows\\system32\\msvcrt.dll)"},
     nullptr},
    // A imports B imports A: each once.
    {"Cycle", [] { return Importing({"A.dll"}); },
     [] {
         return TestSystem()
             .Dll(kProgramFolder, "A.dll", DllWith({"A_Open"}, {"B.dll"}))
             .Dll(kProgramFolder, "B.dll", DllWith({"B_Open"}, {"A.dll"}));
     },
     {"Quilm6283.dll \xE2\x86\x92 A.dll (C:\\Probe\\A.dll)",
      "Quilm6283.dll \xE2\x86\x92 A.dll (C:\\Probe\\A.dll) \xE2\x86\x92 B.dll (C:\\Probe\\B.dll)"},
     nullptr},
    {"CycleBackToTheLibraryNamedOtherwise", [] { return Importing({"A.dll"}); },
     [] { return TestSystem().Dll(kProgramFolder, "A.dll", DllWith({"A_Open"}, {"QUILM6283.DLL", "quilm6283"})); },
     {"Quilm6283.dll \xE2\x86\x92 A.dll (C:\\Probe\\A.dll)"}, nullptr},
    // Reached through A and through B: once, under the first.
    {"SameDllTwice", [] { return Importing({"A.dll", "B.dll"}); },
     [] {
         // The two importers spell the shared DLL C.dll and c.DLL, and the tree still has three
         // lines, not four: names are matched without regard to case. The line keeps the place and
         // spelling of the first need met.
         return TestSystem()
             .Dll(kProgramFolder, "A.dll", DllWith({"A_Open"}, {"C.dll"}))
             .Dll(kProgramFolder, "B.dll", DllWith({"B_Open"}, {"c.DLL"}))
             .Dll(kProgramFolder, "C.dll", DllWith({"C_Open"}, {}));
     },
     {"Quilm6283.dll \xE2\x86\x92 A.dll (C:\\Probe\\A.dll)",
      "Quilm6283.dll \xE2\x86\x92 A.dll (C:\\Probe\\A.dll) \xE2\x86\x92 C.dll (C:\\Probe\\C.dll)",
      "Quilm6283.dll \xE2\x86\x92 B.dll (C:\\Probe\\B.dll)"},
     nullptr},
    {"ChainAtTheBound", [] { return Importing({"D1.dll"}); }, [] { return Chain(check::kMaxDepth); },
     ChainTexts(check::kMaxDepth), nullptr},
    {"ChainPastTheBound", [] { return Importing({"D1.dll"}); }, [] { return Chain(40); },
     ChainTexts(check::kMaxDepth), "DLLs more than 16 levels down were not looked for"},
    {"WhatStandsInEachPlace",
     [] {
         // Nine imports, nine expected lines in the same order: a DLL that is missing or can't be
         // used keeps its place, with the reason behind it. NoExtension is shown as the import
         // spells it, while the file found for it has .dll added.
         return Importing({"api-ms-win-crt-runtime-l1-1-0.dll", "api-ms-win-bogus-l1-1-0.dll", "kernel32.dll",
                           "Gone.dll", "Folder.dll", "Locked.dll", "Text.dll", "Wide.dll", "NoExtension"});
     },
     [] {
         // An x64 image differs in two places, the machine number and the PE32+ form of its
         // optional header, so both are set. The row expects the file to stay in the tree at its
         // path, with its machine named as the reason.
         PeSpec wide = DllWith({"W"}, {});
         wide.machine = 0x8664;
         wide.pe32Plus = true;
         return TestSystem()
             .AbsentApiSet("api-ms-win-bogus-l1-1-0.dll")
             .Known("kernel32.dll")
             .Missing("Gone.dll")
             .Folder(kProgramFolder, "Folder.dll")
             .Unreadable(kProgramFolder, "Locked.dll", "can't be read: Access denied. (error 5)")
             .File(kProgramFolder, "Text.dll", {'t', 'e', 'x', 't'})
             .Dll(kProgramFolder, "Wide.dll", wide)
             .Dll(kProgramFolder, "NoExtension.dll", DllWith({"N"}, {}));
     },
     {"Quilm6283.dll \xE2\x86\x92 api-ms-win-crt-runtime-l1-1-0.dll (API set)",
      "Quilm6283.dll \xE2\x86\x92 api-ms-win-bogus-l1-1-0.dll: not found",
      "Quilm6283.dll \xE2\x86\x92 kernel32.dll (C:\\windows\\system32\\kernel32.dll, a known DLL)",
      "Quilm6283.dll \xE2\x86\x92 Gone.dll: not found",
      "Quilm6283.dll \xE2\x86\x92 Folder.dll (C:\\Probe\\Folder.dll): a folder, not a DLL",
      "Quilm6283.dll \xE2\x86\x92 Locked.dll (C:\\Probe\\Locked.dll): can't be read: Access denied. (error 5)",
      "Quilm6283.dll \xE2\x86\x92 Text.dll (C:\\Probe\\Text.dll): not a DLL: it does not start with the MZ signature",
      "Quilm6283.dll \xE2\x86\x92 Wide.dll (C:\\Probe\\Wide.dll): not a 32-bit x86 DLL: it is x64 (machine 0x8664)",
      "Quilm6283.dll \xE2\x86\x92 NoExtension (C:\\Probe\\NoExtension.dll)"},
     nullptr},
    // Delay-loaded: the library's and, below one, all it needs.
    {"DelayLoaded",
     [] {
         // Importing clears the plain imports first, so the ordinary need, Vendor.dll, and the
         // delay-loaded Extra.dll are the only two branches below the library.
         PeSpec spec = Importing({"Vendor.dll"});
         spec.delayImports = {"Extra.dll"};
         return spec;
     },
     [] {
         // DllWith takes exports, imports and delay-loaded DLLs, in that order. Under each DLL the
         // imports are listed before the delay-loads: Usb.dll before Hid.dll below Extra.dll.
         // Hid.dll is not set up here, hence its path in the system folder.
         return TestSystem()
             .Dll(kProgramFolder, "Vendor.dll", DllWith({"V"}, {}, {"Vendor2.dll"}))
             .Dll(kProgramFolder, "Extra.dll", DllWith({"E"}, {"Usb.dll"}, {"Hid.dll"}))
             .Missing("Usb.dll")
             .Missing("Vendor2.dll");
     },
     {"Quilm6283.dll \xE2\x86\x92 Vendor.dll (C:\\Probe\\Vendor.dll)",
      "Quilm6283.dll \xE2\x86\x92 Vendor.dll (C:\\Probe\\Vendor.dll) delay-loads Vendor2.dll: not found",
      "Quilm6283.dll delay-loads Extra.dll (C:\\Probe\\Extra.dll)",
      "Quilm6283.dll delay-loads Extra.dll (C:\\Probe\\Extra.dll) \xE2\x86\x92 Usb.dll: not found",
      "Quilm6283.dll delay-loads Extra.dll (C:\\Probe\\Extra.dll) delay-loads Hid.dll (C:\\windows\\system32\\Hid.dll)"},
     nullptr},
    {"Forwarded",
     [] {
         PeSpec spec = PlainBindingDll();
         spec.exports[0].forwarder = "Vendor.QUILM6283_Done";
         return spec;
     },
     [] {
         // An export written as name=target is itself a forwarder, so the walk goes on from
         // Vendor.dll to Usb.dll. Vendor's import Hid.dll comes before that, as imports are listed
         // ahead of forwards.
         return TestSystem()
             .Dll(kProgramFolder, "Vendor.dll", DllWith({"QUILM6283_Done=Usb.Finish"}, {"Hid.dll"}))
             .Dll(kProgramFolder, "Usb.dll", DllWith({"Finish"}, {}))
             .Missing("Hid.dll");
     },
     {"Quilm6283.dll \xE2\x86\x92 KERNEL32.dll (C:\\windows\\system32\\KERNEL32.dll)",
      "Quilm6283.dll \xE2\x86\x92 msvcrt.dll (C:\\windows\\system32\\msvcrt.dll)",
      "Quilm6283.dll forwards to Vendor.dll (C:\\Probe\\Vendor.dll)",
      "Quilm6283.dll forwards to Vendor.dll (C:\\Probe\\Vendor.dll) \xE2\x86\x92 Hid.dll: not found",
      "Quilm6283.dll forwards to Vendor.dll (C:\\Probe\\Vendor.dll) forwards to Usb.dll (C:\\Probe\\Usb.dll)"},
     nullptr},
    // A system DLL is named, never walked, however it is reached: at a
    // forward's end, imported and forwarded to, at a DLL's forward. Its
    // tables are read for the forward's exports only: neither what it
    // imports or delay-loads nor why its file could not be read shows.
    {"SystemDllAtAForward", [] { return ForwardingDone("Sys.QUILM6283_Done"); },
     [] { return TestSystem().Dll(kSystemFolder, "Sys.dll", DllWith({"QUILM6283_Done"}, {"Deep.dll"}, {"Extra.dll"})); },
     {kKernel32, kMsvcrt, "Quilm6283.dll forwards to Sys.dll (C:\\windows\\system32\\Sys.dll)"}, nullptr},
    {"SystemDllImportedThenForwardedTo", [] { return ForwardingDone("KERNEL32.QUILM6283_Done"); },
     [] {
         // Deep.dll and Extra.dll are bait: either would add a line if KERNEL32's own needs were
         // walked. The forward adds no second KERNEL32 line either, because the import already
         // placed it.
         return TestSystem()
             .Dll(kSystemFolder, "KERNEL32.dll", DllWith({"QUILM6283_Done"}, {"Deep.dll"}, {"Extra.dll"}))
             .Missing("Extra.dll");
     },
     {kKernel32, kMsvcrt}, nullptr},
    {"SystemDllAtADependencysForward", [] { return ForwardingDone("Vendor.QUILM6283_Done"); },
     [] {
         // The forward runs from the library to Vendor.dll and on to Sys.dll, where the tree ends.
         // Sys.dll's export forwards to Other.dll and it delay-loads Extra.dll, and neither may
         // show.
         return TestSystem()
             .Dll(kProgramFolder, "Vendor.dll", DllWith({"QUILM6283_Done=Sys.Finish"}, {}))
             .Dll(kSystemFolder, "Sys.dll", DllWith({"Finish=Other.Finish"}, {}, {"Extra.dll"}));
     },
     {kKernel32, kMsvcrt, "Quilm6283.dll forwards to Vendor.dll (C:\\Probe\\Vendor.dll)",
      "Quilm6283.dll forwards to Vendor.dll (C:\\Probe\\Vendor.dll) forwards to Sys.dll "
      "(C:\\windows\\system32\\Sys.dll)"},
     nullptr},
    // As the PE fuzzer found it: a forward to a system DLL that is not x86.
    {"SystemDllAtAForwardNotX86", [] { return ForwardingDone("Sys.QUILM6283_Done"); },
     [] {
         // The number differs from x86's 0x014C in its top bit only. Unlike Wide.dll in the
         // program's folder, a system DLL of another machine gets no reason behind its path; the
         // line is the same as for a good one.
         PeSpec other = DllWith({"QUILM6283_Done"}, {}, {"Extra.dll"});
         other.machine = 0x814C;
         return TestSystem().Dll(kSystemFolder, "Sys.dll", other);
     },
     {kKernel32, kMsvcrt, "Quilm6283.dll forwards to Sys.dll (C:\\windows\\system32\\Sys.dll)"}, nullptr},
    {"SystemDllAtAForwardUnreadable", [] { return ForwardingDone("Sys.QUILM6283_Done"); },
     [] { return TestSystem().Unreadable(kSystemFolder, "Sys.dll", "can't be read: Access denied. (error 5)"); },
     {kKernel32, kMsvcrt, "Quilm6283.dll forwards to Sys.dll (C:\\windows\\system32\\Sys.dll)"}, nullptr},
};

class Walk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(Walk, EachDllOnceAtItsPlace) {
    const WalkCase& c = GetParam();
    TestSystem system = c.system();
    const check::LibraryFacts facts = UsableFacts(c.library(), &system);
    EXPECT_EQ(c.tree, ChainTexts(check::DecideLibrary(facts)));
    // A null becomes an empty optional, so a row without a bound fails if the walk reports one,
    // and the reverse. The full message is compared, number included, so changing a bound means
    // changing the rows that quote it.
    EXPECT_EQ(c.stopped ? std::optional<std::string>(c.stopped) : std::nullopt, facts.dependencies.stopped);
}

INSTANTIATE_TEST_SUITE_P(Systems, Walk, ::testing::ValuesIn(kWalkCases), RowName());

// Matches whole log entries. A search is logged as the DLL's name with the search order in
// brackets, such as "C.dll (load)", and a read as "read " and the full path, so the two can be
// counted apart.
size_t Count(const std::vector<std::string>& asked, const std::string& what) {
    return static_cast<size_t>(std::count(asked.begin(), asked.end(), what));
}

// A DLL reached twice is looked for and read once.
TEST(WalkBounds, ReachedTwiceReadOnce) {
    // Every DLL here has more than one way in: the library needs A and B, A needs C, B needs C and
    // A, and C needs both back. A walk that forgot where it had been would not end, or would ask
    // again.
    TestSystem system;
    system.Dll(kProgramFolder, "A.dll", DllWith({"A_Open"}, {"C.dll"}))
        .Dll(kProgramFolder, "B.dll", DllWith({"B_Open"}, {"C.dll", "A.dll"}))
        .Dll(kProgramFolder, "C.dll", DllWith({"C_Open"}, {"A.dll", "B.dll"}));
    UsableFacts(Importing({"A.dll", "B.dll"}), &system);
    EXPECT_EQ(1u, Count(system.asked, "C.dll (load)"));
    EXPECT_EQ(1u, Count(system.asked, "read " + Probe("C.dll")));
    EXPECT_EQ(1u, Count(system.asked, "A.dll (load)"));
    EXPECT_EQ(1u, Count(system.asked, "read " + Probe("A.dll")));
}

TEST(WalkBounds, NoMoreDllsThanTheBound) {
    std::vector<std::string> imports;
    // None of these names is set up, so they resolve to the system folder and are not read. That
    // keeps the bound on files read out of the way: the bound on DLLs is the one that must stop
    // this walk.
    for (size_t i = 0; i < check::kMaxDlls + 40; ++i) imports.push_back("S" + std::to_string(i) + ".dll");
    TestSystem system;
    const check::LibraryFacts facts = UsableFacts(Importing(imports), &system);
    EXPECT_EQ(check::kMaxDlls, facts.dependencies.dlls.size());
    EXPECT_EQ(std::optional<std::string>("DLLs after the first 256 were not looked for"), facts.dependencies.stopped);
}

// Each DLL of a wide tree imports ten more: the files read stop at the bound,
// the DLLs past it are in the tree, not read.
TEST(WalkBounds, NoMoreFilesReadThanTheBound) {
    // Ten T files with ten L files each make 110 DLLs, under the bound of 256. All 110 can be
    // listed only if every T file is read before the 64 reads run out, since the L names come from
    // the T files. Going down each T before the next would spend 11 reads on each and never reach
    // the last ones. As it is, 10 T and 54 L files are read and 46 are left unread.
    TestSystem system;
    std::vector<std::string> top;
    for (int i = 0; i < 10; ++i) {
        std::vector<std::string> below;
        for (int k = 0; k < 10; ++k) {
            const std::string name = "L" + std::to_string(i) + "_" + std::to_string(k) + ".dll";
            below.push_back(name);
            system.Dll(kProgramFolder, name, DllWith({"F"}, {}));
        }
        top.push_back("T" + std::to_string(i) + ".dll");
        system.Dll(kProgramFolder, top.back(), DllWith({"F"}, below));
    }
    const check::LibraryFacts facts = UsableFacts(Importing(top), &system);
    size_t read = 0;
    size_t unread = 0;
    // rfind with position 0 tests for a prefix, and the true or false result is added as 1 or 0.
    // Searches in the same log don't start with "read " and so don't count.
    for (const std::string& asked : system.asked) read += asked.rfind("read ", 0) == 0;
    for (const Dependency& dll : facts.dependencies.dlls) unread += dll.unread.has_value();
    EXPECT_EQ(check::kMaxDllsRead, read);
    EXPECT_EQ(110u, facts.dependencies.dlls.size());
    EXPECT_EQ(110u - check::kMaxDllsRead, unread);
    EXPECT_EQ(std::optional<std::string>("DLLs after the first 64 read were not read"), facts.dependencies.stopped);
}

// The library's load looks from the library's folder, a forward's target
// and a delay-loaded DLL, loaded once the program runs, from the program's.
TEST(WalkOrder, EachNeedInItsOrder) {
    // One DLL for each kind of need, each importing one more, to show that a DLL below takes over
    // the search order of the need above it: Usb.dll is sought like Vendor.dll, Hid.dll like
    // Fwd.dll and Net.dll like Extra.dll.
    PeSpec spec = Importing({"Vendor.dll"});
    spec.exports[0].forwarder = "Fwd.QUILM6283_Done";
    spec.delayImports = {"Extra.dll"};
    TestSystem system;
    system.Dll(kProgramFolder, "Vendor.dll", DllWith({"V"}, {"Usb.dll"}))
        .Dll(kProgramFolder, "Fwd.dll", DllWith({"QUILM6283_Done"}, {"Hid.dll"}))
        .Dll(kProgramFolder, "Extra.dll", DllWith({"E"}, {"Net.dll"}));
    UsableFacts(spec, &system);
    std::vector<std::string> found;
    for (const std::string& asked : system.asked)
        if (asked.rfind("read ", 0) != 0) found.push_back(asked);
    // The sequence matters as well as the order in brackets: everything the load needs is looked
    // for first, then the forward's target and its imports, then the delay-loaded DLL and its own.
    EXPECT_EQ(std::vector<std::string>({"Vendor.dll (load)", "Usb.dll (load)", "Fwd.dll (program)", "Hid.dll (program)",
                                        "Extra.dll (program)", "Net.dll (program)"}),
              found);
}

// A file only the program's search finds: the library's load does not.
TEST(WalkOrder, FoundOnlyInTheProgramsFolder) {
    TestSystem system;
    // The last argument limits the file to the program's search. An import is looked for in the
    // load's order, so the DLL counts as missing although the file exists.
    system.Dll(kProgramFolder, "Vendor.dll", DllWith({"V"}, {}), check::SearchOrder::Program);
    const check::LibraryFacts facts = UsableFacts(Importing({"Vendor.dll"}), &system);
    EXPECT_EQ(std::vector<std::string>{"Quilm6283.dll \xE2\x86\x92 Vendor.dll: not found"},
              ChainTexts(check::DecideLibrary(facts)));
}

struct FollowCase {
    const char* name;
    const char* forwarder;
    TestSystem (*system)();
    ForwardCheck::Outcome outcome;
    // The forwarder texts in the order followed, starting with the library's own, even when that
    // one can't be parsed.
    std::vector<std::string> hops;
    const char* endsAt;  // the name of the DLL it ends at; null: none in the tree
};

void PrintTo(const FollowCase& c, std::ostream* out) { *out << c.name; }

// Lacks is for a DLL whose exports could be read and don't hold the function; where they can't be
// judged, as with an API set, an unreadable file or another machine, the outcome is Unchecked. A
// folder of the DLL's name counts as DllNotFound. A DLL not found still has its place in the tree,
// so those rows name it as the end. With two exports, ordinal 2 is found and 3 is not.
const FollowCase kFollowCases[] = {
    {"Exports", "Vendor.QUILM6283_Done",
     [] { return TestSystem().Dll(kProgramFolder, "Vendor.dll", DllWith({"QUILM6283_Done"}, {})); },
     ForwardCheck::Outcome::Exports, {"Vendor.QUILM6283_Done"}, "Vendor.dll"},
    {"DllNotFound", "Vendor.QUILM6283_Done", [] { return TestSystem().Missing("Vendor.dll"); },
     ForwardCheck::Outcome::DllNotFound, {"Vendor.QUILM6283_Done"}, "Vendor.dll"},
    {"DllIsAFolder", "Vendor.QUILM6283_Done", [] { return TestSystem().Folder(kProgramFolder, "Vendor.dll"); },
     ForwardCheck::Outcome::DllNotFound, {"Vendor.QUILM6283_Done"}, "Vendor.dll"},
    {"Lacks", "Vendor.QUILM6283_Done",
     [] { return TestSystem().Dll(kProgramFolder, "Vendor.dll", DllWith({"QUILM6283_DoneEx"}, {})); },
     ForwardCheck::Outcome::Lacks, {"Vendor.QUILM6283_Done"}, "Vendor.dll"},
    {"ByOrdinal", "Vendor.#2", [] { return TestSystem().Dll(kProgramFolder, "Vendor.dll", DllWith({"A", "B"}, {})); },
     ForwardCheck::Outcome::Exports, {"Vendor.#2"}, "Vendor.dll"},
    {"ByOrdinalPastTheTable", "Vendor.#3",
     [] { return TestSystem().Dll(kProgramFolder, "Vendor.dll", DllWith({"A", "B"}, {})); },
     ForwardCheck::Outcome::Lacks, {"Vendor.#3"}, "Vendor.dll"},
    // A system DLL is read for its exports.
    {"SystemDllRead", "Sys.QUILM6283_Done",
     [] { return TestSystem().Dll(kSystemFolder, "Sys.dll", DllWith({"Other"}, {})); }, ForwardCheck::Outcome::Lacks,
     {"Sys.QUILM6283_Done"}, "Sys.dll"},
    {"SystemDllNotX86Unchecked", "Sys.QUILM6283_Done",
     [] {
         // The image does export the name, yet the outcome is Unchecked: the export table of a DLL
         // for another machine must not be taken as an answer.
         PeSpec other = DllWith({"QUILM6283_Done"}, {});
         other.machine = 0x814C;
         return TestSystem().Dll(kSystemFolder, "Sys.dll", other);
     },
     ForwardCheck::Outcome::Unchecked, {"Sys.QUILM6283_Done"}, "Sys.dll"},
    // The system resolves its own DLL's forwarder: not followed.
    {"SystemDllForwardsOn", "Sys.QUILM6283_Done",
     [] { return TestSystem().Dll(kSystemFolder, "Sys.dll", DllWith({"QUILM6283_Done=Other.Finish"}, {})); },
     ForwardCheck::Outcome::Exports, {"Sys.QUILM6283_Done"}, "Sys.dll"},
    {"ApiSetUnchecked", "api-ms-win-core-synch-l1-2-0.Sleep", [] { return TestSystem(); },
     ForwardCheck::Outcome::Unchecked, {"api-ms-win-core-synch-l1-2-0.Sleep"}, "api-ms-win-core-synch-l1-2-0.dll"},
    {"UnreadableUnchecked", "Vendor.QUILM6283_Done",
     [] { return TestSystem().Unreadable(kProgramFolder, "Vendor.dll", "can't be read: Access denied. (error 5)"); },
     ForwardCheck::Outcome::Unchecked, {"Vendor.QUILM6283_Done"}, "Vendor.dll"},
    {"ForwardedOn", "Vendor.QUILM6283_Done",
     [] {
         return TestSystem()
             .Dll(kProgramFolder, "Vendor.dll", DllWith({"QUILM6283_Done=Usb.Finish"}, {}))
             .Dll(kProgramFolder, "Usb.dll", DllWith({"Finish"}, {}));
     },
     ForwardCheck::Outcome::Exports, {"Vendor.QUILM6283_Done", "Usb.Finish"}, "Usb.dll"},
    // Round and round: followed to the bound, not judged.
    {"ForwardedInALoop", "A.F",
     [] {
         // The two exports point at each other. The expected hops are nine, the library's own
         // forwarder and eight more, so the last is A.F again and the end is A.dll.
         return TestSystem()
             .Dll(kProgramFolder, "A.dll", DllWith({"F=B.F"}, {}))
             .Dll(kProgramFolder, "B.dll", DllWith({"F=A.F"}, {}));
     },
     ForwardCheck::Outcome::Unchecked, {"A.F", "B.F", "A.F", "B.F", "A.F", "B.F", "A.F", "B.F", "A.F"}, "A.dll"},
    {"BackIntoTheLibrary", "Quilm6283.QUILM6283_Init", [] { return TestSystem(); }, ForwardCheck::Outcome::Exports,
     {"Quilm6283.QUILM6283_Init"}, nullptr},
    {"NoDot", "NoDllHere", [] { return TestSystem(); }, ForwardCheck::Outcome::Malformed, {"NoDllHere"}, nullptr},
};

class Follow : public ::testing::TestWithParam<FollowCase> {};

TEST_P(Follow, ToWhereTheForwarderLeads) {
    const FollowCase& c = GetParam();
    PeSpec spec = PlainBindingDll();
    spec.exports[0].forwarder = c.forwarder;  // QUILM6283_Done
    TestSystem system = c.system();
    const check::LibraryFacts facts = UsableFacts(spec, &system);
    // The facts keep the operations in an order of their own: QUILM6283_Done is the first export
    // of the image but has index 7 here. An assertion that ends the test is needed because the
    // value is dereferenced below; the loop then makes sure that no other operation is taken for
    // forwarded.
    ASSERT_TRUE(facts.forwards[7].has_value());
    for (int i = 0; i < 7; ++i) EXPECT_FALSE(facts.forwards[i].has_value()) << i;
    const ForwardCheck& check = *facts.forwards[7];
    EXPECT_EQ(static_cast<int>(c.outcome), static_cast<int>(check.outcome));
    EXPECT_EQ(c.hops, check.hops);
    // The dll field is an index into the walk's DLLs, except for kLibrary, which stands for no
    // entry there and must be tested before the lookup. A forwarder back into the library and one
    // that can't be parsed both end so.
    EXPECT_EQ(c.endsAt ? std::string(c.endsAt) : std::string("<none>"),
              check.dll == check::kLibrary ? "<none>" : facts.dependencies.dlls.at(check.dll).name);
}

INSTANTIATE_TEST_SUITE_P(Forwarders, Follow, ::testing::ValuesIn(kFollowCases), RowName());

struct ParseCase {
    const char* name;
    const char* forwarder;
    // When false, the three fields below are not compared, and the empty texts in such rows are
    // only fillers.
    bool parses;
    const char* dll;
    const char* function;
    std::optional<uint32_t> ordinal;
};

void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

// The split is at the last dot: "Vendor.v2.Open" gives the DLL Vendor.v2 and the function Open. A
// DLL part without a dot gets .dll added, one with a dot stays as it is. An ordinal leaves the
// function empty and must be all digits and fit 16 bits, so 65535 parses and 65536 does not.
// Nothing before or after the dot fails too.
const ParseCase kParseCases[] = {
    {"Name", "Vendor.QUILM6283_Done", true, "Vendor.dll", "QUILM6283_Done", std::nullopt},
    {"ApiSet", "api-ms-win-core-synch-l1-2-0.Sleep", true, "api-ms-win-core-synch-l1-2-0.dll", "Sleep", std::nullopt},
    {"DllWithADot", "Vendor.v2.Open", true, "Vendor.v2", "Open", std::nullopt},
    {"Ordinal", "OTHER.#7", true, "OTHER.dll", "", 7u},
    {"LargestOrdinal", "OTHER.#65535", true, "OTHER.dll", "", 65535u},
    {"OrdinalPast16Bits", "OTHER.#65536", false, "", "", std::nullopt},
    {"OrdinalWithLetters", "OTHER.#1x", false, "", "", std::nullopt},
    {"OrdinalWithoutDigits", "OTHER.#", false, "", "", std::nullopt},
    {"NoDot", "Vendor", false, "", "", std::nullopt},
    {"NoDll", ".Open", false, "", "", std::nullopt},
    {"NoFunction", "Vendor.", false, "", "", std::nullopt},
};

class Forwarder : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Forwarder, DllAndFunction) {
    const ParseCase& c = GetParam();
    const std::optional<check::ForwardTarget> target = ParseForwarder(c.forwarder);
    ASSERT_EQ(c.parses, target.has_value());
    // Rows that expect a refusal end here, as there is no target to look into.
    if (!target) return;
    EXPECT_EQ(c.dll, target->dll);
    EXPECT_EQ(c.function, target->function);
    EXPECT_EQ(c.ordinal, target->ordinal);
}

INSTANTIATE_TEST_SUITE_P(Texts, Forwarder, ::testing::ValuesIn(kParseCases), RowName());

}  // namespace
