// The import directories: the names of the DLLs the image needs at load time,
// and of those it loads itself at their first call (delay-loaded).
#include "pe/pe_read.h"

namespace pe {

Problem ReadImports(Bytes file, Image& image) {
    if (image.directories.size() <= kImportDirectory) return Problem::None;
    const uint32_t start = image.directories[kImportDirectory].rva;
    if (start == 0) return Problem::None;

    // The descriptors run to one without a name or without an address table,
    // as the loader reads them.
    for (uint64_t rva = start;; rva += kImportDescriptorSize) {
        if (rva > UINT32_MAX) return Problem::MalformedImports;
        const std::optional<uint64_t> at = FileOffset(image, static_cast<uint32_t>(rva), kImportDescriptorSize);
        if (!at) return Problem::MalformedImports;
        uint32_t name = 0;
        uint32_t firstThunk = 0;
        Read32(file, *at + kImportNameField, name);
        Read32(file, *at + kImportAddressTableField, firstThunk);
        if (name == 0 || firstThunk == 0) return Problem::None;
        std::optional<std::string> dll = ReadString(file, image, name);
        if (!dll || dll->empty()) return Problem::MalformedImports;
        image.imports.push_back(std::move(*dll));
    }
}

void ReadDelayImports(Bytes file, Image& image) {
    if (image.directories.size() <= kDelayImportDirectory) return;
    const uint32_t start = image.directories[kDelayImportDirectory].rva;
    if (start == 0) return;

    // The descriptors run to one without a name, as the delay-load helpers
    // read them.
    for (uint64_t rva = start;; rva += kDelayDescriptorSize) {
        const std::optional<uint64_t> at =
            rva > UINT32_MAX ? std::nullopt : FileOffset(image, static_cast<uint32_t>(rva), kDelayDescriptorSize);
        if (!at) {
            image.delayImportsMalformed = true;
            return;
        }
        uint32_t attributes = 0;
        uint32_t name = 0;
        Read32(file, *at + kDelayAttributesField, attributes);
        Read32(file, *at + kDelayNameField, name);
        if (name == 0) return;
        std::optional<uint64_t> nameRva = name;
        if (!(attributes & kDelayRvaBased))
            nameRva = name >= image.imageBase && name - image.imageBase <= UINT32_MAX
                          ? std::optional<uint64_t>(name - image.imageBase)
                          : std::nullopt;
        std::optional<std::string> dll =
            nameRva ? ReadString(file, image, static_cast<uint32_t>(*nameRva)) : std::nullopt;
        if (!dll || dll->empty()) {
            image.delayImportsMalformed = true;
            return;
        }
        image.delayImports.push_back(std::move(*dll));
    }
}

}  // namespace pe
