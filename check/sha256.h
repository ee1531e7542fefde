// SHA-256 (FIPS 180-4) of bytes given in pieces, for the identity of the file
// the check read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace check {

class Sha256 {
public:
    Sha256();
    void Update(const uint8_t* data, size_t size);
    // The digest; the object is spent.
    std::array<uint8_t, 32> Finish();

private:
    void Block(const uint8_t* block);

    std::array<uint32_t, 8> state_;
    std::array<uint8_t, 64> buffer_{};
    size_t buffered_ = 0;
    uint64_t length_ = 0;  // bytes so far
};

// The digest of `size` bytes as 64 lowercase hexadecimal digits.
std::string Sha256Hex(const uint8_t* data, size_t size);

}  // namespace check
