// The release zip, unpacked: the version resource of every program and DLL
// in it, the program's manifest, and one run of the unpacked program, which
// must show what the build tree's program shows.
#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "qprobe_version.h"
#include "tests/window_design.h"
#include "tools/uireader/reader.h"
#include "win/code_page.h"

namespace {

// File names and patterns are appended directly to both folders, so each must end in a path
// separator.
const std::string kUnpacked = QPROBE_PACKAGE_FOLDER;
const std::string kBuildTree = QPROBE_BIN_FOLDER;

// The programs and DLLs in the unpacked folder.
std::vector<std::string> Binaries() {
    std::vector<std::string> names;
    for (const char* pattern : {"*.exe", "*.dll"}) {
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((kUnpacked + pattern).c_str(), &found);
        // A pattern without a match adds no names; the caller has to check that enough were found.
        if (search == INVALID_HANDLE_VALUE) continue;
        // FindFirstFileA has already filled in the first match, so its name is stored before the
        // next one is asked for.
        do names.push_back(found.cFileName);
        while (FindNextFileA(search, &found));
        FindClose(search);
    }
    return names;
}

// The size test must come first: for a text shorter than the ending, the subtraction would wrap
// around. The comparison is case-sensitive, so ".DLL" does not match ".dll".
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Looks the name up in the string table for US English (0409) and Unicode (04B0). A missing value
// comes back as a text such as "<no FileVersion>", so the comparison that uses it fails with a
// readable message instead of reading a null pointer.
std::string StringValue(const std::vector<char>& info, const char* name) {
    const std::string path = std::string("\\StringFileInfo\\040904B0\\") + name;
    char* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) || !value)
        return "<no " + std::string(name) + ">";
    return value;
}

// Every program and DLL of the package, whichever they are (the contents
// check pins the list).
TEST(VersionResource, NamesTheProductAndTheProjectVersionInEveryBinary) {
    const std::vector<std::string> names = Binaries();
    // Without this, an empty folder would let the loop below run zero times and the test pass with
    // nothing checked.
    ASSERT_GE(names.size(), 2u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string path = kUnpacked + name;
        DWORD handle = 0;
        const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
        ASSERT_NE(0u, size) << "no version resource (error " << GetLastError() << ")";
        std::vector<char> info(size);
        ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data())) << "error " << GetLastError();

        // VerQueryValueA returns a pointer into the info buffer, not a copy, so the buffer has to
        // stay alive and unchanged while this is used.
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length))
            << "no fixed file information";
        ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
        EXPECT_EQ(DWORD(VS_FFI_SIGNATURE), fixed->dwSignature);
        // MAKELONG takes the low word first. Version 1.2.3 gives 0x00010002 here and 0x00030000
        // for the low half, whose lower word stays 0.
        const DWORD high = MAKELONG(QPROBE_VERSION_MINOR, QPROBE_VERSION_MAJOR);
        const DWORD low = MAKELONG(0, QPROBE_VERSION_PATCH);
        EXPECT_EQ(high, fixed->dwFileVersionMS);
        EXPECT_EQ(low, fixed->dwFileVersionLS);
        EXPECT_EQ(high, fixed->dwProductVersionMS);
        EXPECT_EQ(low, fixed->dwProductVersionLS);
        EXPECT_EQ(EndsWith(name, ".dll") ? DWORD(VFT_DLL) : DWORD(VFT_APP), fixed->dwFileType);

        EXPECT_EQ("Quilm6283 Probe", StringValue(info, "ProductName"));
        EXPECT_EQ(QPROBE_VERSION_TEXT, StringValue(info, "FileVersion"));
        EXPECT_EQ(QPROBE_VERSION_TEXT, StringValue(info, "ProductVersion"));
        // Compared with the name on disk, so a file renamed without its resource being updated
        // fails here.
        EXPECT_EQ(name, StringValue(info, "OriginalFilename"));
        const std::string description = StringValue(info, "FileDescription");
        // A missing description yields the placeholder and not an empty text, so both have to be
        // ruled out.
        EXPECT_NE("", description);
        EXPECT_NE("<no FileDescription>", description);
    }
}

TEST(Manifest, DeclaresDpiAwarenessAsInvokerAndNoCommonControls6) {
    const std::string path = kUnpacked + "Quilm6283Probe.exe";
    // Mapped as data only: the resources can be read without running the program's code.
    HMODULE exe = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(nullptr, exe) << path << " (error " << GetLastError() << ")";
    // Type 24 is RT_MANIFEST, and ID 1 is the manifest Windows uses when it creates a process from
    // the program.
    HRSRC resource = FindResourceA(exe, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    ASSERT_NE(nullptr, resource) << "no RT_MANIFEST resource 1";
    HGLOBAL loaded = LoadResource(exe, resource);
    const char* bytes = static_cast<const char*>(LockResource(loaded));
    ASSERT_NE(nullptr, bytes);
    // The length comes from the resource, since its bytes need not end in a null. The copy has to
    // be made before FreeLibrary, which ends the mapping that the bytes point into.
    const std::string manifest(bytes, SizeofResource(exe, resource));
    FreeLibrary(exe);

    EXPECT_NE(std::string::npos,
              manifest.find("<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true</dpiAware>"))
        << manifest;
    EXPECT_NE(std::string::npos, manifest.find("<requestedExecutionLevel level=\"asInvoker\"")) << manifest;
    // Windows 10 and 11.
    EXPECT_NE(std::string::npos, manifest.find("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"))
        << manifest;
    EXPECT_EQ(std::string::npos, manifest.find("Microsoft.Windows.Common-Controls")) << manifest;
}

// The folder is narrow text in the system's ANSI code page and is widened for the reader's
// options.
uireader::RunResult RunFrom(const std::string& folder) {
    uireader::RunOptions options;
    options.exe = win::CodePageToWide(folder + "Quilm6283Probe.exe", CP_ACP);
    return uireader::RunAndRead(options);
}

// The texts of the window and of each control, by control.
std::vector<std::string> Texts(const uireader::RunResult& run) {
    // Each entry begins with where it came from, so a text that moved to another control counts as
    // a difference and a failure message names the control.
    std::vector<std::string> texts{"title " + run.window.title};
    for (const uireader::Control& control : run.window.controls) {
        const std::string name = "control " + std::to_string(control.id);
        texts.push_back(name + " " + control.text);
        for (const uireader::StatusPart& part : control.parts) texts.push_back(name + " part " + part.text);
    }
    return texts;
}

TEST(UnpackedProgram, ShowsTheBuildTreesTextsAfterAFullProbe) {
    // The unpacked folder holds the example Quilm6283.ini, the build tree
    // none: the example must change nothing.
    const uireader::RunResult packaged = RunFrom(kUnpacked);
    const uireader::RunResult built = RunFrom(kBuildTree);
    // These are EXPECT checks, so a failure in one run does not hide what happened in the other.
    for (const uireader::RunResult* run : {&packaged, &built}) {
        const char* which = run == &packaged ? "unpacked" : "build tree";
        EXPECT_EQ("", run->error) << which;
        EXPECT_TRUE(run->windowFound) << which;
        EXPECT_EQ(0u, run->boxes.size()) << which;
        EXPECT_TRUE(run->exited) << which;
        EXPECT_EQ(0u, run->exitCode) << which;
    }
    // The checks from here on read the window's contents, which mean something only if a window
    // was found.
    ASSERT_TRUE(packaged.windowFound);
    EXPECT_EQ(tests::kFormClass, packaged.window.className);
    // The vectors are compared in order, so the controls must also be listed in the same sequence
    // in both runs.
    EXPECT_EQ(Texts(built), Texts(packaged));

    // A full probe: every value filled and the final status, 0.
    const char* const defaults[tests::kFieldCount] = {"1.02", "QSIM6283v.0100", "1.234500", "4711", "0000A5F0h",
                                                      "00000081h"};
    // Values and labels are paired by index alone: the array above has to keep the field order of
    // tests::ValueLabel.
    for (int field = 0; field < tests::kFieldCount; ++field) {
        const int id = tests::ValueLabel(field).id;
        const uireader::Control* label = uireader::FindControl(packaged.window, id);
        ASSERT_NE(nullptr, label) << "Label" << id;
        EXPECT_EQ(defaults[field], label->text) << "Label" << id;
    }
    const uireader::Control* bar = uireader::FindControl(packaged.window, tests::kStatusBar.id);
    ASSERT_NE(nullptr, bar);
    ASSERT_EQ(1u, bar->parts.size());
    // With a start position of 0, rfind can match only at the beginning, so this tests the prefix
    // and leaves the wording after the dash open.
    EXPECT_EQ(0u, bar->parts[0].text.rfind("Status komunikace: 0 - ", 0)) << bar->parts[0].text;
}

}  // namespace
