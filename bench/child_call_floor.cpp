// The same-work floor of the console program's start-up (bench/startup-cli):
// a console program that starts itself again as a child and waits for it, as
// the console program starts its library host. The child loads Quilm6283.dll
// by name, calls QUILM6283_Version through GetProcAddress and prints one
// line; then the parent prints its line and exits 0.
//
//   child_call_floor           the parent
//   child_call_floor child     the child alone
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>

namespace {

int Child() {
    const HMODULE library = LoadLibraryW(L"Quilm6283.dll");
    if (!library) {
        std::printf("Quilm6283.dll not loaded (error %lu)\n", GetLastError());
        return 1;
    }
    using Version = uint32_t(__stdcall*)(uint32_t*);
    const auto version = reinterpret_cast<Version>(
        reinterpret_cast<void*>(GetProcAddress(library, "QUILM6283_Version")));
    if (!version) {
        std::printf("Quilm6283.dll lacks QUILM6283_Version\n");
        return 1;
    }
    uint32_t value = 0;
    const uint32_t code = version(&value);
    std::printf("Quilm6283.dll version %u (code %u)\n", static_cast<unsigned>(value), static_cast<unsigned>(code));
    return code == 0 ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 2 && std::wcscmp(argv[1], L"child") == 0) return Child();
    if (argc != 1) {
        std::fprintf(stderr, "usage: child_call_floor\n");
        return 2;
    }
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (length == 0 || length == MAX_PATH) return 1;
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" child";
    // The child writes to the parent's stdout.
    HANDLE out = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_OUTPUT_HANDLE), GetCurrentProcess(), &out, 0, TRUE,
                    DUPLICATE_SAME_ACCESS);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = out;
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(self, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child)) {
        std::fprintf(stderr, "child_call_floor: cannot start the child (error %lu)\n", GetLastError());
        return 1;
    }
    if (out) CloseHandle(out);
    CloseHandle(child.hThread);
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hProcess);
    std::printf("child ended with %lu\n", code);
    return code == 0 ? 0 : 1;
}
