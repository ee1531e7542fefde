// Whether the library can be used, as a pure function of the facts about it:
// the cause, the one line and the library_error object for every way it can
// fail; how an operation's export is found; the walk of the DLLs it needs
// over a system the test sets up; the DLL search order.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "check/dll_search.h"
#include "check/library_check.h"
#include "check/library_operations.h"
#include "tests/library_facts_fixture.h"
#include "tests/row_name.h"

using nlohmann::ordered_json;
using Kind = check::OperationExport::Kind;

namespace {

// One bit for each bound operation, in binding order: Version 0x01, Init 0x02, SetConfig 0x04,
// GetConfig 0x08, Send1 0x10, Send 0x20, Error 0x40, Done 0x80. Clearing a bit makes that
// operation unresolved, so kAll & ~0x20u leaves just QUILM6283_Send without an address. A ninth
// operation would need a wider mask.
constexpr unsigned kAll = 0xFF;
// The load error under which the walk's missing DLLs are taken as the cause. With another code,
// such as the 1114 used below, the same missing DLL goes unmentioned and the cause is init_failed.
constexpr uint32_t kModuleNotFound = 126;

// The library's exports: these names, "NAME=TARGET" forwarded.
PeSpec DllExporting(std::vector<std::string> names) {
    // Only the exports are replaced; machine, characteristics and imports stay those of the plain
    // binding DLL, so a verdict in these rows comes from the names alone.
    PeSpec spec = PlainBindingDll();
    spec.exports = DllWith(std::move(names), {}).exports;
    return spec;
}

// The image checks come first: a file that fails them is not loaded.
check::LibraryFacts NotLoaded(check::LibraryFacts facts) {
    // UsableFacts describes a library that loaded. Putting back a default outcome and resolving
    // nothing makes the facts agree with a file that never reached the loader; otherwise a row
    // could pass on load results its file could not have had.
    facts.load = check::LoadOutcome{};
    Resolve(facts, 0);
    return facts;
}

// Takes facts that already hold an image and a walk, and changes just the load's outcome, so a row
// can combine what the walk found with what the loader said. The facts come by value, so the
// caller's copy is untouched.
check::LibraryFacts LoadFailed(check::LibraryFacts facts, uint32_t error, const char* text) {
    facts.load.loaded = false;
    facts.load.error = error;
    facts.load.text = text;
    // A library that did not load has no addresses to look up, so no operation may stay resolved.
    // The expected cause is still the load's, not missing_operations for eight operations.
    Resolve(facts, 0);
    return facts;
}

// A library importing these DLLs, walked through `system`.
check::LibraryFacts Importing(std::vector<std::string> imports, TestSystem system) {
    // The imports replace those of the plain DLL rather than adding to them, so a row lists
    // KERNEL32.dll itself when it wants it. The order given is the order in which the missing DLLs
    // are reported.
    PeSpec spec = PlainBindingDll();
    spec.imports = std::move(imports);
    // `system` is this function's own copy, so the pointer is good only until the return: the walk
    // has to be finished inside UsableFacts.
    return UsableFacts(spec, &system);
}

// A library whose QUILM6283_Done is forwarded to `forwarder`, unresolved
// after the load unless `resolved`.
check::LibraryFacts ForwardingDone(const std::string& forwarder, TestSystem system, bool resolved = false) {
    // The forward is written into the image, while `resolved` says what the lookup after the load
    // gave. The two are set apart because the lookup's result decides whether the library is
    // usable, and the walk only explains a failure.
    PeSpec spec = PlainBindingDll();
    spec.exports[0].forwarder = forwarder;  // QUILM6283_Done
    check::LibraryFacts facts = UsableFacts(spec, &system);
    // 0xFF & ~0x80 is 0x7F: the seven others stay resolved, so the verdict can concern
    // QUILM6283_Done alone.
    if (!resolved) Resolve(facts, kAll & ~0x80u);
    return facts;
}

// Vendor.dll exports QUILM6283_Done and delay-loads Gone.dll, which is not there.
TestSystem DelayLoadingVendor() {
    // DllWith takes exports, imports and delay-loaded imports in that order. The empty second list
    // matters: with Gone.dll there instead, Vendor.dll itself could not load and the forward would
    // fail for a missing dependency.
    return TestSystem()
        .Dll(kProgramFolder, "Vendor.dll", DllWith({"QUILM6283_Done"}, {}, {"Gone.dll"}))
        .Missing("Gone.dll");
}

// A library importing these DLLs, its QUILM6283_Done forwarded to
// Vendor.QUILM6283_Done.
check::LibraryFacts ForwardingAndImporting(std::vector<std::string> imports, TestSystem system) {
    // Gives the walk two ways to reach a DLL, the import table and the forward, so that the rows
    // can tell which of them counts when the load fails. The operations are left resolved here;
    // both callers pass the result on to LoadFailed, which clears them.
    PeSpec spec = PlainBindingDll();
    spec.imports = std::move(imports);
    spec.exports[0].forwarder = "Vendor.QUILM6283_Done";
    return UsableFacts(spec, &system);
}

// The file was found but its bytes were not had: `path` is set and no image or load is filled in.
// Without `path` the facts would read as not_found.
check::LibraryFacts Unreadable(uint32_t code, const char* text) {
    check::LibraryFacts facts;
    facts.lookedFor = kLibraryPath;
    facts.path = kLibraryPath;
    // An empty text is allowed: the message then drops the colon and goes straight to the code, as
    // in "can't be read (error 1117)".
    facts.unreadable = check::SystemError{code, text};
    return facts;
}

// Machine and header format are set apart so that they can disagree: 0x014C with a PE32+ header is
// an x86 file with the header of 64-bit code, which is judged not_a_dll and not wrong_machine.
check::LibraryFacts OfMachine(uint16_t machine, bool pe32Plus) {
    PeSpec spec = PlainBindingDll();
    spec.machine = machine;
    spec.pe32Plus = pe32Plus;
    return NotLoaded(UsableFacts(spec));
}

// The system's text for error 126. It shows up in the message only when the cause is init_failed;
// a missing_dependency line names the DLLs instead and carries no error number.
const char kNotFoundText[] = "The specified module could not be found.";

// One way the library can be, and the verdict on it. The facts come from a function, so they are
// built when the row's test runs and not with the table; being a plain function pointer, it takes
// only lambdas without captures.
struct JudgeCase {
    const char* name;
    check::LibraryFacts (*facts)();
    const char* libraryError;  // the expected library_error object; null: usable
};

// GoogleTest finds this through the argument's type, so it has to stand in the same namespace as
// JudgeCase. Without it a failing row would be shown as raw bytes, pointers included.
void PrintTo(const JudgeCase& c, std::ostream* out) { *out << c.name; }

// The rows follow the order of the checks: finding the file, reading it, its image, its machine,
// the load, then the operations. The expected objects are raw strings holding JSON, so a backslash
// of a path is written twice there, as JSON needs, and not four times.
const JudgeCase kJudgeCases[] = {
    {"Usable", [] { return UsableFacts(); }, nullptr},
    {"NotFoundOnTheSearchPath",
     [] {
         // With `path` left empty nothing was found. As no path was given either, the message
         // names both the first place and the search path, and the object's path is null.
         check::LibraryFacts facts;
         facts.lookedFor = kLibraryPath;
         return facts;
     },
     R"j({"cause":"not_found","message":"Quilm6283.dll not found: looked for C:\\Probe\\Quilm6283.dll and on the DLL search path","path":null})j"},
    {"GivenPathNotFound",
     [] {
         // A given path is not searched for, so the message leaves out the search path, and the
         // object repeats the path that was asked for where the row above has null.
         check::LibraryFacts facts;
         facts.pathGiven = true;
         facts.lookedFor = "D:\\libs\\Other.dll";
         return facts;
     },
     R"j({"cause":"not_found","message":"D:\\libs\\Other.dll not found","path":"D:\\libs\\Other.dll"})j"},
    {"FolderFoundByTheSearch",
     [] {
         // Something of the right name was found, so the cause is not not_found; `folder` alone
         // decides, with no image and no load to look at.
         check::LibraryFacts facts;
         facts.lookedFor = kLibraryPath;
         facts.path = kLibraryPath;
         facts.folder = true;
         return facts;
     },
     R"j({"cause":"not_a_dll","message":"C:\\Probe\\Quilm6283.dll is a folder, not a DLL","path":"C:\\Probe\\Quilm6283.dll"})j"},
    {"GivenPathAFolder",
     [] {
         // The same verdict as for a folder the search came upon: `pathGiven` changes the wording
         // for a missing file, not for a folder.
         check::LibraryFacts facts;
         facts.pathGiven = true;
         facts.lookedFor = "D:\\libs";
         facts.path = "D:\\libs";
         facts.folder = true;
         return facts;
     },
     R"j({"cause":"not_a_dll","message":"D:\\libs is a folder, not a DLL","path":"D:\\libs"})j"},
    {"AccessDenied", [] { return Unreadable(5, "Access denied."); },
     R"j({"cause":"unreadable","message":"C:\\Probe\\Quilm6283.dll can't be read: Access denied. (error 5)","path":"C:\\Probe\\Quilm6283.dll","error":5})j"},
    {"SharingViolation",
     [] { return Unreadable(32, "The process cannot access the file because it is being used by another process."); },
     R"j({"cause":"unreadable","message":"C:\\Probe\\Quilm6283.dll can't be read: The process cannot access the file because it is being used by another process. (error 32)","path":"C:\\Probe\\Quilm6283.dll","error":32})j"},
    {"UnreadableWithoutText", [] { return Unreadable(1117, ""); },
     R"j({"cause":"unreadable","message":"C:\\Probe\\Quilm6283.dll can't be read (error 1117)","path":"C:\\Probe\\Quilm6283.dll","error":1117})j"},
    {"TooLarge",
     [] {
         // The size is judged before any content, so there is no image in these facts, and the
         // message states the limit and not the file's own size.
         check::LibraryFacts facts;
         facts.lookedFor = kLibraryPath;
         facts.path = kLibraryPath;
         facts.tooLarge = true;
         return facts;
     },
     R"j({"cause":"not_a_dll","message":"C:\\Probe\\Quilm6283.dll is not a DLL: the file is larger than 256 MiB","path":"C:\\Probe\\Quilm6283.dll"})j"},
    {"TextFile", [] { return NotLoaded(FactsOfFile({'h', 'e', 'l', 'l', 'o', '\n'})); },
     R"j({"cause":"not_a_dll","message":"C:\\Probe\\Quilm6283.dll is not a DLL: it does not start with the MZ signature","path":"C:\\Probe\\Quilm6283.dll"})j"},
    {"EmptyFile", [] { return NotLoaded(FactsOfFile({})); },
     R"j({"cause":"not_a_dll","message":"C:\\Probe\\Quilm6283.dll is not a DLL: the file is empty","path":"C:\\Probe\\Quilm6283.dll"})j"},
    {"TruncatedCopy",
     [] {
         // Cutting a well-formed image in half keeps its start, so the MZ check passes and the
         // failure has to come from data that lies past the end.
         std::vector<uint8_t> bytes = BuildPe(PlainBindingDll()).bytes;
         bytes.resize(bytes.size() / 2);
         return NotLoaded(FactsOfFile(bytes));
     },
     R"j({"cause":"not_a_dll","message":"C:\\Probe\\Quilm6283.dll is not a DLL: the file is truncated","path":"C:\\Probe\\Quilm6283.dll"})j"},
    {"X64", [] { return OfMachine(0x8664, true); },
     R"j({"cause":"wrong_machine","message":"C:\\Probe\\Quilm6283.dll is not a 32-bit x86 DLL: it is x64 (machine 0x8664)","path":"C:\\Probe\\Quilm6283.dll","machine":34404})j"},
    {"Arm64", [] { return OfMachine(0xAA64, true); },
     R"j({"cause":"wrong_machine","message":"C:\\Probe\\Quilm6283.dll is not a 32-bit x86 DLL: it is ARM64 (machine 0xAA64)","path":"C:\\Probe\\Quilm6283.dll","machine":43620})j"},
    {"UnknownMachine", [] { return OfMachine(0x0123, false); },
     R"j({"cause":"wrong_machine","message":"C:\\Probe\\Quilm6283.dll is not a 32-bit x86 DLL: it is machine 0x0123","path":"C:\\Probe\\Quilm6283.dll","machine":291})j"},
    // The machine is known before the tables are read, and says more.
    {"X64WithABrokenExportTable",
     [] {
         // A wrong machine and a damaged table in one file, to fix which is reported. If the
         // tables were judged first, this row would come out as not_a_dll.
         PeSpec spec = PlainBindingDll();
         spec.machine = 0x8664;
         spec.pe32Plus = true;
         BuiltPe built = BuildPe(spec);
         // Spoils a single 32-bit field, 24 bytes into the export directory, in the finished
         // bytes; the builder has given the offset, so the rest of the image stays well formed.
         Put32(built.bytes, built.exportDirectory + 24, 0xFFFFFFFF);
         return NotLoaded(FactsOfFile(built.bytes));
     },
     R"j({"cause":"wrong_machine","message":"C:\\Probe\\Quilm6283.dll is not a 32-bit x86 DLL: it is x64 (machine 0x8664)","path":"C:\\Probe\\Quilm6283.dll","machine":34404})j"},
    {"X86BrokenExportTable",
     [] {
         // The same damage as in the x64 row but with the right machine, so the judgement gets as
         // far as the export table. Together the two rows pin the order of the checks.
         BuiltPe built = BuildPe(PlainBindingDll());
         Put32(built.bytes, built.exportDirectory + 24, 0xFFFFFFFF);
         return NotLoaded(FactsOfFile(built.bytes));
     },
     R"j({"cause":"not_a_dll","message":"C:\\Probe\\Quilm6283.dll is not a DLL: its export table is malformed","path":"C:\\Probe\\Quilm6283.dll"})j"},
    {"X86WithAPe32PlusHeader", [] { return OfMachine(0x014C, true); },
     R"j({"cause":"not_a_dll","message":"C:\\Probe\\Quilm6283.dll is not a DLL: its optional header is PE32+, for 64-bit code, though its machine is x86","path":"C:\\Probe\\Quilm6283.dll"})j"},
    {"Program",
     [] {
         PeSpec spec = PlainBindingDll();
         // 0x0102 lacks the PE format's DLL bit, 0x2000, which is what tells a program from a DLL;
         // the rest of the image is that of the usable library.
         spec.characteristics = 0x0102;
         return NotLoaded(UsableFacts(spec));
     },
     R"j({"cause":"not_a_dll","message":"C:\\Probe\\Quilm6283.dll is not a DLL: it is a program, not a DLL","path":"C:\\Probe\\Quilm6283.dll"})j"},
    {"MissingDependency",
     [] {
         // KERNEL32.dll is not set up in the test system and still is not reported, so a row has
         // to mark a DLL as missing for it to count as such.
         return LoadFailed(Importing({"KERNEL32.dll", "Vendor.dll"}, TestSystem().Missing("Vendor.dll")),
                           kModuleNotFound, kNotFoundText);
     },
     R"j({"cause":"missing_dependency","message":"C:\\Probe\\Quilm6283.dll needs Vendor.dll, which was not found","path":"C:\\Probe\\Quilm6283.dll","dependencies":["Vendor.dll"],"chains":[["Quilm6283.dll","Vendor.dll"]]})j"},
    {"TwoMissingDependenciesInImportOrder",
     [] {
         // Zeta before Alpha, with a found DLL between them: sorting the names would break the
         // expected order. Two direct misses share one clause, "which were not found", but each
         // has its own chain.
         return LoadFailed(Importing({"Zeta.dll", "KERNEL32.dll", "Alpha.dll"},
                                     TestSystem().Missing("Zeta.dll").Missing("Alpha.dll")),
                           kModuleNotFound, kNotFoundText);
     },
     R"j({"cause":"missing_dependency","message":"C:\\Probe\\Quilm6283.dll needs Zeta.dll, Alpha.dll, which were not found","path":"C:\\Probe\\Quilm6283.dll","dependencies":["Zeta.dll","Alpha.dll"],"chains":[["Quilm6283.dll","Zeta.dll"],["Quilm6283.dll","Alpha.dll"]]})j"},
    // Not "needs Deep.dll": the chain that needs it.
    {"MissingFurtherDown",
     [] {
         // Vendor.dll is there and only its own import is not. The dependencies list names just
         // the DLL that is missing, Deep.dll; how it is reached is in the chain, which starts at
         // the library itself.
         return LoadFailed(Importing({"KERNEL32.dll", "Vendor.dll"},
                                     TestSystem()
                                         .Dll(kProgramFolder, "Vendor.dll", DllWith({"Vendor_Open"}, {"Deep.dll"}))
                                         .Missing("Deep.dll")),
                           kModuleNotFound, kNotFoundText);
     },
     R"j({"cause":"missing_dependency","message":"C:\\Probe\\Quilm6283.dll needs Vendor.dll, which needs Deep.dll, which was not found","path":"C:\\Probe\\Quilm6283.dll","dependencies":["Deep.dll"],"chains":[["Quilm6283.dll","Vendor.dll","Deep.dll"]]})j"},
    {"MissingThreeLevelsDownAndDirectly",
     [] {
         // Chains of two lengths in one verdict. The direct miss comes first, as Zeta.dll is
         // imported first, and the deeper one is joined with ", and". Vendor.dll and Usb.dll
         // appear in the chain but not among the dependencies, since both were found.
         return LoadFailed(
             Importing({"Zeta.dll", "Vendor.dll"},
                       TestSystem()
                           .Missing("Zeta.dll")
                           .Dll(kProgramFolder, "Vendor.dll", DllWith({"Vendor_Open"}, {"KERNEL32.dll", "Usb.dll"}))
                           .Dll(kProgramFolder, "Usb.dll", DllWith({"Usb_Open"}, {"Hid.dll"}))
                           .Missing("Hid.dll")),
             kModuleNotFound, kNotFoundText);
     },
     R"j({"cause":"missing_dependency","message":"C:\\Probe\\Quilm6283.dll needs Zeta.dll, which was not found, and Vendor.dll, which needs Usb.dll, which needs Hid.dll, which was not found","path":"C:\\Probe\\Quilm6283.dll","dependencies":["Zeta.dll","Hid.dll"],"chains":[["Quilm6283.dll","Zeta.dll"],["Quilm6283.dll","Vendor.dll","Usb.dll","Hid.dll"]]})j"},
    // A imports B imports A: each once, and what B needs besides is found missing.
    {"MissingInACycle",
     [] {
         // The walk has to remember the DLLs it has visited, or A and B would lead to each other
         // without end. Coming back to A.dll must not stop B's remaining imports from being
         // walked, and Usb.dll stands after it for that reason.
         return LoadFailed(Importing({"A.dll"}, TestSystem()
                                                    .Dll(kProgramFolder, "A.dll", DllWith({"A_Open"}, {"B.dll"}))
                                                    .Dll(kProgramFolder, "B.dll", DllWith({"B_Open"}, {"A.dll", "Usb.dll"}))
                                                    .Missing("Usb.dll")),
                           kModuleNotFound, kNotFoundText);
     },
     R"j({"cause":"missing_dependency","message":"C:\\Probe\\Quilm6283.dll needs A.dll, which needs B.dll, which needs Usb.dll, which was not found","path":"C:\\Probe\\Quilm6283.dll","dependencies":["Usb.dll"],"chains":[["Quilm6283.dll","A.dll","B.dll","Usb.dll"]]})j"},
    // The loader stops at a folder of the name and fails.
    {"DependencyIsAFolder",
     [] {
         // The name exists, so "not found" would mislead: the message gives the folder's full path
         // instead. The cause and the object are those of a missing DLL.
         return LoadFailed(Importing({"Vendor.dll"}, TestSystem().Folder(kProgramFolder, "Vendor.dll")), kModuleNotFound,
                           kNotFoundText);
     },
     R"j({"cause":"missing_dependency","message":"C:\\Probe\\Quilm6283.dll needs Vendor.dll, which is a folder: C:\\Probe\\Vendor.dll","path":"C:\\Probe\\Quilm6283.dll","dependencies":["Vendor.dll"],"chains":[["Quilm6283.dll","Vendor.dll"]]})j"},
    {"ApiSetTheSystemLacks",
     [] {
         // Two API sets, one marked absent. The other is not set up at all and must not be
         // reported, which shows that an API set is missing only when the system says so.
         return LoadFailed(Importing({"api-ms-win-bogus-l1-1-0.dll", "api-ms-win-crt-runtime-l1-1-0.dll"},
                                     TestSystem().AbsentApiSet("api-ms-win-bogus-l1-1-0.dll")),
                           kModuleNotFound, kNotFoundText);
     },
     R"j({"cause":"missing_dependency","message":"C:\\Probe\\Quilm6283.dll needs api-ms-win-bogus-l1-1-0.dll, which was not found","path":"C:\\Probe\\Quilm6283.dll","dependencies":["api-ms-win-bogus-l1-1-0.dll"],"chains":[["Quilm6283.dll","api-ms-win-bogus-l1-1-0.dll"]]})j"},
    {"DependencyNameNotPrintable",
     [] {
         // The bytes 0x01 and 0xE8 are shown as \x01 and \xE8 in the message, the dependencies and
         // the chain alike. A raw 0xE8 followed by a dot would not be valid UTF-8 and could not go
         // into the JSON. In the literal the dot ends the hex escape, as it is no hex digit.
         return LoadFailed(Importing({"Bad\x01\xE8.dll"}, TestSystem().Missing("Bad\x01\xE8.dll")), kModuleNotFound,
                           kNotFoundText);
     },
     R"j({"cause":"missing_dependency","message":"C:\\Probe\\Quilm6283.dll needs Bad\\x01\\xE8.dll, which was not found","path":"C:\\Probe\\Quilm6283.dll","dependencies":["Bad\\x01\\xE8.dll"],"chains":[["Quilm6283.dll","Bad\\x01\\xE8.dll"]]})j"},
    // The search is not the loader: what the loader found counts.
    {"DependencyNotFoundByTheSearchButLoaded",
     [] { return Importing({"Vendor.dll"}, TestSystem().Missing("Vendor.dll")); }, nullptr},
    // Loaded at a call, not with the library: a warning, not a cause.
    {"DelayLoadedDllMissing",
     [] {
         // The load succeeded, so a delay-loaded DLL that is not there leaves the library usable.
         PeSpec spec = PlainBindingDll();
         spec.delayImports = {"Extra.dll"};
         // The system needs a name here because UsableFacts takes its address, which a temporary
         // does not have.
         TestSystem system;
         system.Missing("Extra.dll");
         return UsableFacts(spec, &system);
     },
     nullptr},
    {"OnlyADelayLoadedDllMissingWhenTheLoadFailed",
     [] {
         // The same library as in the row above, now failing with error 126. The delay-loaded DLL
         // can't have caused that, so it is not blamed, and the verdict falls back to init_failed
         // with the loader's own words.
         PeSpec spec = PlainBindingDll();
         spec.delayImports = {"Extra.dll"};
         TestSystem system;
         system.Missing("Extra.dll");
         return LoadFailed(UsableFacts(spec, &system), kModuleNotFound, kNotFoundText);
     },
     R"j({"cause":"init_failed","message":"C:\\Probe\\Quilm6283.dll failed to initialise: The specified module could not be found. (error 126)","path":"C:\\Probe\\Quilm6283.dll","error":126})j"},
    {"ModuleNotFoundThoughEveryDependencyWasFound",
     [] { return LoadFailed(UsableFacts(), kModuleNotFound, kNotFoundText); },
     R"j({"cause":"init_failed","message":"C:\\Probe\\Quilm6283.dll failed to initialise: The specified module could not be found. (error 126)","path":"C:\\Probe\\Quilm6283.dll","error":126})j"},
    {"MissingDependencyButAnotherError",
     [] {
         // A DLL is missing by the walk, but 1114 is not the error a missing DLL gives. The
         // loader's word wins, and Vendor.dll is not mentioned.
         return LoadFailed(Importing({"Vendor.dll"}, TestSystem().Missing("Vendor.dll")), 1114,
                           "DLL initialization failed.");
     },
     R"j({"cause":"init_failed","message":"C:\\Probe\\Quilm6283.dll failed to initialise: DLL initialization failed. (error 1114)","path":"C:\\Probe\\Quilm6283.dll","error":1114})j"},
    {"InitFailedWithoutText", [] { return LoadFailed(UsableFacts(), 31, ""); },
     R"j({"cause":"init_failed","message":"C:\\Probe\\Quilm6283.dll failed to initialise (error 31)","path":"C:\\Probe\\Quilm6283.dll","error":31})j"},
    {"InitRaised",
     [] {
         // The code is above the signed 32-bit range: 0xC0000005 has to come out as 3221225477 in
         // both the message and the object, not as a negative number.
         return LoadFailed(UsableFacts(), 0xC0000005,
                           "Access violation at address 10001000 in module 'Quilm6283.dll'. Write of address 00000000");
     },
     R"j({"cause":"init_failed","message":"C:\\Probe\\Quilm6283.dll failed to initialise: Access violation at address 10001000 in module 'Quilm6283.dll'. Write of address 00000000 (error 3221225477)","path":"C:\\Probe\\Quilm6283.dll","error":3221225477})j"},
    {"ForwarderThatDoesNotResolve",
     [] {
         PeSpec spec = PlainBindingDll();
         // Index 3 is QUILM6283_Init in the plain DLL's export table, which has an order of its
         // own: Done is at 0 there, while Init is bit 0x02 in the binding order used on the next
         // lines.
         spec.exports[3].forwarder = "GONE.QUILM6283_Init";
         check::LibraryFacts facts = UsableFacts(spec);
         // 0xFF & ~0x02 is 0xFD, Init alone unresolved. No test system is given, and the expected
         // line says just "lacks QUILM6283_Init", with no word on the forward.
         Resolve(facts, kAll & ~0x02u);
         return facts;
     },
     R"j({"cause":"missing_operations","message":"C:\\Probe\\Quilm6283.dll lacks QUILM6283_Init","path":"C:\\Probe\\Quilm6283.dll","operations":[{"name":"QUILM6283_Init","exported_as":null}]})j"},
    {"ForwardToAMissingDll",
     [] { return ForwardingDone("Vendor.QUILM6283_Done", TestSystem().Missing("Vendor.dll")); },
     R"j({"cause":"missing_dependency","message":"C:\\Probe\\Quilm6283.dll: QUILM6283_Done is forwarded to Vendor.QUILM6283_Done; Vendor.dll was not found","path":"C:\\Probe\\Quilm6283.dll","dependencies":["Vendor.dll"],"chains":[["Quilm6283.dll","Vendor.dll"]]})j"},
    {"ForwardToADllThatLacksIt",
     [] {
         // Vendor.dll is there but has another name in its table. Since no DLL is missing, the
         // cause is missing_operations, and the reason for the failed forward is in the message
         // only; the object has no field for it.
         return ForwardingDone("Vendor.QUILM6283_Done",
                               TestSystem().Dll(kProgramFolder, "Vendor.dll", DllWith({"QUILM6283_Finish"}, {})));
     },
     R"j({"cause":"missing_operations","message":"C:\\Probe\\Quilm6283.dll: QUILM6283_Done is forwarded to Vendor.QUILM6283_Done; Vendor.dll does not export QUILM6283_Done","path":"C:\\Probe\\Quilm6283.dll","operations":[{"name":"QUILM6283_Done","exported_as":null}]})j"},
    {"ForwardToAnOrdinalTheDllLacks",
     [] {
         // A forward may name an ordinal, "#5", instead of a name. Vendor.dll has two exports, too
         // few to reach it, and the message then says "ordinal 5" rather than quoting "#5" as a
         // name.
         return ForwardingDone("Vendor.#5", TestSystem().Dll(kProgramFolder, "Vendor.dll", DllWith({"A", "B"}, {})));
     },
     R"j({"cause":"missing_operations","message":"C:\\Probe\\Quilm6283.dll: QUILM6283_Done is forwarded to Vendor.#5; Vendor.dll does not export ordinal 5","path":"C:\\Probe\\Quilm6283.dll","operations":[{"name":"QUILM6283_Done","exported_as":null}]})j"},
    {"ForwardThatWorks",
     [] {
         // The last argument leaves QUILM6283_Done resolved. A forward as such is no fault: the
         // verdict is the same as for an export of the library's own.
         return ForwardingDone("Vendor.QUILM6283_Done",
                               TestSystem().Dll(kProgramFolder, "Vendor.dll", DllWith({"QUILM6283_Done"}, {})), true);
     },
     nullptr},
    {"ForwardedOnToAMissingDll",
     [] {
         // The forward is followed through a second DLL. The message tells both steps, and the
         // chain lists the DLLs passed on the way, though none of them imports the next.
         return ForwardingDone("Vendor.QUILM6283_Done",
                               TestSystem()
                                   .Dll(kProgramFolder, "Vendor.dll", DllWith({"QUILM6283_Done=Usb.QUILM6283_Done"}, {}))
                                   .Missing("Usb.dll"));
     },
     R"j({"cause":"missing_dependency","message":"C:\\Probe\\Quilm6283.dll: QUILM6283_Done is forwarded to Vendor.QUILM6283_Done, which is forwarded to Usb.QUILM6283_Done; Usb.dll was not found","path":"C:\\Probe\\Quilm6283.dll","dependencies":["Usb.dll"],"chains":[["Quilm6283.dll","Vendor.dll","Usb.dll"]]})j"},
    {"ForwardToADllWhoseImportIsMissing",
     [] {
         // The forward's target exists and exports the name, yet can't be loaded for want of
         // Usb.dll. The message first tells the forward and then what its target needs; the chain
         // runs on from one to the other without a break.
         return ForwardingDone("Vendor.QUILM6283_Done",
                               TestSystem()
                                   .Dll(kProgramFolder, "Vendor.dll", DllWith({"QUILM6283_Done"}, {"Usb.dll"}))
                                   .Missing("Usb.dll"));
     },
     R"j({"cause":"missing_dependency","message":"C:\\Probe\\Quilm6283.dll: QUILM6283_Done is forwarded to Vendor.QUILM6283_Done; Vendor.dll needs Usb.dll, which was not found","path":"C:\\Probe\\Quilm6283.dll","dependencies":["Usb.dll"],"chains":[["Quilm6283.dll","Vendor.dll","Usb.dll"]]})j"},
    // Every DLL below the forward's target that its load needs, at any depth.
    {"ForwardToADllWhoseImportTwoLevelsDownIsMissing",
     [] {
         // One level more than the row above, so a walk that looked only at the target's direct
         // imports would find Usb.dll present and give no reason.
         return ForwardingDone("Vendor.QUILM6283_Done",
                               TestSystem()
                                   .Dll(kProgramFolder, "Vendor.dll", DllWith({"QUILM6283_Done"}, {"Usb.dll"}))
                                   .Dll(kProgramFolder, "Usb.dll", DllWith({"Usb_Open"}, {"Hid.dll"}))
                                   .Missing("Hid.dll"));
     },
     R"j({"cause":"missing_dependency","message":"C:\\Probe\\Quilm6283.dll: QUILM6283_Done is forwarded to Vendor.QUILM6283_Done; Vendor.dll needs Usb.dll, which needs Hid.dll, which was not found","path":"C:\\Probe\\Quilm6283.dll","dependencies":["Hid.dll"],"chains":[["Quilm6283.dll","Vendor.dll","Usb.dll","Hid.dll"]]})j"},
    // What the target delay-loads is loaded at a call, not when the
    // operation is bound: usable when it resolves (with a warning), and
    // when it does not, the walk knows no reason.
    {"ForwardTargetDelayLoadsAMissingDll",
     [] { return ForwardingDone("Vendor.QUILM6283_Done", DelayLoadingVendor(), true); }, nullptr},
    {"ForwardTargetDelayLoadsAMissingDllUnresolved",
     [] { return ForwardingDone("Vendor.QUILM6283_Done", DelayLoadingVendor()); },
     R"j({"cause":"missing_operations","message":"C:\\Probe\\Quilm6283.dll lacks QUILM6283_Done","path":"C:\\Probe\\Quilm6283.dll","operations":[{"name":"QUILM6283_Done","exported_as":null}]})j"},
    // A forward is bound when the operation is looked up: what it brings in
    // is not the library's load.
    {"LoadFailedWithAForwardsDllsMissingToo",
     [] {
         // Two DLLs are missing: Zeta.dll, which the library imports, and Usb.dll, which only the
         // forward's target needs. Only the first can have stopped the load.
         TestSystem system;
         system.Missing("Zeta.dll").Missing("Usb.dll").Dll(kProgramFolder, "Vendor.dll",
                                                           DllWith({"QUILM6283_Done"}, {"Usb.dll"}));
         // The forward's DLL must stay out of both the dependencies and the chains; the expected
         // object has Zeta.dll alone.
         return LoadFailed(ForwardingAndImporting({"KERNEL32.dll", "Zeta.dll"}, system), kModuleNotFound,
                           kNotFoundText);
     },
     R"j({"cause":"missing_dependency","message":"C:\\Probe\\Quilm6283.dll needs Zeta.dll, which was not found","path":"C:\\Probe\\Quilm6283.dll","dependencies":["Zeta.dll"],"chains":[["Quilm6283.dll","Zeta.dll"]]})j"},
    {"OnlyAForwardsDllMissingWhenTheLoadFailed",
     [] {
         // With no missing import left, the forward's missing DLL does not step in as the cause,
         // although the error is 126 and the walk knows of it: the verdict is init_failed.
         return LoadFailed(ForwardingAndImporting({"KERNEL32.dll"}, TestSystem().Missing("Vendor.dll")),
                           kModuleNotFound, kNotFoundText);
     },
     R"j({"cause":"init_failed","message":"C:\\Probe\\Quilm6283.dll failed to initialise: The specified module could not be found. (error 126)","path":"C:\\Probe\\Quilm6283.dll","error":126})j"},
    {"LacksOneAndAForwardLacksAnother",
     [] {
         // QUILM6283_Send is left out of the table while QUILM6283_Done is there as a forward, so
         // two operations fail for different reasons in one verdict.
         PeSpec spec = DllExporting({"QUILM6283_Done=Vendor.QUILM6283_Done", "QUILM6283_Error", "QUILM6283_GetConfig",
                                     "QUILM6283_Init", "QUILM6283_Send1", "QUILM6283_SetConfig", "QUILM6283_Version"});
         TestSystem system;
         system.Dll(kProgramFolder, "Vendor.dll", DllWith({"QUILM6283_Finish"}, {}));
         check::LibraryFacts facts = UsableFacts(spec, &system);
         // 0xA0 is 0x20 | 0x80, Send and Done, which leaves 0x5F resolved. The message gives the
         // plain "lacks" first and then the failed forward after a semicolon; the object lists
         // both in binding order.
         Resolve(facts, kAll & ~0xA0u);
         return facts;
     },
     R"j({"cause":"missing_operations","message":"C:\\Probe\\Quilm6283.dll lacks QUILM6283_Send; QUILM6283_Done is forwarded to Vendor.QUILM6283_Done; Vendor.dll does not export QUILM6283_Done","path":"C:\\Probe\\Quilm6283.dll","operations":[{"name":"QUILM6283_Send","exported_as":null},{"name":"QUILM6283_Done","exported_as":null}]})j"},
    {"NoExportTable",
     [] {
         // An image without an export table is still a DLL, so the cause is missing_operations and
         // not not_a_dll. It names the eight operations in binding order.
         PeSpec spec = PlainBindingDll();
         spec.exportTable = false;
         check::LibraryFacts facts = UsableFacts(spec);
         // Has to follow UsableFacts, which starts with the operations resolved: a library without
         // exports can't have given an address.
         Resolve(facts, 0);
         return facts;
     },
     R"j({"cause":"missing_operations","message":"C:\\Probe\\Quilm6283.dll lacks QUILM6283_Version, QUILM6283_Init, QUILM6283_SetConfig, QUILM6283_GetConfig, QUILM6283_Send1, QUILM6283_Send, QUILM6283_Error, QUILM6283_Done","path":"C:\\Probe\\Quilm6283.dll","operations":[{"name":"QUILM6283_Version","exported_as":null},{"name":"QUILM6283_Init","exported_as":null},{"name":"QUILM6283_SetConfig","exported_as":null},{"name":"QUILM6283_GetConfig","exported_as":null},{"name":"QUILM6283_Send1","exported_as":null},{"name":"QUILM6283_Send","exported_as":null},{"name":"QUILM6283_Error","exported_as":null},{"name":"QUILM6283_Done","exported_as":null}]})j"},
};

// `expected` the library_error object, null for a usable library.
void ExpectLibraryError(const char* expected, const std::optional<check::LibraryError>& error) {
    // Compares optional strings instead of testing has_value(), so that when a library wrongly
    // counts as unusable, the failure prints the message it was given.
    if (!expected) {
        EXPECT_EQ(std::nullopt, error ? std::optional<std::string>(error->message) : std::nullopt);
        return;
    }
    // Guards the dereferences below. ASSERT_TRUE returns from this function only, which is enough,
    // as both callers have nothing left to do after it.
    ASSERT_TRUE(error.has_value()) << expected;
    // An ordered_json keeps the keys as they are written, so the comparison of the dumps below
    // also checks their order; a plain json would sort them and hide a change.
    const ordered_json object = ordered_json::parse(expected);
    // The message is in the object too; comparing it alone first makes a change of wording easy to
    // read in the output.
    EXPECT_EQ(object.at("message").get<std::string>(), error->message);
    // Both sides are dumped by the same code, so spacing and escaping can't differ, only keys,
    // values and their order.
    EXPECT_EQ(object.dump(), check::LibraryErrorJson(*error).dump());
}

// Holds no state: the class exists to give the suite its name and its parameter type.
class Judge : public ::testing::TestWithParam<JudgeCase> {};

// The whole test: the row builds its facts, JudgeLibrary turns them into an error or none, and the
// helper compares. No DLL is loaded and no file is read here.
TEST_P(Judge, CauseLineAndObject) { ExpectLibraryError(GetParam().libraryError, check::JudgeLibrary(GetParam().facts())); }

// Takes in the whole table, so a new row becomes a test without further registration.
INSTANTIATE_TEST_SUITE_P(Facts, Judge, ::testing::ValuesIn(kJudgeCases), RowName());

// A library loaded with these exports, the operations of `resolved` (a bit
// for each, in binding order) resolved by their plain names.
struct ExportsCase {
    // Shown by PrintTo when the row fails.
    const char* name;
    // In export table order. "NAME=TARGET" would make a forward, but no row here uses it.
    std::vector<std::string> exports;
    // Set by hand and not worked out from `exports`, so the two have to agree: a name that is
    // missing or decorated needs its bit cleared. For example 0x7E is 0xFF without 0x01 and 0x80,
    // for the decorated Version and Done.
    unsigned resolved;
    // Not null in any of these rows: each has at least one operation that does not resolve.
    const char* libraryError;
};

// A separate overload for this table's type; the one for JudgeCase does not apply to it.
void PrintTo(const ExportsCase& c, std::ostream* out) { *out << c.name; }

// A decorated export does not make an operation usable, since the lookup goes by the plain name.
// It only adds "(exported as ...)" to the message and fills exported_as, which is null when
// nothing similar is exported. Send1 is no such likeness of Send: a shared beginning is not
// enough.
const ExportsCase kExportsCases[] = {
    {"DoneMissing",
     {"QUILM6283_Error", "QUILM6283_GetConfig", "QUILM6283_Init", "QUILM6283_Send", "QUILM6283_Send1",
      "QUILM6283_SetConfig", "QUILM6283_Version"},
     kAll & ~0x80u,
     R"j({"cause":"missing_operations","message":"C:\\Probe\\Quilm6283.dll lacks QUILM6283_Done","path":"C:\\Probe\\Quilm6283.dll","operations":[{"name":"QUILM6283_Done","exported_as":null}]})j"},
    {"SendMissingThoughSend1IsThere",
     {"QUILM6283_Done", "QUILM6283_Error", "QUILM6283_GetConfig", "QUILM6283_Init", "QUILM6283_Send1",
      "QUILM6283_SetConfig", "QUILM6283_Version"},
     kAll & ~0x20u,
     R"j({"cause":"missing_operations","message":"C:\\Probe\\Quilm6283.dll lacks QUILM6283_Send","path":"C:\\Probe\\Quilm6283.dll","operations":[{"name":"QUILM6283_Send","exported_as":null}]})j"},
    {"VersionAndDoneDecorated",
     {"QUILM6283_Done@4", "QUILM6283_Error", "QUILM6283_GetConfig", "QUILM6283_Init", "QUILM6283_Send",
      "QUILM6283_Send1", "QUILM6283_SetConfig", "_QUILM6283_Version@4"},
     0x7E,
     R"j({"cause":"missing_operations","message":"C:\\Probe\\Quilm6283.dll lacks QUILM6283_Version (exported as _QUILM6283_Version@4), QUILM6283_Done (exported as QUILM6283_Done@4)","path":"C:\\Probe\\Quilm6283.dll","operations":[{"name":"QUILM6283_Version","exported_as":"_QUILM6283_Version@4"},{"name":"QUILM6283_Done","exported_as":"QUILM6283_Done@4"}]})j"},
    {"CdeclUnderscoreNames",
     {"QUILM6283_Done", "QUILM6283_Error", "QUILM6283_GetConfig", "QUILM6283_Init", "_QUILM6283_Send",
      "QUILM6283_Send1", "QUILM6283_SetConfig", "QUILM6283_Version"},
     kAll & ~0x20u,
     R"j({"cause":"missing_operations","message":"C:\\Probe\\Quilm6283.dll lacks QUILM6283_Send (exported as _QUILM6283_Send)","path":"C:\\Probe\\Quilm6283.dll","operations":[{"name":"QUILM6283_Send","exported_as":"_QUILM6283_Send"}]})j"},
};

// Its own suite, because its parameter is a list of names and a mask, not finished facts.
class Exports : public ::testing::TestWithParam<ExportsCase> {};

TEST_P(Exports, CauseLineAndObject) {
    const ExportsCase& c = GetParam();
    // The image gets the row's names, but UsableFacts starts with the operations resolved, so the
    // next line has to put in the row's own mask before the judgement.
    check::LibraryFacts facts = UsableFacts(DllExporting(c.exports));
    Resolve(facts, c.resolved);
    // Ends in the same comparison as the Judge suite, so the message and the object are both
    // checked here too.
    ExpectLibraryError(c.libraryError, check::JudgeLibrary(facts));
}

// The suite's prefix, Names, is also used for FindExport; the two don't clash, as the fixture's
// name is part of the full test name.
INSTANTIATE_TEST_SUITE_P(Names, Exports, ::testing::ValuesIn(kExportsCases), RowName());


// One export table, one operation to look for, and the four things the lookup reports about it.
struct FindCase {
    const char* name;
    std::vector<std::string> exports;  // names; "=TARGET" after a name forwards it
    // The plain name, as the binding asks for it, without underscore or size.
    const char* operation;
    // Exactly one kind for each lookup, and it decides which of the fields below carry anything.
    Kind kind;
    // Filled for a decorated export only; for a plain, forwarded or missing one it is empty, as
    // the name is then either the operation's own or not there.
    const char* exportedAs;
    // The number after the "@". An underscore alone, as in _QUILM6283_Done, is a decoration
    // without a size, so this stays empty and is not 0.
    std::optional<uint32_t> argumentBytes;
    // The target as it stands in the table, DLL and name together; empty unless the kind is
    // Forwarded.
    const char* forwardedTo;
};

// Keeps the vectors and optionals of a row out of the failure output, where the name is enough to
// find it.
void PrintTo(const FindCase& c, std::ostream* out) { *out << c.name; }

// A decoration is at most one underscore before the name and "@" with decimal digits after it, and
// case counts. The size must fit in 32 bits: 4294967295 is taken, 4294967296 makes the export no
// match at all. A plain name wins wherever it stands; among decorated ones the first in the table
// does.
const FindCase kFindCases[] = {
    {"Plain", {"QUILM6283_Init", "QUILM6283_Send"}, "QUILM6283_Send", Kind::Plain, "", std::nullopt, ""},
    {"PlainWinsOverADecorationBeforeIt", {"QUILM6283_Send@20", "QUILM6283_Send"}, "QUILM6283_Send", Kind::Plain, "",
     std::nullopt, ""},
    {"Stdcall", {"QUILM6283_Send@20"}, "QUILM6283_Send", Kind::Decorated, "QUILM6283_Send@20", 20u, ""},
    {"StdcallOtherSize", {"QUILM6283_Send@16"}, "QUILM6283_Send", Kind::Decorated, "QUILM6283_Send@16", 16u, ""},
    {"UnderscoreStdcall", {"_QUILM6283_Error@8"}, "QUILM6283_Error", Kind::Decorated, "_QUILM6283_Error@8", 8u, ""},
    {"UnderscoreOnly", {"_QUILM6283_Done"}, "QUILM6283_Done", Kind::Decorated, "_QUILM6283_Done", std::nullopt, ""},
    {"FirstDecorationInTableOrder", {"_QUILM6283_Done@4", "QUILM6283_Done@4"}, "QUILM6283_Done", Kind::Decorated,
     "_QUILM6283_Done@4", 4u, ""},
    {"LargestSize", {"QUILM6283_Send@4294967295"}, "QUILM6283_Send", Kind::Decorated, "QUILM6283_Send@4294967295",
     4294967295u, ""},
    {"Forwarded", {"QUILM6283_Send=REAL.QUILM6283_Send"}, "QUILM6283_Send", Kind::Forwarded, "", std::nullopt,
     "REAL.QUILM6283_Send"},
    {"AnotherOperationsName", {"QUILM6283_Send1", "QUILM6283_Send1@16"}, "QUILM6283_Send", Kind::Missing, "",
     std::nullopt, ""},
    {"AtWithoutDigits", {"QUILM6283_Send@"}, "QUILM6283_Send", Kind::Missing, "", std::nullopt, ""},
    {"AtWithLetters", {"QUILM6283_Send@2x"}, "QUILM6283_Send", Kind::Missing, "", std::nullopt, ""},
    {"SizeOver32Bits", {"QUILM6283_Send@4294967296"}, "QUILM6283_Send", Kind::Missing, "", std::nullopt, ""},
    {"TwoUnderscores", {"__QUILM6283_Send@20"}, "QUILM6283_Send", Kind::Missing, "", std::nullopt, ""},
    {"OtherCase", {"quilm6283_send"}, "QUILM6283_Send", Kind::Missing, "", std::nullopt, ""},
    {"NoExports", {}, "QUILM6283_Send", Kind::Missing, "", std::nullopt, ""},
};

// Tests the lookup by itself, on a bare list of exports, with no image or load around it.
class FindExport : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindExport, ByPlainOrDecoratedName) {
    const FindCase& c = GetParam();
    std::vector<pe::Export> exports;
    // Keeps the row's order, on which the rows with two candidates depend.
    for (const std::string& entry : c.exports) {
        // Without an "=" this is npos, and substr(0, npos) below takes the whole entry as the
        // name; the check on the forwarder is needed because npos + 1 wraps round to 0.
        const size_t equals = entry.find('=');
        pe::Export e;
        e.name = entry.substr(0, equals);
        if (equals != std::string::npos) e.forwarder = entry.substr(equals + 1);
        exports.push_back(e);
    }
    // The found export is checked field by field, so a wrong kind does not hide what the other
    // fields held.
    const check::OperationExport found = check::FindOperationExport(exports, c.operation);
    EXPECT_EQ(c.kind, found.kind);
    EXPECT_EQ(c.exportedAs, found.exportedAs);
    EXPECT_EQ(c.argumentBytes, found.argumentBytes);
    EXPECT_EQ(c.forwardedTo, found.forwardedTo);
}

INSTANTIATE_TEST_SUITE_P(Names, FindExport, ::testing::ValuesIn(kFindCases), RowName());

// The escape is a backslash, an x and two upper-case hex digits, which keeps a name on one line
// and in plain ASCII whatever bytes a DLL has in its tables.
TEST(ShownName, PrintableAsciiStaysOtherBytesEscaped) {
    EXPECT_EQ("KERNEL32.dll", check::ShownName("KERNEL32.dll"));
    // The literal is split before the b because b is a hex digit: "\xFFb" would be read as one
    // escape too large for a char. 0x7F is the first byte above the printable range, so it is
    // escaped though it is still ASCII.
    EXPECT_EQ("a\\x0A\\x7F\\x80\\xFFb", check::ShownName("a\n\x7F\x80\xFF" "b"));
    // Built by count, since a string made from the literal "\0" would end at the zero byte and be
    // empty.
    EXPECT_EQ("\\x00", check::ShownName(std::string(1, '\0')));
}

// The table's argument bytes are those of the @N in the binding's .def file,
// which links the 32-bit programs.
TEST(BoundOperations, ArgumentBytesAreThoseOfTheDefFile) {
    // The path comes from the build as a macro, so the test reads the very file in the source tree
    // and not a copy of its figures.
    std::ifstream def(QPROBE_DEF_FILE);
    // Without this an unopened file would give an empty list, and the failure would look like a
    // table that doesn't match.
    ASSERT_TRUE(def.good()) << QPROBE_DEF_FILE;
    std::vector<std::string> decorated;
    std::string line;
    while (std::getline(def, line)) {
        std::istringstream words(line);
        std::string word;
        // rfind with position 0 can match only at the start, so it serves as a "begins with". Only
        // a line's first word counts, which passes over blank lines, the file's keywords and
        // whatever follows a name; leading spaces are skipped by the stream.
        if (words >> word && word.rfind("QUILM6283_", 0) == 0) decorated.push_back(word);
    }
    std::vector<std::string> fromTable;
    // Builds the same "NAME@BYTES" form from the table, for example an operation with 8 bytes of
    // arguments ends in "@8".
    for (const check::BoundOperation& operation : check::kBoundOperations)
        fromTable.push_back(std::string(operation.name) + "@" + std::to_string(operation.argumentBytes));
    // Compares the lists as a whole, so the operations must also stand in the same order in both
    // places, and one added to either alone fails here.
    EXPECT_EQ(decorated, fromTable);
}

// The six members are given by position: the program's folder, the system folder, the 16-bit
// system folder, the Windows folder, the current folder and the search path, which is the order
// expected back.
TEST(DllSearch, FoldersInTheLoadersOrder) {
    // The last member is one string split at semicolons. The empty entry between ";;" and the one
    // after the final semicolon are dropped, the quotes around "C:\b c" are removed, and the
    // trailing backslash of "C:\d\" is kept, which InFolder then allows for.
    const check::SearchFolders folders{"C:\\Probe", "C:\\windows\\system32", "C:\\windows\\System", "C:\\windows",
                                     "D:\\work", "C:\\a;;\"C:\\b c\";C:\\d\\;"};
    EXPECT_EQ(std::vector<std::string>({"C:\\Probe", "C:\\windows\\system32", "C:\\windows\\System", "C:\\windows",
                                        "D:\\work", "C:\\a", "C:\\b c", "C:\\d\\"}),
              check::DllSearchOrder(folders));
    // A folder that is not known is empty and is left out. Kept, it would turn into a bare file
    // name when joined.
    const check::SearchFolders sparse{"", "C:\\windows\\system32", "", "", "", ""};
    EXPECT_EQ(std::vector<std::string>({"C:\\windows\\system32"}), check::DllSearchOrder(sparse));
}

// A folder and the path expected when the library's name is put after it.
struct InFolderCase {
    const char* name;
    // May end in either separator, or be empty; the rows cover both.
    const char* folder;
    const char* path;  // of Quilm6283.dll in that folder
};

// Prints the row's name in place of three pointers.
void PrintTo(const InFolderCase& c, std::ostream* out) { *out << c.name; }

// One separator between folder and name: a folder that ends in one, either
// kind, gets no second.
const InFolderCase kInFolderCases[] = {
    {"Backslashes", "C:\\Probe", "C:\\Probe\\Quilm6283.dll"},
    {"TrailingBackslash", "C:\\Probe\\", "C:\\Probe\\Quilm6283.dll"},
    {"TrailingSlash", "Z:/tmp/probe/", "Z:/tmp/probe/Quilm6283.dll"},
    {"SlashesWithoutATrailingOne", "Z:/tmp/probe", "Z:/tmp/probe\\Quilm6283.dll"},
    {"DriveOnly", "C:", "C:\\Quilm6283.dll"},
    {"RootOfADrive", "C:\\", "C:\\Quilm6283.dll"},
    {"NoFolder", "", "Quilm6283.dll"},
};

// A suite for the joining alone, apart from the order in which folders are searched.
class InFolder : public ::testing::TestWithParam<InFolderCase> {};

// The separator added is a backslash even after a path written with slashes: "Z:/tmp/probe" gives
// "Z:/tmp/probe\Quilm6283.dll". An empty folder gets none, since a leading backslash would mean
// the root of the drive.
TEST_P(InFolder, OneSeparatorBetween) { EXPECT_EQ(GetParam().path, check::InFolder(GetParam().folder, "Quilm6283.dll")); }

// Each row differs only in how the folder ends, the one thing the joining looks at.
INSTANTIATE_TEST_SUITE_P(Folders, InFolder, ::testing::ValuesIn(kInFolderCases), RowName());

// FolderOf cuts at the last separator of either kind and drops it, so putting the name back with
// InFolder restores a backslash path.
TEST(DllSearch, PathsAndNames) {
    EXPECT_EQ("C:\\Probe", check::FolderOf("C:\\Probe\\Quilm6283.dll"));
    EXPECT_EQ("Z:/tmp", check::FolderOf("Z:/tmp/a.dll"));
    // A bare name has no folder, which gives an empty string and not ".".
    EXPECT_EQ("", check::FolderOf("a.dll"));
    // Windows file names don't depend on case, so a walk that compared them exactly would take
    // KERNEL32.DLL and kernel32.dll for two DLLs.
    EXPECT_TRUE(check::SameName("KERNEL32.DLL", "kernel32.dll"));
    EXPECT_FALSE(check::SameName("kernel32.dll", "kernel33.dll"));
    // One name is the beginning of the other: the lengths must agree too, not just the characters
    // both have.
    EXPECT_FALSE(check::SameName("kernel32.dll", "kernel32.dl"));
}

// An API set is a name the system maps to a real DLL, not a file to search for, so it has to be
// recognised by its name before any folder is looked at.
TEST(DllSearch, ApiSetsByTheirPrefix) {
    EXPECT_TRUE(check::IsApiSetName("api-ms-win-crt-runtime-l1-1-0.dll"));
    // The prefix is compared without regard to case.
    EXPECT_TRUE(check::IsApiSetName("API-MS-Win-Core-Synch-L1-2-0.dll"));
    EXPECT_TRUE(check::IsApiSetName("ext-ms-win-ntuser-window-l1-1-0.dll"));
    // Begins with "api" but has no hyphen after it: an ordinary file name, so the prefix must be
    // tested with its hyphen.
    EXPECT_FALSE(check::IsApiSetName("apisetschema.dll"));
    EXPECT_FALSE(check::IsApiSetName("KERNEL32.dll"));
    // Shorter than the prefix itself; the answer has to be a plain no, without reading past the
    // end of the name.
    EXPECT_FALSE(check::IsApiSetName("ap"));
}

}  // namespace
