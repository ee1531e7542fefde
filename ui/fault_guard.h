// Turns processor faults inside a call into C++ exceptions.
//
// i686 mingw unwinds C++ exceptions with DWARF tables, so a structured
// exception raised by the processor cannot be thrown through as a C++ one.
// The guard registers its own frame on the fs:[0] chain, and on a fault
// unwinds the structured handlers above it, jumps back to itself and throws.
#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>
#include <type_traits>

namespace ui {

// A fault (see IsGuardedFault) caught by the guard.
class HardwareFault : public std::runtime_error {
public:
    HardwareFault(DWORD code, const std::string& message)
        : std::runtime_error(message), code_(code) {}
    DWORD Code() const { return code_; }

private:
    DWORD code_;
};

// Calls body(context). A fault inside it ends the call and is thrown as
// HardwareFault; C++ exceptions pass through unchanged. The frames between
// here and a fault are abandoned without running destructors, so they must
// not hold objects that need them across the faulting call. On targets other
// than 32-bit x86 this is a plain call.
void RunGuardedCall(void (*body)(void*), void* context);

template <typename Callable>
void RunGuarded(Callable&& callable) {
    using Body = std::remove_reference_t<Callable>;
    RunGuardedCall([](void* context) { (*static_cast<Body*>(context))(); },
                   const_cast<void*>(static_cast<const volatile void*>(&callable)));
}

}  // namespace ui
