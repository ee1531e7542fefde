// The C++ run-time's default terminate handler, defined by the program.
//
// libstdc++'s own __gnu_cxx::__verbose_terminate_handler demangles the type
// of the exception in flight, and with it the whole demangler is linked into
// every statically linked binary (about 76 KB each). A definition here keeps
// that archive member out; it has to be an object of the binary itself, not
// a member of a static library, for the linker to take it before
// libstdc++'s. It says what it can without demangling, then aborts, as the
// run-time's handler does.
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace __gnu_cxx {

void __verbose_terminate_handler() {
    static bool terminating = false;
    if (!terminating) {
        terminating = true;
        if (const std::exception_ptr current = std::current_exception()) {
            try {
                std::rethrow_exception(current);
            } catch (const std::exception& error) {
                std::fprintf(stderr, "terminate called after throwing an exception\n  what():  %s\n",
                             error.what());
            } catch (...) {
                std::fputs("terminate called after throwing an exception\n", stderr);
            }
        } else {
            std::fputs("terminate called without an active exception\n", stderr);
        }
    }
    std::abort();
}

}  // namespace __gnu_cxx
