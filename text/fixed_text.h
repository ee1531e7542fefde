// A text written into a buffer of fixed size, cut at its end and always
// ended by a NUL, without allocating: for handlers that may run while
// another thread holds the heap's lock. Of bytes (FixedText) or of UTF-16
// units (FixedWideText), each written from ASCII.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/decimal.h"
#include "text/hex.h"

namespace text {

template <typename Char>
class BasicFixedText {
public:
    // `size` counts the buffer's characters, its NUL's among them; a buffer
    // of none is left as it is.
    BasicFixedText(Char* buffer, size_t size) : buffer_(buffer), size_(size) {
        if (size_) buffer_[0] = Char{};
    }

    BasicFixedText& AppendChar(char c) {
        if (length_ + 1 < size_) {
            buffer_[length_++] = static_cast<Char>(static_cast<unsigned char>(c));
            buffer_[length_] = Char{};
        }
        return *this;
    }
    BasicFixedText& Append(const char* text) {
        for (; *text; ++text) AppendChar(*text);
        return *this;
    }
    // Eight upper-case hexadecimal digits.
    BasicFixedText& AppendHex8(uint32_t value) {
        for (int shift = 28; shift >= 0; shift -= 4) AppendChar(HexDigit(value >> shift));
        return *this;
    }
    BasicFixedText& AppendUnsigned(uint32_t value) {
        char digits[kMaxDecimalDigits];
        const int count = DecimalDigits(value, digits);
        for (int i = 0; i < count; ++i) AppendChar(digits[i]);
        return *this;
    }

    const Char* Text() const { return buffer_; }
    size_t Length() const { return length_; }

private:
    Char* buffer_;
    size_t size_;
    size_t length_ = 0;
};

using FixedText = BasicFixedText<char>;
using FixedWideText = BasicFixedText<wchar_t>;

}  // namespace text
