// A minimal PNG encoder: 8-bit RGB, no compression (zlib stored blocks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace uireader {

// CRC-32 as PNG and zlib use it (reflected, polynomial 0xEDB88320).
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0);

// Adler-32 as zlib uses it.
uint32_t Adler32(const uint8_t* data, size_t size, uint32_t adler = 1);

// The zlib stream of `data` in stored blocks of at most 65535 bytes.
std::vector<uint8_t> ZlibStored(const std::vector<uint8_t>& data);

// A PNG file of width x height pixels given as 0x00RRGGBB, rows top-down.
// Returns an empty vector when the sizes do not match the pixels.
std::vector<uint8_t> EncodePng(int width, int height, const std::vector<uint32_t>& pixels);

}  // namespace uireader
