// The import directory: the names of the DLLs the image needs at load time.
#include "pe/pe_read.h"

namespace pe {

namespace {

constexpr uint32_t kDescriptorSize = 20;
constexpr uint32_t kNameField = 12;
constexpr uint32_t kFirstThunkField = 16;

}  // namespace

Problem ReadImports(Bytes file, Image& image) {
    if (image.directories.size() <= kImportDirectory) return Problem::None;
    const uint32_t start = image.directories[kImportDirectory].rva;
    if (start == 0) return Problem::None;

    // The descriptors run to one without a name or without an address table,
    // as the loader reads them.
    for (uint64_t rva = start;; rva += kDescriptorSize) {
        if (rva > UINT32_MAX) return Problem::MalformedImports;
        const std::optional<uint64_t> at = FileOffset(image, static_cast<uint32_t>(rva), kDescriptorSize);
        if (!at) return Problem::MalformedImports;
        uint32_t name = 0;
        uint32_t firstThunk = 0;
        Read32(file, *at + kNameField, name);
        Read32(file, *at + kFirstThunkField, firstThunk);
        if (name == 0 || firstThunk == 0) return Problem::None;
        std::optional<std::string> dll = ReadString(file, image, name);
        if (!dll || dll->empty()) return Problem::MalformedImports;
        image.imports.push_back(std::move(*dll));
    }
}

}  // namespace pe
