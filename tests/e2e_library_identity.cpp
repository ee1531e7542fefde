// Which library answered, as the real Quilm6283ProbeCli.exe says it under
// Wine: --check-library's lines and its `library` object for the simulated
// Quilm6283.dll, which has the project's version resource, and for a
// misbuilt one, which has none. The size, SHA-256 and time stamp each file
// should show were computed from the file by CMake when it was built
// (tests/expected_identity.cmake); the version strings are the resource's,
// and version.dll reads the same from the file.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "expected_identity.h"
#include "qprobe_version.h"
#include "tests/e2e_console.h"
#include "tests/e2e_folder.h"
#include "tests/expected_check_report.h"

using nlohmann::json;

namespace {

const std::string kBin = QPROBE_BIN_FOLDER;
const std::string kMisbuilt = QPROBE_MISBUILT_FOLDER;

std::string FileName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The console program and `dll` as Quilm6283.dll in a folder of their own.
std::string FolderWith(const std::string& name, const std::string& dll) {
    const std::string folder = e2e::FreshFolder("qprobe-e2e-identity", name);
    const std::string exe = kBin + "Quilm6283ProbeCli.exe";
    EXPECT_TRUE(CopyFileA(exe.c_str(), (folder + FileName(exe)).c_str(), FALSE)) << exe;
    EXPECT_TRUE(CopyFileA(dll.c_str(), (folder + "Quilm6283.dll").c_str(), FALSE)) << dll;
    return folder;
}

// A string of the file's version resource as version.dll reads it, from the
// table of its first translation; null when it has none.
json VersionDllString(const std::string& path, const std::string& key) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (size == 0) return json();
    std::vector<char> info(size);
    if (!GetFileVersionInfoA(path.c_str(), 0, size, info.data())) return json();
    WORD* translation = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) ||
        length < 4)
        return json();
    char query[64];
    wsprintfA(query, "\\StringFileInfo\\%04x%04x\\%s", translation[0], translation[1], key.c_str());
    char* value = nullptr;
    if (!VerQueryValueA(info.data(), query, reinterpret_cast<void**>(&value), &length)) return json();
    return json(std::string(value));
}

struct Expected {
    const char* name;
    std::string dll;  // copied in as Quilm6283.dll
    unsigned long long size;
    const char* sha256;
    unsigned long time;
    const char* timeUtc;
    // The version resource's lines, and its strings in JSON.
    std::string versionLines;
    json fileVersion, productVersion, productName, company;
};

std::vector<Expected> Libraries() {
    return {
        // resources/version_info.rc: FileVersion and ProductVersion the
        // project's version, ProductName "Quilm6283 Probe", no CompanyName.
        {"simulated", kBin + "Quilm6283.dll", QPROBE_SIMULATED_SIZE, QPROBE_SIMULATED_SHA256,
         QPROBE_SIMULATED_TIME_STAMP, QPROBE_SIMULATED_TIME_STAMP_UTC,
         "file version         " QPROBE_VERSION_TEXT "\n"
         "product version      " QPROBE_VERSION_TEXT "\n"
         "product name         Quilm6283 Probe\n"
         "company              none\n",
         QPROBE_VERSION_TEXT, QPROBE_VERSION_TEXT, "Quilm6283 Probe", nullptr},
        // tests/misbuilt/ builds its DLLs without a resource script.
        {"misbuilt", kMisbuilt + "stdcall/Quilm6283.dll", QPROBE_MISBUILT_SIZE, QPROBE_MISBUILT_SHA256,
         QPROBE_MISBUILT_TIME_STAMP, QPROBE_MISBUILT_TIME_STAMP_UTC, "version resource     none\n", nullptr, nullptr,
         nullptr, nullptr},
    };
}

TEST(LibraryIdentity, CheckLibraryNamesTheFileThatAnswered) {
    for (const Expected& library : Libraries()) {
        SCOPED_TRACE(library.name);
        const std::string folder = FolderWith(library.name, library.dll);
        const std::string dll = folder + "Quilm6283.dll";
        const e2e::ConsoleRun run = e2e::RunConsole(folder + "Quilm6283ProbeCli.exe", "--check-library", folder);
        ASSERT_EQ("", run.error);
        EXPECT_EQ(0u, run.exitCode) << run.err;
        EXPECT_EQ("path                 " + dll + "\n" +
                      "size                 " + std::to_string(library.size) + " bytes\n" +
                      "sha256               " + library.sha256 + "\n" +
                      "time stamp           " + std::to_string(library.time) + " (" + library.timeUtc + ")\n" +
                      "machine              x86 (0x014C)\n" + library.versionLines +
                      EXPECTED_REPORT_USABLE_AFTER_VERSION,
                  run.out);
    }
}

TEST(LibraryIdentity, CheckLibraryJsonHasTheLibraryObject) {
    for (const Expected& library : Libraries()) {
        SCOPED_TRACE(library.name);
        const std::string folder = FolderWith(library.name, library.dll);
        const std::string dll = folder + "Quilm6283.dll";
        const e2e::ConsoleRun run =
            e2e::RunConsole(folder + "Quilm6283ProbeCli.exe", "--check-library --json", folder);
        ASSERT_EQ("", run.error);
        EXPECT_EQ(0u, run.exitCode) << run.err;
        const json report = json::parse(run.out, nullptr, false);
        ASSERT_TRUE(report.is_object()) << run.out;
        const json expected = {
            {"path", dll},
            {"size", library.size},
            {"sha256", library.sha256},
            {"time_stamp", library.time},
            {"time_stamp_utc", library.timeUtc},
            {"machine", 0x014C},
            {"machine_name", "x86"},
            {"file_version", library.fileVersion},
            {"product_version", library.productVersion},
            {"product_name", library.productName},
            {"company", library.company},
        };
        EXPECT_EQ(expected.dump(2), report.value("library", json("<no library>")).dump(2));
        // What version.dll reads from the same file.
        EXPECT_EQ(library.fileVersion, VersionDllString(dll, "FileVersion"));
        EXPECT_EQ(library.productVersion, VersionDllString(dll, "ProductVersion"));
        EXPECT_EQ(library.productName, VersionDllString(dll, "ProductName"));
        EXPECT_EQ(library.company, VersionDllString(dll, "CompanyName"));
    }
}

}  // namespace
