// Bounds-checked reads shared by the parts of the reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pe/pe_image.h"

namespace pe {

// Little-endian words at a file offset; false when they do not fit.
bool Read16(Bytes file, uint64_t offset, uint16_t& value);
bool Read32(Bytes file, uint64_t offset, uint32_t& value);

// The file bytes behind an RVA: where they start and how many follow before
// the end of the section's (or the headers') bytes in the file.
struct Mapped {
    uint64_t offset = 0;
    uint64_t available = 0;
};
std::optional<Mapped> Map(const Image& image, uint32_t rva);

// The NUL-terminated string at `rva`, at most kMaxString bytes, within the
// bytes Map gives for it.
constexpr uint64_t kMaxString = 4096;
std::optional<std::string> ReadString(Bytes file, const Image& image, uint32_t rva);

// Read the export, import and delay-load import directories into image.
Problem ReadExports(Bytes file, Image& image);
Problem ReadImports(Bytes file, Image& image);
void ReadDelayImports(Bytes file, Image& image);

}  // namespace pe
