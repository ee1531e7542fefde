// PNG encoding of captures: 8-bit RGB, compressed with zlib.
#pragma once

#include <cstdint>
#include <vector>

namespace uireader {

// A PNG file of width x height pixels given as 0x00RRGGBB, rows top-down.
// Returns an empty vector when the sizes do not match the pixels or zlib
// fails.
std::vector<uint8_t> EncodePng(int width, int height, const std::vector<uint32_t>& pixels);

}  // namespace uireader
