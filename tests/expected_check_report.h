// Lines of --check-library's report that several expected reports share, as
// string literals so that case tables can join them to their own lines; and
// the report without the lines that say which file it is, for a test that
// does not know the file's hash and time stamp.
#pragma once

#include <cstring>
#include <string>

// Every operation but QUILM6283_Done, the last, exported under the name the
// binding imports.
#define EXPECTED_REPORT_EXPORTED_BUT_DONE    \
    "QUILM6283_Version    exported\n"        \
    "QUILM6283_Init       exported\n"        \
    "QUILM6283_SetConfig  exported\n"        \
    "QUILM6283_GetConfig  exported\n"        \
    "QUILM6283_Send1      exported\n"        \
    "QUILM6283_Send       exported\n"        \
    "QUILM6283_Error      exported\n"

// Every operation exported under the name the binding imports.
#define EXPECTED_REPORT_ALL_EXPORTED         \
    EXPECTED_REPORT_EXPORTED_BUT_DONE        \
    "QUILM6283_Done       exported\n"

// The calling convention is never judged from the file.
#define EXPECTED_REPORT_CALLING_CONVENTION \
    "calling convention   not checked: it shows only when an operation is called\n"

// The imports of a DLL built by mingw, KERNEL32.dll and msvcrt.dll, both
// found in the system folder, and nothing delay-loaded.
#define EXPECTED_REPORT_SYSTEM_IMPORTS                                                      \
    "imports              KERNEL32.dll, msvcrt.dll\n"                                       \
    "imports not found    none\n"                                                           \
    "dependencies         Quilm6283.dll \xE2\x86\x92 KERNEL32.dll (C:\\windows\\system32\\KERNEL32.dll)\n" \
    "                     Quilm6283.dll \xE2\x86\x92 msvcrt.dll (C:\\windows\\system32\\msvcrt.dll)\n"     \
    "delay-loaded         none\n"

// After the machine and the version resource, for the simulated DLL as
// built: every operation exported, its imports found, loaded, usable.
#define EXPECTED_REPORT_USABLE_AFTER_VERSION    \
    EXPECTED_REPORT_ALL_EXPORTED                \
    EXPECTED_REPORT_SYSTEM_IMPORTS              \
    "load                 ok\n"                 \
    EXPECTED_REPORT_CALLING_CONVENTION          \
    "usable               yes\n"

// Everything after the path line for the simulated DLL as built, but the
// lines WithoutIdentityLines takes out: x86, every operation exported, its
// imports found, loaded, usable.
#define EXPECTED_REPORT_USABLE_AFTER_PATH       \
    "machine              x86 (0x014C)\n"       \
    EXPECTED_REPORT_USABLE_AFTER_VERSION

// The report without its lines of the file's size, SHA-256, time stamp and
// version resource.
inline std::string WithoutIdentityLines(const std::string& report) {
    static const char* const kLabels[] = {"size ",         "sha256 ",          "time stamp ", "version resource ",
                                          "file version ", "product version ", "product name ", "company "};
    std::string kept;
    for (size_t at = 0; at < report.size();) {
        const size_t end = report.find('\n', at);
        const size_t next = end == std::string::npos ? report.size() : end + 1;
        bool identity = false;
        for (const char* label : kLabels) identity = identity || report.compare(at, std::strlen(label), label) == 0;
        if (!identity) kept.append(report, at, next - at);
        at = next;
    }
    return kept;
}
