// The exception that ends a call into the library: what ended it, and in
// which operation.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace probe {

// what() is the message alone ("Division by zero"), as the window's box shows
// it; Operation() names the operation the call was to ("QUILM6283_Send").
class LibraryCallError : public std::runtime_error {
public:
    LibraryCallError(std::string operation, const std::string& message,
                     std::optional<uint32_t> code, bool libraryThread = false)
        : std::runtime_error(message), operation_(std::move(operation)), code_(code),
          libraryThread_(libraryThread) {}

    const std::string& Operation() const { return operation_; }
    // The structured exception's code; none when the stack check ended the call.
    std::optional<uint32_t> Code() const { return code_; }
    // Seen on a thread of the library's own, not on the one that called.
    bool LibraryThread() const { return libraryThread_; }

private:
    std::string operation_;
    std::optional<uint32_t> code_;
    bool libraryThread_;
};

}  // namespace probe
