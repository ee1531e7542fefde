// Turns structured exceptions inside a call into C++ exceptions.
//
// A structured exception is what Windows raises for a processor fault, and
// what RaiseException raises for a code of the caller's choice (the C++
// exceptions of other compilers' DLLs among them). i686 mingw unwinds C++
// exceptions with DWARF tables, so a structured exception cannot pass through
// C++ frames as a C++ one. The guard registers its own frame on the fs:[0]
// chain; on a structured exception of any code it unwinds the structured
// handlers above it, jumps back to itself and throws StructuredException.
// On targets other than 32-bit x86 Windows the guard is a plain call.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace probe {

// The memory access that an access violation was raised for.
struct MemoryAccess {
    bool write;  // a write; otherwise a read or an execution
    uintptr_t address;
};

// A structured exception caught by the guard. what() is its message, e.g.
// "Division by zero" or "External exception E0001234".
class StructuredException : public std::runtime_error {
public:
    StructuredException(uint32_t code, const std::string& message,
                        std::optional<MemoryAccess> access = std::nullopt,
                        std::vector<uintptr_t> parameters = {})
        : std::runtime_error(message), code_(code), access_(access),
          parameters_(std::move(parameters)) {}
    uint32_t Code() const { return code_; }
    // For an access violation: the access.
    const std::optional<MemoryAccess>& Access() const { return access_; }
    // The exception's parameters, as it was raised with them.
    const std::vector<uintptr_t>& Parameters() const { return parameters_; }

private:
    uint32_t code_;
    std::optional<MemoryAccess> access_;
    std::vector<uintptr_t> parameters_;
};

// The guard's frame of the call this thread is in, innermost; null outside
// any guarded call. For a vectored handler that must find out whether the
// thread's exception chain still reaches the guard (32-bit Windows; null
// elsewhere). Reads only a thread-local slot: safe in any handler.
void* ActiveGuardFrame();

// Calls body(context). A structured exception inside it ends the call and is
// thrown as StructuredException; C++ exceptions pass through unchanged. The
// frames between here and the exception are abandoned without running
// destructors: guard only calls into foreign code, not C++ that owns objects.
void RunGuardedCall(void (*body)(void*), void* context);

template <typename Callable>
void RunGuarded(Callable&& callable) {
    using Body = std::remove_reference_t<Callable>;
    RunGuardedCall([](void* context) { (*static_cast<Body*>(context))(); },
                   const_cast<void*>(static_cast<const volatile void*>(&callable)));
}

}  // namespace probe
