// cxx_throw: a C++ exception of this DLL's own run-time (libstdc++ and
// libgcc linked into the DLL), thrown out through the call. Nothing in the
// DLL catches it, and its unwinder knows no frame beyond the DLL's own.
#include <stdexcept>
#include <string>

extern "C" void HostileThrow(const char* operation) {
    throw std::runtime_error(std::string(operation) + " threw a C++ exception of the library's own run-time");
}
