// --check-library's report, text and JSON, and how the console program uses
// the library check: nothing is called when the library cannot be used, the
// line and exit code 4, library_error in the JSON document; the option's
// arguments. Which file it is: its size, hash, time stamp and version
// resource on lines after the path, and the `library` object.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "check/check_report.h"
#include "check/library_identity.h"
#include "cli/cli.h"
#include "probe/fpu.h"
#include "tests/expected_check_report.h"
#include "tests/expected_unreached_json.h"
#include "tests/library_double.h"
#include "tests/library_facts_fixture.h"
#include "tests/row_name.h"
#include "tests/version_resource_writer.h"
#include "tests/window_design.h"

using probe::LoadProgramFpuState;

using nlohmann::ordered_json;

namespace {

// Facts of an image as if read from a file of 123904 bytes with this hash,
// linked at 1600000000 (2020-09-13T12:26:40Z); what the file's version
// resource says stays as read.
check::LibraryFacts Identified(check::LibraryFacts facts) {
    // Works on its own copy, so the caller's facts keep the real size and hash. These three values
    // are spelled out again in IDENTITY_LINES and in the JSON literals further down, so a change
    // here has to be made in those places too. The version resource is left alone, which lets the
    // rows with version strings pass through here.
    facts.identity.size = 123904;
    facts.identity.sha256 = "5d1f0c8e3f7a9b2c4e6d8f0a1b3c5d7e9f1a2b4c6d8e0f1a3b5c7d9e1f2a4b6c";
    facts.image.image.timeDateStamp = 1600000000;
    return facts;
}

// The lines after the path for facts Identified() gives.
#define IDENTITY_LINES                                                                           \
    "size                 123904 bytes\n"                                                        \
    "sha256               5d1f0c8e3f7a9b2c4e6d8f0a1b3c5d7e9f1a2b4c6d8e0f1a3b5c7d9e1f2a4b6c\n" \
    "time stamp           1600000000 (2020-09-13T12:26:40Z)\n"

// Stands where a file with a version resource has four lines: file version, product version,
// product name and company. A resource that merely lacks one string still gets the four lines,
// with "none" for that string, as the row WithOddVersionStrings shows for the product version.
#define NO_VERSION_RESOURCE "version resource     none\n"

// The exports of a library built every wrong way at once: each operation
// offered differently.
check::LibraryFacts MisbuiltFacts() {
    // The result feeds a text row, the large JSON test and the console runs with an unusable
    // library. A change to an export or import here shows up in all of these, so their expected
    // values move together.
    PeSpec spec = PlainBindingDll();
    // Each pair is an exported name and its forwarder, empty when the export is not forwarded. The
    // number after @ is the argument size the name claims: 4 for Version agrees with the binding,
    // 12 for Init does not, since the binding passes 8. QUILM6283_Send has no entry at all, which
    // gives the line "missing".
    spec.exports = {
        {"_QUILM6283_Version@4", ""},  {"QUILM6283_Init@12", ""},
        {"_QUILM6283_SetConfig", ""},  {"QUILM6283_GetConfig", "REAL6283.QUILM6283_GetConfig"},
        {"QUILM6283_Send1", "GONE.Send1"}, {"QUILM6283_Error", ""},
        {"QUILM6283_Done", ""},
    };
    spec.imports = {"KERNEL32.dll", "Vendor.dll"};
    // Vendor.dll is not found by the search, but the loader found it.
    TestSystem system;
    // GONE.dll is found but exports Send and not Send1, so that forwarder fails at the name and
    // not at the file: the outcome is "lacks", not "was not found". REAL6283.dll exports the very
    // name asked for, so GetConfig's forwarder leads to a real export.
    system.Missing("Vendor.dll")
        .Dll(kProgramFolder, "REAL6283.dll", DllWith({"QUILM6283_GetConfig"}, {}))
        .Dll(kProgramFolder, "GONE.dll", DllWith({"Send"}, {}));
    // UsableFacts leaves the load marked as successful even though Vendor.dll is missing to the
    // search. The expected report therefore lists Vendor.dll under "imports not found" but keeps
    // it out of the verdict, which speaks only of operations.
    check::LibraryFacts facts = Identified(UsableFacts(spec, &system));
    // GetConfig's forwarder resolves, Send1's does not; Error and Done are plain.
    Resolve(facts, 0x08 | 0x40 | 0x80);
    return facts;
}

// The load failed for want of a DLL (error 126), nothing resolved.
check::LibraryFacts ModuleNotFound(check::LibraryFacts facts) {
    // Only the outcome is changed here. That a load was tried has to be set already in the facts
    // passed in, as it is in those from UsableFacts, because the report tells "failed" apart from
    // "not tried".
    facts.load.loaded = false;
    facts.load.error = 126;
    facts.load.text = "The specified module could not be found.";
    // The second argument is a bit mask over the operations in report order, Version being bit 0
    // and Done bit 7. Without a loaded module no operation can have an address, so the mask is 0.
    Resolve(facts, 0);
    return facts;
}

// Facts for a path that was found but gave no image: either it is a folder or reading it failed.
// Everything else stays at its default, and the expected reports accordingly go straight from the
// path line to the verdict.
check::LibraryFacts Located(bool folder, std::optional<check::SystemError> unreadable) {
    check::LibraryFacts facts;
    facts.lookedFor = kLibraryPath;
    facts.path = kLibraryPath;
    facts.folder = folder;
    facts.unreadable = unreadable;
    return facts;
}

// With no path set, the report says "not found" and takes the place it looked in from lookedFor,
// so that field is needed for the verdict's wording.
check::LibraryFacts NotFoundFacts() {
    check::LibraryFacts facts;
    facts.lookedFor = kLibraryPath;
    return facts;
}

// The literal and the macros are joined by the preprocessor's neighbours rule for string literals,
// so a comma between them would break the text apart. The label column is 21 characters wide:
// QUILM6283_SetConfig has 19 and is followed by two spaces.
const char kUsableText[] = "path                 C:\\Probe\\Quilm6283.dll\n" IDENTITY_LINES
                           "machine              x86 (0x014C)\n" NO_VERSION_RESOURCE EXPECTED_REPORT_USABLE_AFTER_VERSION;

// A version resource whose strings hold line ends, tabs and letters beyond
// ASCII.
check::LibraryFacts WithOddStrings() {
    // The table has no ProductVersion, which gives "none" in the text and null in the JSON. The
    // text report writes control characters as escapes, so the line end in "2.0\r\n(beta)" becomes
    // \x0D\x0A and the value stays on one line, while letters beyond ASCII come out as plain
    // UTF-8. The JSON keeps the strings as they were read.
    VersionContents contents;
    contents.tables = {{u"040504E2",
                    {{u"FileVersion", u"2.0\r\n(beta)"},
                     {u"ProductName", u"M\u011B\u0159i\u010D\t6283"},
                     {u"CompanyName", u"Spole\u010Dnost\x7F"}}}};
    // The version strings come from real bytes built by DllWithVersion and parsed again.
    // Identified() has to run after that parse, because it replaces the size, hash and time stamp
    // found in those bytes with the fixed ones.
    return Identified(FactsOfFile(DllWithVersion(contents).bytes));
}

// The library with QUILM6283_Done forwarded, the DLLs it needs in `system`.
check::LibraryFacts DoneForwardedTo(const char* forwarder, TestSystem system) {
    // The system is taken by value, so a row can hand over a temporary, and its address is valid
    // for the whole call below. The other operations stay plain exports, which leaves Done's line
    // as the one that varies.
    PeSpec spec = PlainBindingDll();
    spec.exports[0].forwarder = forwarder;  // QUILM6283_Done
    return UsableFacts(spec, &system);
}

// The good case: the forwarder's DLL is in the program's folder and exports the name the forwarder
// asks for.
TestSystem VendorExportingDone() {
    return TestSystem().Dll(kProgramFolder, "Vendor.dll", DllWith({"QUILM6283_Done"}, {}));
}

// The third list given to DllWith holds delay-loaded DLLs, the second ordinary imports. The
// difference matters: a missing delay-loaded DLL leads to a warning, while a missing ordinary
// import of the forwarder's target makes the forwarder fail, as the row with Usb.dll shows.
TestSystem VendorDelayLoadingAMissingDll() {
    return TestSystem()
        .Dll(kProgramFolder, "Vendor.dll", DllWith({"QUILM6283_Done"}, {}, {"Gone.dll"}))
        .Missing("Gone.dll");
}

// The forwarder's DLL itself cannot be found, so the walk ends before any export name is looked
// at.
TestSystem VendorMissing() { return TestSystem().Missing("Vendor.dll"); }

// The facts are given as a function and not as a value, so they are built inside the running test
// and not while the table is initialised. Lambdas in the table must capture nothing, or they would
// not convert to this pointer type.
struct ReportCase {
    const char* name;
    check::LibraryFacts (*facts)();
    const char* text;
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter. Without
// it a failing row would be shown as raw bytes of the struct.
void PrintTo(const ReportCase& c, std::ostream* out) { *out << c.name; }

// Expected texts are whole reports, compared character by character. The bytes \xE2\x86\x92 are
// the UTF-8 form of the arrow between a DLL and what it imports. A hex escape in C++ swallows
// every hex digit after it, so text starting with a digit or a letter from a to f must not follow
// one directly; split the literal there.
const ReportCase kReportCases[] = {
    {"Usable", [] { return Identified(UsableFacts()); }, kUsableText},
    {"WithTheProjectsVersionResource",
     [] { return Identified(FactsOfFile(DllWithVersion(ProjectVersion(u"1.0.0")).bytes)); },
     "path                 C:\\Probe\\Quilm6283.dll\n" IDENTITY_LINES
     "machine              x86 (0x014C)\n"
     "file version         1.0.0\n"
     "product version      1.0.0\n"
     "product name         Quilm6283 Probe\n"
     "company              none\n" EXPECTED_REPORT_USABLE_AFTER_VERSION},
    {"WithOddVersionStrings", WithOddStrings,
     "path                 C:\\Probe\\Quilm6283.dll\n" IDENTITY_LINES
     "machine              x86 (0x014C)\n"
     "file version         2.0\\x0D\\x0A(beta)\n"
     "product version      none\n"
     "product name         M\xC4\x9B\xC5\x99i\xC4\x8D\\x096283\n"
     "company              Spole\xC4\x8Dnost\\x7F\n" EXPECTED_REPORT_USABLE_AFTER_VERSION},
    {"Misbuilt", MisbuiltFacts,
     "path                 C:\\Probe\\Quilm6283.dll\n" IDENTITY_LINES
     "machine              x86 (0x014C)\n" NO_VERSION_RESOURCE
     "QUILM6283_Version    only as _QUILM6283_Version@4: 4 bytes of arguments, as the binding passes\n"
     "QUILM6283_Init       only as QUILM6283_Init@12: 12 bytes of arguments; the binding passes 8\n"
     "QUILM6283_SetConfig  only as _QUILM6283_SetConfig: no argument size in the name\n"
     "QUILM6283_GetConfig  forwarded to REAL6283.QUILM6283_GetConfig\n"
     "QUILM6283_Send1      forwarded to GONE.Send1; GONE.dll does not export Send1\n"
     "QUILM6283_Send       missing\n"
     "QUILM6283_Error      exported\n"
     "QUILM6283_Done       exported\n"
     "imports              KERNEL32.dll, Vendor.dll\n"
     "imports not found    Vendor.dll\n"
     "dependencies         Quilm6283.dll \xE2\x86\x92 KERNEL32.dll (C:\\windows\\system32\\KERNEL32.dll)\n"
     "                     Quilm6283.dll \xE2\x86\x92 Vendor.dll: not found\n"
     "                     Quilm6283.dll forwards to REAL6283.dll (C:\\Probe\\REAL6283.dll)\n"
     "                     Quilm6283.dll forwards to GONE.dll (C:\\Probe\\GONE.dll)\n"
     "delay-loaded         none\n"
     "load                 ok\n"
     EXPECTED_REPORT_CALLING_CONVENTION
     "usable               no: C:\\Probe\\Quilm6283.dll lacks QUILM6283_Version (exported as "
     "_QUILM6283_Version@4), QUILM6283_Init (exported as QUILM6283_Init@12), QUILM6283_SetConfig (exported as "
     "_QUILM6283_SetConfig), QUILM6283_Send; QUILM6283_Send1 is forwarded to GONE.Send1; GONE.dll does not export "
     "Send1\n"},
    {"NotFound", NotFoundFacts,
     "path                 not found\n"
     "usable               no: Quilm6283.dll not found: looked for C:\\Probe\\Quilm6283.dll and on the DLL search "
     "path\n"},
    {"TextFile",
     [] {
         // This row does not go through Identified(), so the size and hash are those worked out
         // from the four bytes themselves. There is no image to read, hence no machine line and no
         // tables in the expected text.
         check::LibraryFacts facts = FactsOfFile({'t', 'e', 'x', 't'});
         // A default LoadOutcome means the load was never tried. It replaces whatever FactsOfFile
         // put there, since a file that is not a DLL would not get as far as loading.
         facts.load = check::LoadOutcome{};
         return facts;
     },
     "path                 C:\\Probe\\Quilm6283.dll\n"
     // As `printf text | sha256sum` gives it.
     "size                 4 bytes\n"
     "sha256               982d9e3eb996f559e633f4d194def3761d909f5a3b647d1a851fead67c32c9d1\n"
     "load                 not tried\n"
     "usable               no: C:\\Probe\\Quilm6283.dll is not a DLL: it does not start with the MZ signature\n"},
    {"X64",
     [] {
         // The machine number and the PE32+ header format are set together, as a real x64 image
         // has both. The export and import tables are still read and reported; the verdict names
         // the machine although every operation is exported.
         PeSpec spec = PlainBindingDll();
         spec.machine = 0x8664;
         spec.pe32Plus = true;
         check::LibraryFacts facts = Identified(UsableFacts(spec));
         // A 32-bit process cannot load an x64 DLL, so the row takes the load as not tried. The
         // report then says so and gives the machine as the reason, not a load error.
         facts.load = check::LoadOutcome{};
         return facts;
     },
     "path                 C:\\Probe\\Quilm6283.dll\n" IDENTITY_LINES
     "machine              x64 (0x8664)\n" NO_VERSION_RESOURCE
     EXPECTED_REPORT_ALL_EXPORTED
     EXPECTED_REPORT_SYSTEM_IMPORTS
     "load                 not tried\n"
     EXPECTED_REPORT_CALLING_CONVENTION
     "usable               no: C:\\Probe\\Quilm6283.dll is not a 32-bit x86 DLL: it is x64 (machine 0x8664)\n"},
    {"DependencyMissingFurtherDown",
     [] {
         // Two DLLs are missing at different depths: msvcrt.dll is imported directly, Deep.dll by
         // Vendor.dll, which itself is found. The report names the needing DLL for the deeper one,
         // and the verdict spells out both chains, the direct one first.
         PeSpec spec = PlainBindingDll();
         spec.imports = {"KERNEL32.dll", "msvcrt.dll", "Vendor.dll"};
         TestSystem system;
         // Missing() also overrides DLLs that the test system would otherwise find in the system
         // folder: in other rows msvcrt.dll is found there without being registered.
         system.Missing("msvcrt.dll").Dll(kProgramFolder, "Vendor.dll", DllWith({"V"}, {"Deep.dll"})).Missing("Deep.dll");
         return ModuleNotFound(Identified(UsableFacts(spec, &system)));
     },
     "path                 C:\\Probe\\Quilm6283.dll\n" IDENTITY_LINES
     "machine              x86 (0x014C)\n" NO_VERSION_RESOURCE
     EXPECTED_REPORT_ALL_EXPORTED
     "imports              KERNEL32.dll, msvcrt.dll, Vendor.dll\n"
     "imports not found    msvcrt.dll, Deep.dll (needed by Vendor.dll)\n"
     "dependencies         Quilm6283.dll \xE2\x86\x92 KERNEL32.dll (C:\\windows\\system32\\KERNEL32.dll)\n"
     "                     Quilm6283.dll \xE2\x86\x92 msvcrt.dll: not found\n"
     "                     Quilm6283.dll \xE2\x86\x92 Vendor.dll (C:\\Probe\\Vendor.dll)\n"
     "                     Quilm6283.dll \xE2\x86\x92 Vendor.dll (C:\\Probe\\Vendor.dll) \xE2\x86\x92 Deep.dll: not found\n"
     "delay-loaded         none\n"
     "load                 failed: The specified module could not be found. (error 126)\n"
     EXPECTED_REPORT_CALLING_CONVENTION
     "usable               no: C:\\Probe\\Quilm6283.dll needs msvcrt.dll, which was not found, and Vendor.dll, which "
     "needs Deep.dll, which was not found\n"},
    {"ForwardToAMissingDll",
     [] {
         // The library's own imports are all found, so the load stays "ok" and only the forwarded
         // operation fails. That is why the verdict speaks of QUILM6283_Done and not of a DLL the
         // library needs.
         check::LibraryFacts facts = Identified(DoneForwardedTo("Vendor.QUILM6283_Done", VendorMissing()));
         // 0x7F has bits 0 to 6 set, which leaves every operation resolved except bit 7, Done.
         Resolve(facts, 0x7F);
         return facts;
     },
     "path                 C:\\Probe\\Quilm6283.dll\n" IDENTITY_LINES
     "machine              x86 (0x014C)\n" NO_VERSION_RESOURCE EXPECTED_REPORT_EXPORTED_BUT_DONE
     "QUILM6283_Done       forwarded to Vendor.QUILM6283_Done; Vendor.dll was not found\n"
     "imports              KERNEL32.dll, msvcrt.dll\n"
     "imports not found    none\n"
     "dependencies         Quilm6283.dll \xE2\x86\x92 KERNEL32.dll (C:\\windows\\system32\\KERNEL32.dll)\n"
     "                     Quilm6283.dll \xE2\x86\x92 msvcrt.dll (C:\\windows\\system32\\msvcrt.dll)\n"
     "                     Quilm6283.dll forwards to Vendor.dll: not found\n"
     "delay-loaded         none\n"
     "load                 ok\n"
     EXPECTED_REPORT_CALLING_CONVENTION
     "usable               no: C:\\Probe\\Quilm6283.dll: QUILM6283_Done is forwarded to Vendor.QUILM6283_Done; "
     "Vendor.dll was not found\n"},
    // Usable, with a warning for each delay-loaded DLL not found.
    {"DelayLoadedDllMissing",
     [] {
         // One delay-loaded DLL is missing and one is found. Both get a line under "delay-loaded",
         // but only Extra.dll gets a warning, and the library stays usable because the load does
         // not need either of them.
         PeSpec spec = PlainBindingDll();
         spec.delayImports = {"Extra.dll", "USER32.dll"};
         TestSystem system;
         system.Missing("Extra.dll");
         return Identified(UsableFacts(spec, &system));
     },
     "path                 C:\\Probe\\Quilm6283.dll\n" IDENTITY_LINES
     "machine              x86 (0x014C)\n" NO_VERSION_RESOURCE
     EXPECTED_REPORT_ALL_EXPORTED
     "imports              KERNEL32.dll, msvcrt.dll\n"
     "imports not found    none\n"
     "dependencies         Quilm6283.dll \xE2\x86\x92 KERNEL32.dll (C:\\windows\\system32\\KERNEL32.dll)\n"
     "                     Quilm6283.dll \xE2\x86\x92 msvcrt.dll (C:\\windows\\system32\\msvcrt.dll)\n"
     "delay-loaded         Quilm6283.dll delay-loads Extra.dll: not found\n"
     "                     Quilm6283.dll delay-loads USER32.dll (C:\\windows\\system32\\USER32.dll)\n"
     "load                 ok\n"
     EXPECTED_REPORT_CALLING_CONVENTION
     "warning              Quilm6283.dll delay-loads Extra.dll: not found; a call that needs it will fail\n"
     "usable               yes\n"},
    {"FolderFoundByTheSearch", [] { return Located(true, std::nullopt); },
     "path                 C:\\Probe\\Quilm6283.dll\n"
     "usable               no: C:\\Probe\\Quilm6283.dll is a folder, not a DLL\n"},
    {"Unreadable", [] { return Located(false, check::SystemError{5, "Access denied."}); },
     "path                 C:\\Probe\\Quilm6283.dll\n"
     "usable               no: C:\\Probe\\Quilm6283.dll can't be read: Access denied. (error 5)\n"},
    // Usable, the forward's target delay-loading a DLL not found: a warning.
    {"ForwardTargetDelayLoadsAMissingDll",
     [] { return Identified(DoneForwardedTo("Vendor.QUILM6283_Done", VendorDelayLoadingAMissingDll())); },
     "path                 C:\\Probe\\Quilm6283.dll\n" IDENTITY_LINES
     "machine              x86 (0x014C)\n" NO_VERSION_RESOURCE EXPECTED_REPORT_EXPORTED_BUT_DONE
     "QUILM6283_Done       forwarded to Vendor.QUILM6283_Done\n"
     "imports              KERNEL32.dll, msvcrt.dll\n"
     "imports not found    none\n"
     "dependencies         Quilm6283.dll \xE2\x86\x92 KERNEL32.dll (C:\\windows\\system32\\KERNEL32.dll)\n"
     "                     Quilm6283.dll \xE2\x86\x92 msvcrt.dll (C:\\windows\\system32\\msvcrt.dll)\n"
     "                     Quilm6283.dll forwards to Vendor.dll (C:\\Probe\\Vendor.dll)\n"
     "delay-loaded         Quilm6283.dll forwards to Vendor.dll (C:\\Probe\\Vendor.dll) delay-loads Gone.dll: not found\n"
     "load                 ok\n"
     EXPECTED_REPORT_CALLING_CONVENTION
     "warning              Quilm6283.dll forwards to Vendor.dll (C:\\Probe\\Vendor.dll) delay-loads Gone.dll: not found; a "
     "call that needs it will fail\n"
     "usable               yes\n"},
    // The library's load failed for want of Zeta.dll; what the forward's
    // target needs is not that load's.
    {"LoadFailedWithAForwardsDllsMissingToo",
     [] {
         // Two DLLs are missing for different reasons: Zeta.dll is an import of the library,
         // Usb.dll an import of the forwarder's target. Usb.dll shows in Done's line and in the
         // dependency tree, but is kept out of "imports not found" and out of the verdict, where
         // it would be a false reason for the failed load.
         PeSpec spec = PlainBindingDll();
         spec.imports = {"KERNEL32.dll", "Zeta.dll"};
         spec.exports[0].forwarder = "Vendor.QUILM6283_Done";
         TestSystem system;
         system.Missing("Zeta.dll").Missing("Usb.dll").Dll(kProgramFolder, "Vendor.dll",
                                                           DllWith({"QUILM6283_Done"}, {"Usb.dll"}));
         return ModuleNotFound(Identified(UsableFacts(spec, &system)));
     },
     "path                 C:\\Probe\\Quilm6283.dll\n" IDENTITY_LINES
     "machine              x86 (0x014C)\n" NO_VERSION_RESOURCE EXPECTED_REPORT_EXPORTED_BUT_DONE
     "QUILM6283_Done       forwarded to Vendor.QUILM6283_Done; Vendor.dll needs Usb.dll, which was not found\n"
     "imports              KERNEL32.dll, Zeta.dll\n"
     "imports not found    Zeta.dll\n"
     "dependencies         Quilm6283.dll \xE2\x86\x92 KERNEL32.dll (C:\\windows\\system32\\KERNEL32.dll)\n"
     "                     Quilm6283.dll \xE2\x86\x92 Zeta.dll: not found\n"
     "                     Quilm6283.dll forwards to Vendor.dll (C:\\Probe\\Vendor.dll)\n"
     "                     Quilm6283.dll forwards to Vendor.dll (C:\\Probe\\Vendor.dll) \xE2\x86\x92 Usb.dll: not found\n"
     "delay-loaded         none\n"
     "load                 failed: The specified module could not be found. (error 126)\n"
     EXPECTED_REPORT_CALLING_CONVENTION
     "usable               no: C:\\Probe\\Quilm6283.dll needs Zeta.dll, which was not found\n"},
};

// Text reports as a whole, one test for each row of kReportCases.
class ReportText : public ::testing::TestWithParam<ReportCase> {};

// The facts are built at this point by the row's function. Comparing the entire text also covers
// the order of the lines, the width of the label column and the line end after the verdict.
TEST_P(ReportText, OneAlignedLinePerItem) {
    EXPECT_EQ(GetParam().text, check::CheckReportText(GetParam().facts()));
}

// RowName() is the name generator for the rows. GoogleTest requires generated names to be unique
// within the suite and made of letters, digits and underscores, so choose a new row's name
// accordingly.
INSTANTIATE_TEST_SUITE_P(Facts, ReportText, ::testing::ValuesIn(kReportCases), RowName());

// How the library stands with QUILM6283_Done, forwarded.
enum class Bound { Resolved, Unresolved, NotLoaded };

// One forwarder, one state of the system and one load result, with the single line they should
// produce. Keeping the walk's view (system) apart from the loader's (bound) lets the rows set the
// two against each other.
struct ForwardLineCase {
    const char* name;
    const char* forwarder;
    TestSystem (*system)();
    // Resolved leaves the facts as UsableFacts made them, Unresolved means loaded but without an
    // address for Done, NotLoaded means the loader was not asked at all.
    Bound bound;
    const char* line;  // QUILM6283_Done's line of the report
};

// Serves the same purpose as the overload for ReportCase: a readable row in GoogleTest's messages.
void PrintTo(const ForwardLineCase& c, std::ostream* out) { *out << c.name; }

// What the loader managed counts; where it did not, or was not asked, what
// the walk found; where the walk found nothing wrong, that it did not resolve.
const ForwardLineCase kForwardLineCases[] = {
    {"Resolved", "Vendor.QUILM6283_Done", VendorExportingDone, Bound::Resolved,
     "forwarded to Vendor.QUILM6283_Done"},
    {"UnresolvedThoughTheWalkFindsItExported", "Vendor.QUILM6283_Done", VendorExportingDone, Bound::Unresolved,
     "forwarded to Vendor.QUILM6283_Done, which does not resolve"},
    {"UnresolvedToAnApiSet", "api-ms-win-core-synch-l1-2-0.Sleep", [] { return TestSystem(); }, Bound::Unresolved,
     "forwarded to api-ms-win-core-synch-l1-2-0.Sleep, which does not resolve"},
    {"NotLoaded", "Vendor.QUILM6283_Done", VendorExportingDone, Bound::NotLoaded, "forwarded to Vendor.QUILM6283_Done"},
    // A DLL the target delay-loads is loaded at a call: no reason it does not bind.
    {"NotLoadedTargetDelayLoadsAMissingDll", "Vendor.QUILM6283_Done", VendorDelayLoadingAMissingDll, Bound::NotLoaded,
     "forwarded to Vendor.QUILM6283_Done"},
    {"UnresolvedTargetDelayLoadsAMissingDll", "Vendor.QUILM6283_Done", VendorDelayLoadingAMissingDll,
     Bound::Unresolved, "forwarded to Vendor.QUILM6283_Done, which does not resolve"},
    {"ResolvedThoughTheWalkFindsNoTarget", "Vendor.QUILM6283_Done", VendorMissing, Bound::Resolved,
     "forwarded to Vendor.QUILM6283_Done"},
    {"NotLoadedNoTarget", "Vendor.QUILM6283_Done", VendorMissing, Bound::NotLoaded,
     "forwarded to Vendor.QUILM6283_Done; Vendor.dll was not found"},
};

class ForwardLine : public ::testing::TestWithParam<ForwardLineCase> {};

// Checks a single line cut from the full report, so that changes to other lines do not disturb
// these rows.
TEST_P(ForwardLine, SaysWhereItLeads) {
    const ForwardLineCase& c = GetParam();
    check::LibraryFacts facts = DoneForwardedTo(c.forwarder, c.system());
    // Clears Done's bit only, with the load still successful. This is the state in which the
    // report may add "which does not resolve".
    if (c.bound == Bound::Unresolved) Resolve(facts, 0x7F);
    if (c.bound == Bound::NotLoaded) {
        // Both steps are needed. Resetting the load alone would leave Done marked as resolved, and
        // clearing the mask alone would describe a library that was loaded but whose operations
        // did not resolve, which is the other case.
        facts.load = check::LoadOutcome{};
        Resolve(facts, 0);
    }
    const std::string text = check::CheckReportText(facts);
    // The leading line end ties the match to the start of a line, so a mention of QUILM6283_Done
    // in the verdict cannot be taken for it. The spaces fill the label column.
    const std::string label = "\nQUILM6283_Done       ";
    const size_t at = text.find(label);
    ASSERT_NE(std::string::npos, at) << text;
    // Since at is the position of the line end before the label, the search for the closing one
    // starts at at + 1. With at = 100 and a label of 22 characters the value starts at 122; if the
    // next line end is at 156, the length is 156 - 100 - 22 = 34, exactly "forwarded to
    // Vendor.QUILM6283_Done".
    EXPECT_EQ(c.line, text.substr(at + label.size(), text.find('\n', at + 1) - at - label.size()));
}

INSTANTIATE_TEST_SUITE_P(Forwards, ForwardLine, ::testing::ValuesIn(kForwardLineCases), RowName());

// Every warning on a line of its own, just before the verdict, which they
// do not change.
TEST(ReportWarnings, LinesBeforeTheVerdict) {
    // Brings about two warnings at once, a damaged delay-load table and a dependency chain that is
    // too deep, to fix their order as well as their place.
    PeSpec spec = PlainBindingDll();
    spec.imports = {"D1.dll"};
    spec.delayImports = {"Extra.dll"};
    TestSystem system;
    // Builds a chain in which D1.dll needs D2.dll and so on up to D20.dll, which needs a D21.dll
    // that is never registered. That gap does not show as a missing DLL, because the walk gives up
    // after D16.dll.
    for (int i = 1; i <= 20; ++i)
        system.Dll(kProgramFolder, "D" + std::to_string(i) + ".dll", DllWith({"F"}, {"D" + std::to_string(i + 1) + ".dll"}));
    BuiltPe built = BuildPe(spec);
    // The damage is done to the finished bytes, after BuildPe has laid out a valid table and
    // reported where it is. The broken entry is the table's only one, so Extra.dll never becomes
    // part of the tree.
    Put32(built.bytes, built.delayImportDirectory + 4, 0x90000);
    const std::string text = check::CheckReportText(FactsOfFile(built.bytes, &system));
    const size_t warnings = text.find("\nwarning ");
    // Has to stop the test, because substr below throws when given npos.
    ASSERT_NE(std::string::npos, warnings) << text;
    // Taking everything from the first warning to the end of the report shows that nothing stands
    // between the warnings and the verdict and nothing after it.
    EXPECT_EQ("\nwarning              Quilm6283.dll's delay-load import table is malformed: the DLLs listed are those "
              "before the fault\n"
              "warning              the walk stopped: DLLs more than 16 levels down were not looked for\n"
              "usable               yes\n",
              text.substr(warnings));
    const ordered_json report = check::CheckReportJson(FactsOfFile(built.bytes, &system));
    EXPECT_EQ(ordered_json::parse(R"j(["Quilm6283.dll's delay-load import table is malformed: the DLLs listed are those before the fault", "the walk stopped: DLLs more than 16 levels down were not looked for"])j"),
              report.at("warnings"));
    // The same reason as in the warning, but without the words "the walk stopped: " in front. It
    // is null when the walk came to its natural end, as in the misbuilt library's document.
    EXPECT_EQ("DLLs more than 16 levels down were not looked for", report.at("dependency_walk_stopped"));
    // One entry for each level from D1.dll to D16.dll. D17.dll lies one level too deep and is not
    // listed, not even as missing.
    EXPECT_EQ(16u, report.at("dependency_tree").size());
}

TEST(ReportJson, EveryItemOfAMisbuiltLibrary) {
    // The value 332 is 0x014C, the x86 machine number, in decimal. argument_bytes is null where
    // the exported name carries no size, whereas binding_argument_bytes is given for every
    // operation. library_error lists the operations in report order, so Send1 comes before Send
    // there, although the message puts the missing ones first and the failed forwarder last.
    const ordered_json expected = ordered_json::parse(R"j({
      "usable": false,
      "path": "C:\\Probe\\Quilm6283.dll",
      "machine": 332,
      "machine_name": "x86",
      "library": {"path": "C:\\Probe\\Quilm6283.dll", "size": 123904,
                  "sha256": "5d1f0c8e3f7a9b2c4e6d8f0a1b3c5d7e9f1a2b4c6d8e0f1a3b5c7d9e1f2a4b6c",
                  "time_stamp": 1600000000, "time_stamp_utc": "2020-09-13T12:26:40Z", "machine": 332,
                  "machine_name": "x86", "file_version": null, "product_version": null, "product_name": null,
                  "company": null},
      "operations": [
        {"name": "QUILM6283_Version", "export": "decorated", "exported_as": "_QUILM6283_Version@4",
         "argument_bytes": 4, "binding_argument_bytes": 4, "forwarded_to": null, "resolved": false, "forward": null},
        {"name": "QUILM6283_Init", "export": "decorated", "exported_as": "QUILM6283_Init@12",
         "argument_bytes": 12, "binding_argument_bytes": 8, "forwarded_to": null, "resolved": false, "forward": null},
        {"name": "QUILM6283_SetConfig", "export": "decorated", "exported_as": "_QUILM6283_SetConfig",
         "argument_bytes": null, "binding_argument_bytes": 16, "forwarded_to": null, "resolved": false,
         "forward": null},
        {"name": "QUILM6283_GetConfig", "export": "forwarded", "exported_as": null,
         "argument_bytes": null, "binding_argument_bytes": 16, "forwarded_to": "REAL6283.QUILM6283_GetConfig",
         "resolved": true,
         "forward": {"hops": ["REAL6283.QUILM6283_GetConfig"], "outcome": "exports", "dll": "REAL6283.dll",
                     "path": "C:\\Probe\\REAL6283.dll"}},
        {"name": "QUILM6283_Send1", "export": "forwarded", "exported_as": null,
         "argument_bytes": null, "binding_argument_bytes": 16, "forwarded_to": "GONE.Send1", "resolved": false,
         "forward": {"hops": ["GONE.Send1"], "outcome": "lacks", "dll": "GONE.dll", "path": "C:\\Probe\\GONE.dll"}},
        {"name": "QUILM6283_Send", "export": "missing", "exported_as": null,
         "argument_bytes": null, "binding_argument_bytes": 20, "forwarded_to": null, "resolved": false, "forward": null},
        {"name": "QUILM6283_Error", "export": "plain", "exported_as": null,
         "argument_bytes": null, "binding_argument_bytes": 8, "forwarded_to": null, "resolved": true, "forward": null},
        {"name": "QUILM6283_Done", "export": "plain", "exported_as": null,
         "argument_bytes": null, "binding_argument_bytes": 4, "forwarded_to": null, "resolved": true, "forward": null}
      ],
      "imports": [
        {"name": "KERNEL32.dll", "found": true, "path": "C:\\windows\\system32\\KERNEL32.dll"},
        {"name": "Vendor.dll", "found": false, "path": null}
      ],
      "missing_further_down": [],
      "dependency_tree": [
        {"name": "KERNEL32.dll", "chain": ["Quilm6283.dll", "KERNEL32.dll"], "need": "import", "group": "load",
         "found": true, "path": "C:\\windows\\system32\\KERNEL32.dll", "folder": null, "api_set": false,
         "known_dll": false, "system": true, "unread": null},
        {"name": "Vendor.dll", "chain": ["Quilm6283.dll", "Vendor.dll"], "need": "import", "group": "load",
         "found": false, "path": null, "folder": null, "api_set": false, "known_dll": false, "system": false,
         "unread": null},
        {"name": "REAL6283.dll", "chain": ["Quilm6283.dll", "REAL6283.dll"], "need": "forward", "group": "forward",
         "found": true, "path": "C:\\Probe\\REAL6283.dll", "folder": null, "api_set": false, "known_dll": false,
         "system": false, "unread": null},
        {"name": "GONE.dll", "chain": ["Quilm6283.dll", "GONE.dll"], "need": "forward", "group": "forward",
         "found": true, "path": "C:\\Probe\\GONE.dll", "folder": null, "api_set": false, "known_dll": false,
         "system": false, "unread": null}
      ],
      "dependency_walk_stopped": null,
      "load": {"tried": true, "loaded": true, "error": null, "message": null},
      "calling_convention": "not checked: it shows only when an operation is called",
      "warnings": [],
      "library_error": {
        "cause": "missing_operations",
        "message": "C:\\Probe\\Quilm6283.dll lacks QUILM6283_Version (exported as _QUILM6283_Version@4), QUILM6283_Init (exported as QUILM6283_Init@12), QUILM6283_SetConfig (exported as _QUILM6283_SetConfig), QUILM6283_Send; QUILM6283_Send1 is forwarded to GONE.Send1; GONE.dll does not export Send1",
        "path": "C:\\Probe\\Quilm6283.dll",
        "operations": [
          {"name": "QUILM6283_Version", "exported_as": "_QUILM6283_Version@4"},
          {"name": "QUILM6283_Init", "exported_as": "QUILM6283_Init@12"},
          {"name": "QUILM6283_SetConfig", "exported_as": "_QUILM6283_SetConfig"},
          {"name": "QUILM6283_Send1", "exported_as": null},
          {"name": "QUILM6283_Send", "exported_as": null}
        ]
      }
    })j");
    // Comparing indented dumps instead of the values checks the order of the keys too, and lets
    // GoogleTest show a difference line by line.
    EXPECT_EQ(expected.dump(2), check::CheckReportJson(MisbuiltFacts()).dump(2));
}

// A library that needs a DLL two levels down: the chain to it, and the
// names of the DLLs not found as before.
TEST(ReportJson, MissingDependencyWithItsChain) {
    // Vendor.dll comes before Zeta.dll in the import table, yet Zeta.dll is expected first below:
    // DLLs missing directly under the library are listed ahead of those further down.
    PeSpec spec = PlainBindingDll();
    spec.imports = {"KERNEL32.dll", "Vendor.dll", "Zeta.dll"};
    TestSystem system;
    system.Dll(kProgramFolder, "Vendor.dll", DllWith({"V"}, {"Usb.dll"})).Missing("Usb.dll").Missing("Zeta.dll");
    check::LibraryFacts facts = UsableFacts(spec, &system);
    // Set by hand and not with ModuleNotFound(), so the load has no message text. The test looks
    // only at the dependencies and their chains.
    facts.load.loaded = false;
    facts.load.error = 126;
    Resolve(facts, 0);
    const ordered_json report = check::CheckReportJson(facts);
    EXPECT_EQ(ordered_json::parse(R"j(["Zeta.dll", "Usb.dll"])j"), report.at("library_error").at("dependencies"));
    // The chains run parallel to the dependencies above: entry n is the way from the library to
    // missing DLL n, with both ends included.
    EXPECT_EQ(ordered_json::parse(R"j([["Quilm6283.dll", "Zeta.dll"], ["Quilm6283.dll", "Vendor.dll", "Usb.dll"]])j"),
              report.at("library_error").at("chains"));
    // Holds the indirect ones only. Zeta.dll is left out because its own entry under imports
    // already says it was not found.
    EXPECT_EQ(ordered_json::parse(R"j(["Usb.dll"])j"), report.at("missing_further_down"));
}

// The version resource's strings as read, beside the file's identity.
TEST(ReportJson, LibraryWithItsVersionResource) {
    const ordered_json report = check::CheckReportJson(WithOddStrings());
    EXPECT_EQ(ordered_json::parse(R"j({"path": "C:\\Probe\\Quilm6283.dll", "size": 123904,
                  "sha256": "5d1f0c8e3f7a9b2c4e6d8f0a1b3c5d7e9f1a2b4c6d8e0f1a3b5c7d9e1f2a4b6c",
                  "time_stamp": 1600000000, "time_stamp_utc": "2020-09-13T12:26:40Z", "machine": 332,
                  "machine_name": "x86", "file_version": "2.0\r\n(beta)", "product_version": null,
                  "product_name": "M\u011b\u0159i\u010d\t6283", "company": "Spole\u010dnost\u007f"})j")
                  .dump(2),
              report.at("library").dump(2));
}

// A default ordered_json is null, so these lines ask for a key that exists and holds null; at()
// throws if the key is left out. The tables are empty arrays instead, which a reader can loop over
// without checking for null first.
TEST(ReportJson, NotFoundHasNoTablesAndNoPath) {
    const ordered_json report = check::CheckReportJson(NotFoundFacts());
    EXPECT_EQ(false, report.at("usable"));
    EXPECT_EQ(ordered_json(), report.at("path"));
    EXPECT_EQ(ordered_json(), report.at("machine"));
    EXPECT_EQ(ordered_json(), report.at("library").at("path"));
    EXPECT_EQ(ordered_json(), report.at("library").at("sha256"));
    EXPECT_EQ(ordered_json::array(), report.at("operations"));
    EXPECT_EQ(ordered_json::array(), report.at("imports"));
    EXPECT_EQ("not_found", report.at("library_error").at("cause"));
}

// A usable library has no library_error key at all, not a null one, so its presence alone tells a
// reader that something is wrong.
TEST(ReportJson, UsableHasNoLibraryError) {
    const ordered_json report = check::CheckReportJson(UsableFacts());
    EXPECT_EQ(true, report.at("usable"));
    EXPECT_FALSE(report.contains("library_error")) << report.dump();
}

// The API set resolves without a file: found, at no path, in the imports
// and in the tree.
TEST(ReportJson, ApiSetFoundWithoutAPath) {
    // Appending keeps the two default imports, so the API set is the third entry, index 2, in both
    // lists.
    PeSpec spec = PlainBindingDll();
    spec.imports.push_back("api-ms-win-crt-runtime-l1-1-0.dll");
    const ordered_json report = check::CheckReportJson(UsableFacts(spec));
    const ordered_json& imports = report.at("imports");
    // Stops the test on a wrong size, because indexing a constant JSON array past its end is
    // undefined. The same holds for the tree below.
    ASSERT_EQ(3u, imports.size());
    EXPECT_EQ(ordered_json::parse(R"j({"name": "api-ms-win-crt-runtime-l1-1-0.dll", "found": true, "path": null})j")
                  .dump(),
              imports[2].dump());
    // Only the tree marks the entry as an API set. In the imports list it can be told from a DLL
    // with a file just by the null path next to "found": true.
    const ordered_json& tree = report.at("dependency_tree");
    ASSERT_EQ(3u, tree.size());
    EXPECT_EQ(ordered_json::parse(R"j({"name": "api-ms-win-crt-runtime-l1-1-0.dll",
                                      "chain": ["Quilm6283.dll", "api-ms-win-crt-runtime-l1-1-0.dll"],
                                      "need": "import", "group": "load", "found": true, "path": null,
                                      "folder": null, "api_set": true, "known_dll": false, "system": false,
                                      "unread": null})j")
                  .dump(),
              tree[2].dump());
}

// Fills the place of the platform's text conversion and changes nothing, so the output can be
// compared with the report byte for byte.
std::string Identity(const std::string& text) { return text; }

// A platform whose library check answers with these facts and remembers the
// paths it was asked for.
struct Inspected {
    // Tests may change these facts after Platform() has been called, as the inspector copies them
    // anew at each request.
    check::LibraryFacts facts;
    // One entry for each request, std::nullopt when no path was given. An empty vector therefore
    // shows that the library was never looked for.
    std::vector<std::optional<std::string>> asked;
    // Kept in step with asked. An absent timeout is stored as 0, so these entries cannot tell it
    // from a timeout of zero milliseconds.
    std::vector<uint32_t> loadTimeouts;  // 0: none

    // The inspector captures this object by pointer, so the object has to outlive the platform and
    // must not be moved or copied in between; otherwise the requests would be recorded in the
    // wrong place.
    cli::Platform Platform() {
        return {[] { return '.'; }, Identity,
                [this](const std::optional<std::string>& path, const std::optional<cli::CallTimeout>& timeout) {
                    asked.push_back(path);
                    loadTimeouts.push_back(timeout ? timeout->milliseconds : 0);
                    return facts;
                }};
    }
};

// usable picks between UsableFacts() and MisbuiltFacts(), and the exit code follows from it: 0 or
// 4.
struct CheckRunCase {
    const char* name;
    std::vector<std::string> arguments;
    bool usable;
    std::optional<std::string> path;  // the path the check is asked for
    int exitCode;
};

void PrintTo(const CheckRunCase& c, std::ostream* out) { *out << c.name; }

// The rows with --json show that the option may stand on either side of --check-library, and that
// it is not taken for the path when it comes directly after it.
const CheckRunCase kCheckRunCases[] = {
    {"Usable", {"--check-library"}, true, std::nullopt, 0},
    {"Unusable", {"--check-library"}, false, std::nullopt, 4},
    {"GivenPath", {"--check-library", "D:\\libs\\Quilm6283.dll"}, true, std::string("D:\\libs\\Quilm6283.dll"), 0},
    {"JsonAfterIt", {"--check-library", "--json"}, false, std::nullopt, 4},
    {"JsonBeforeItAndAPath", {"--json", "--check-library", "other.dll"}, true, std::string("other.dll"), 0},
};

class CheckRun : public ::testing::TestWithParam<CheckRunCase> {};

TEST_P(CheckRun, ReportsWithoutCallingTheLibrary) {
    const CheckRunCase& c = GetParam();
    // The record behind RecordedCalls() is shared by the tests of this program. Without the reset,
    // calls from an earlier probe run would make the check for an empty record fail.
    ResetLibraryDouble();
    Inspected inspected{c.usable ? UsableFacts() : MisbuiltFacts(), {}, {}};
    const cli::Output output = cli::Run(c.arguments, inspected.Platform());
    EXPECT_EQ(c.exitCode, output.exitCode);
    EXPECT_EQ("", output.err);
    // Exactly one request, with the path as given on the command line. Comparing the whole vector
    // also catches a second inspection.
    EXPECT_EQ(std::vector<std::optional<std::string>>({c.path}), inspected.asked);
    EXPECT_TRUE(RecordedCalls().empty()) << RecordedCalls().size() << " calls";
    bool json = false;
    for (const std::string& argument : c.arguments) json = json || argument == "--json";
    if (json) {
        // The JSON dump has no line end of its own, so the program adds one. The text report
        // already ends with one and is printed as it is.
        EXPECT_EQ(check::CheckReportJson(inspected.facts).dump(2) + "\n", output.out);
    } else {
        EXPECT_EQ(check::CheckReportText(inspected.facts), output.out);
    }
}

INSTANTIATE_TEST_SUITE_P(Arguments, CheckRun, ::testing::ValuesIn(kCheckRunCases), RowName());

// A plain probe run, without arguments, still inspects the library first. When that fails,
// standard output stays empty and the reason goes to standard error behind the program's name.
TEST(ProbeRun, UnusableLibraryIsNotCalled) {
    ResetLibraryDouble();
    Inspected inspected{NotFoundFacts(), {}, {}};
    const cli::Output output = cli::Run({}, inspected.Platform());
    EXPECT_EQ(4, output.exitCode);
    EXPECT_EQ("", output.out);
    EXPECT_EQ("Quilm6283ProbeCli: Quilm6283.dll not found: looked for C:\\Probe\\Quilm6283.dll and on the DLL "
              "search path\n",
              output.err);
    EXPECT_EQ(std::vector<std::optional<std::string>>({std::nullopt}), inspected.asked);
    EXPECT_TRUE(RecordedCalls().empty()) << RecordedCalls().size() << " calls";
}

// With --json the failure is told twice: in full in the document on standard output and as the
// one-line message on standard error.
TEST(ProbeRun, UnusableLibraryInTheJsonDocument) {
    ResetLibraryDouble();
    Inspected inspected{MisbuiltFacts(), {}, {}};
    const cli::Output output = cli::Run({"--json"}, inspected.Platform());
    EXPECT_EQ(4, output.exitCode);
    // parse throws if standard output holds anything besides the one document, so a stray line of
    // text would fail the test here.
    const ordered_json document = ordered_json::parse(output.out);
    // The usual shape: every text and value, none reached.
    EXPECT_EQ(UnreachedTexts<ordered_json>(), document.at("texts"));
    EXPECT_EQ(UnreachedValues<ordered_json>(), document.at("values"));
    // The facts are built a second time for the expected value. The probe's library_error must be
    // the same object the check prints, so the two outputs cannot drift apart.
    EXPECT_EQ(check::CheckReportJson(MisbuiltFacts()).at("library_error").dump(), document.at("library_error").dump());
    EXPECT_EQ("Quilm6283ProbeCli: " + document.at("library_error").at("message").get<std::string>() + "\n",
              output.err);
    EXPECT_TRUE(RecordedCalls().empty()) << RecordedCalls().size() << " calls";
}

TEST(ProbeRun, UsableLibraryIsProbed) {
    ResetLibraryDouble();
    Inspected inspected{UsableFacts(), {}, {}};
    const cli::Output output = cli::Run({}, inspected.Platform());
    EXPECT_EQ(0, output.exitCode) << output.err;
    // rfind with position 0 can only match at the very start, so this asks whether the output
    // begins with the first caption and its value, without fixing the rest.
    EXPECT_EQ(0u, output.out.rfind(std::string(tests::Caption(0)) + ": 1.05\n", 0)) << output.out;
    // Guards the two lines below: front() and back() on an empty record are undefined.
    ASSERT_FALSE(RecordedCalls().empty());
    // Only the two ends of the sequence are fixed: the version is asked first and Done comes last.
    // The calls in between are free to change without touching this test.
    EXPECT_EQ(Operation::Version, RecordedCalls().front().operation);
    EXPECT_EQ(Operation::Done, RecordedCalls().back().operation);
}

// Loaded in a process of its own, the library may not finish loading in
// time (exit 5, as a call that does not return), or end that process while
// it loads (unusable, exit 4); the check reports either as a failed load.
TEST(ProbeRun, ALoadThatDidNotEndOrEndedItsProcess) {
    const struct {
        const char* name;
        // Decides between the two outcomes. The test sets endedProcess to its opposite, so a row
        // always describes exactly one of them.
        bool timedOut;
        uint32_t error;
        const char* text;
        int exitCode;
    } rows[] = {
        {"TimedOut", true, 1460, "loading it did not end within 3 s (its DllMain did not return)", 5},
        {"EndedItsProcess", false, 0, "loading it ended the library's process with exit code 0", 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ResetLibraryDouble();
        Inspected inspected{UsableFacts(), {}, {}};
        // Clears the successful load from UsableFacts before the failed one is filled in, while
        // the path and the tables stay. Setting tried is needed, since a cleared outcome would
        // read as "not tried".
        inspected.facts.load = {};
        inspected.facts.load.tried = true;
        inspected.facts.load.error = row.error;
        inspected.facts.load.text = row.text;
        inspected.facts.load.timedOut = row.timedOut;
        inspected.facts.load.endedProcess = !row.timedOut;
        // The 3 seconds match the wording in the first row, but nothing is waited for: the
        // inspector returns the prepared facts at once.
        const cli::Output probed = cli::Run({"--timeout", "3"}, inspected.Platform());
        // The probe tells the two apart, 5 for a load that ran out of time and 4 for one that
        // ended its process. In both cases no operation may have been called.
        EXPECT_EQ(row.exitCode, probed.exitCode);
        EXPECT_EQ("", probed.out);
        EXPECT_EQ("Quilm6283ProbeCli: " + *inspected.facts.path + " failed to initialise: " + row.text + "\n",
                  probed.err);
        EXPECT_TRUE(RecordedCalls().empty()) << RecordedCalls().size() << " calls";
        const cli::Output checked = cli::Run({"--check-library"}, inspected.Platform());
        // The check answers 4 for both rows, also for the timeout: it did finish its own work, and
        // its finding is that the library cannot be used.
        EXPECT_EQ(4, checked.exitCode);
        // The line end directly after the text shows that no "(error ...)" is added here, not even
        // for the row with error 1460, unlike the failed loads in the report rows above.
        EXPECT_NE(std::string::npos, checked.out.find("\nload                 failed: " + std::string(row.text) + "\n"))
            << checked.out;
    }
}

// Every probe document says which library answered, as the check found it;
// an unusable one too.
TEST(ProbeRun, EveryDocumentNamesTheLibrary) {
    // With a usable library the probe really runs against the double, with a misbuilt one it stops
    // early. Both documents must carry the same library object.
    for (const bool usable : {true, false}) {
        ResetLibraryDouble();
        Inspected inspected{usable ? UsableFacts() : MisbuiltFacts(), {}, {}};
        // A size that appears nowhere else in these tests, so finding it in the document shows
        // that it came from this inspection's facts.
        inspected.facts.identity.size = 123456;
        const cli::Output output = cli::Run({"--json"}, inspected.Platform());
        const ordered_json document = ordered_json::parse(output.out);
        ASSERT_TRUE(document.contains("library")) << output.out;
        EXPECT_EQ(ordered_json(123456), document.at("library").at("size")) << usable;
        EXPECT_EQ(check::LibraryIdentityJson(inspected.facts).dump(), document.at("library").dump()) << usable;
    }
}

// Help, version and usage errors need no library.
TEST(ProbeRun, HelpVersionAndUsageErrorsCheckNothing) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, {"--version"}, {"--bogus"}, {"--check-library", ""}}) {
        // Facts of a library that is not found would give exit code 4 if they were asked for, so a
        // needless check would show in both expectations below.
        Inspected inspected{NotFoundFacts(), {}, {}};
        const cli::Output output = cli::Run(arguments, inspected.Platform());
        EXPECT_NE(4, output.exitCode) << arguments[0];
        EXPECT_TRUE(inspected.asked.empty()) << arguments[0];
    }
}

// An empty argument is not the same as none: without an operand the option uses the default
// search, while an empty one is refused and not quietly treated as that default.
TEST(CheckLibraryOption, EmptyPathIsAUsageError) {
    const cli::Options options = cli::ParseArguments({"--check-library", ""});
    EXPECT_EQ(cli::Options::Action::UsageError, options.action);
    EXPECT_EQ("--check-library needs a path, not an empty argument", options.error);
}

// The option takes one path at most. The next operand goes through the ordinary handling of
// unknown arguments, which is why the message does not mention --check-library.
TEST(CheckLibraryOption, SecondOperandIsAUsageError) {
    const cli::Options options = cli::ParseArguments({"--check-library", "a.dll", "b.dll"});
    EXPECT_EQ(cli::Options::Action::UsageError, options.action);
    EXPECT_EQ("unknown argument 'b.dll'", options.error);
}

TEST(CheckLibraryOption, WithoutAnInspectorIsAUsageError) {
    // Only two of the platform's members are given, which leaves the inspector empty. The option
    // then ends as a usage error with exit code 2 before any attempt to call it.
    const cli::Output output = cli::Run({"--check-library"}, {[] { return '.'; }, Identity});
    EXPECT_EQ(2, output.exitCode);
    EXPECT_EQ("Quilm6283ProbeCli: --check-library: this build has no library file to check\n", output.err);
}

// Loading the library is bounded: by --timeout, and for the check by 10 s
// without it; the probe without --timeout waits as long as its calls may.
TEST(CheckLibraryOption, BoundsTheLoadByTheTimeout) {
    const struct {
        std::vector<std::string> arguments;
        // In milliseconds, while the option takes seconds: 2.5 becomes 2500 and 0.5 becomes 500.
        // The default of 10000 applies to the check alone; the row without arguments is a probe
        // and passes no timeout.
        uint32_t loadTimeout;  // 0: none
    } rows[] = {
        {{"--check-library"}, 10000},
        {{"--check-library", "--timeout", "2.5"}, 2500},
        {{"--timeout=3", "--check-library", "lib.dll"}, 3000},
        {{}, 0},
        {{"--timeout", "0.5"}, 500},
    };
    for (const auto& row : rows) {
        // A fresh object for each row, so its record holds that row's single request and nothing
        // from the row before.
        Inspected inspected;
        inspected.facts = UsableFacts();
        cli::Run(row.arguments, inspected.Platform());
        // The braces make a vector with one element of that value. With parentheses the number
        // would be taken as a length, giving 10000 zeros for the first row.
        EXPECT_EQ(std::vector<uint32_t>{row.loadTimeout}, inspected.loadTimeouts) << ::testing::PrintToString(row.arguments);
    }
}

TEST(CheckLibraryOption, HelpNamesItAndExitCode4) {
    // The platform has no inspector here, so this also shows that the help text does not depend on
    // being able to check a library.
    const std::string help = cli::Run({"--help"}, {[] { return '.'; }, Identity}).out;
    // The line ends and leading spaces in the searched text pin each entry to its own line of the
    // help, so a mention in running text does not count.
    EXPECT_NE(std::string::npos,
              help.find("\n       Quilm6283ProbeCli --check-library [PATH] [--json] [--timeout SECONDS]\n"))
        << help;
    EXPECT_NE(std::string::npos, help.find("\n  --check-library [PATH] ")) << help;
    EXPECT_NE(std::string::npos, help.find("\n  4  the library cannot be used")) << help;
}

}  // namespace

// The program has its own main because the FPU state must be loaded before the first test runs, so
// it is not to be linked with GoogleTest's ready-made main, which would define the function twice.
int main(int argc, char** argv) {
    LoadProgramFpuState();
    ::testing::InitGoogleTest(&argc, argv);
    // The result has to be returned: it is not 0 when a test fails, and that exit code is how a
    // test runner learns of it.
    return RUN_ALL_TESTS();
}
