// What the stack pointer after a library call says about the operation's
// declaration in the library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace probe {

// `difference` is the stack pointer after the call minus the stack pointer
// before the arguments were pushed; `bytesPassed` the argument bytes pushed.
// 0 is __stdcall, as bound; -bytesPassed is cdecl with the same arguments,
// which the caller puts right. Anything else means the library declares the
// operation with other arguments, and the message says so: "QUILM6283_Send
// took 16 bytes of arguments; the binding passes 20". None when the call
// was one of the two. A callee that left more on the stack than even a cdecl
// one would is "QUILM6283_Send left 4 bytes more on the stack than its 20
// bytes of arguments".
std::optional<std::string> ArgumentSizeMismatch(const std::string& operation, int32_t difference,
                                                uint32_t bytesPassed);

// The message for a call that changed the guard zone above its arguments:
// "QUILM6283_Send wrote into the stack above its arguments".
std::string GuardZoneChanged(const std::string& operation);

}  // namespace probe
