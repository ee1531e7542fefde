// The console program in its host role: started by the console program
// itself (library_host_win.h) with the handles of the shared block, its two
// events and the console program's process, never by a user. It loads the
// library and makes each call it is sent through the library gate, and
// keeps nothing a user sees.
#pragma once

namespace cli {

// The first argument that selects the role; not in --help.
constexpr wchar_t kHostRole[] = L"--library-host";

// The host's whole life; returns the process's exit code (2 when it was not
// started by its console program).
int HostMain(int argc, wchar_t** argv);

}  // namespace cli
