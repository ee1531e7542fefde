// The export directory: names, ordinals and forwarders.
#include <vector>

#include "pe/pe_read.h"

namespace pe {

namespace {

// Ordinals are 16 bits: no table holds more entries.
constexpr uint32_t kMaxExports = 0x10000;

// The directory's fields as the file gives them. The last three are RVAs: functions leads to the
// addresses, indexed by ordinal minus base, while names and nameOrdinals lead to parallel arrays
// with one element per name.
struct ExportTable {
    uint32_t base = 0;
    uint32_t functionCount = 0;
    uint32_t nameCount = 0;
    uint32_t functions = 0;
    uint32_t names = 0;
    uint32_t nameOrdinals = 0;
};

}  // namespace

// Adds the named exports first, in the order of the name table, then those that have only an
// ordinal. An image without an export directory is no problem. After a failure the image keeps
// hasExportTable and the exports added up to that point.
Problem ReadExports(Bytes file, Image& image) {
    if (image.directories.size() <= kExportDirectory) return Problem::None;
    const Directory directory = image.directories[kExportDirectory];
    if (directory.rva == 0) return Problem::None;

    const std::optional<uint64_t> at = FileOffset(image, directory.rva, kExportDirectorySize);
    if (!at) return Problem::MalformedExports;
    ExportTable table;
    // FileOffset has just confirmed that the whole directory lies in the file, so the results of
    // these reads are not tested.
    Read32(file, *at + kOrdinalBaseField, table.base);
    Read32(file, *at + kFunctionCountField, table.functionCount);
    Read32(file, *at + kNameCountField, table.nameCount);
    Read32(file, *at + kFunctionsField, table.functions);
    Read32(file, *at + kNamesField, table.names);
    Read32(file, *at + kNameOrdinalsField, table.nameOrdinals);
    // Tested before the counts, which come from the file, size the vector and the table lengths
    // below.
    if (table.functionCount > kMaxExports || table.nameCount > kMaxExports) return Problem::MalformedExports;
    image.hasExportTable = true;

    std::vector<uint32_t> addresses(table.functionCount);
    if (table.functionCount != 0) {
        const std::optional<uint64_t> functions =
            FileOffset(image, table.functions, kExportAddressSize * table.functionCount);
        if (!functions) return Problem::MalformedExports;
        for (uint32_t i = 0; i < table.functionCount; ++i)
            Read32(file, *functions + kExportAddressSize * i, addresses[i]);
    }

    // A forwarder's address points into the export directory, at its text.
    auto exportAt = [&](uint32_t index, std::string name, Export& out) {
        out.name = std::move(name);
        // With a base of 5, index 2 is ordinal 7.
        out.ordinal = table.base + index;
        out.rva = addresses[index];
        // The first comparison keeps the subtraction from wrapping. With the directory at 0x2000
        // and a size of 0x100, 0x2080 is a forwarder and 0x2100 is not.
        if (out.rva >= directory.rva && out.rva - directory.rva < directory.size) {
            std::optional<std::string> forwarder = ReadString(file, image, out.rva);
            if (!forwarder || forwarder->empty()) return false;
            out.forwarder = std::move(*forwarder);
        }
        return true;
    };

    std::vector<bool> named(table.functionCount, false);
    if (table.nameCount != 0) {
        const std::optional<uint64_t> names = FileOffset(image, table.names, kExportNameSize * table.nameCount);
        const std::optional<uint64_t> ordinals =
            FileOffset(image, table.nameOrdinals, kExportOrdinalSize * table.nameCount);
        if (!names || !ordinals) return Problem::MalformedExports;
        for (uint32_t i = 0; i < table.nameCount; ++i) {
            uint32_t nameRva = 0;
            uint16_t index = 0;
            Read32(file, *names + kExportNameSize * i, nameRva);
            // The stored value is already an index into the addresses, so the base is not
            // subtracted from it.
            Read16(file, *ordinals + kExportOrdinalSize * i, index);
            std::optional<std::string> name = ReadString(file, image, nameRva);
            if (index >= table.functionCount || !name || name->empty()) return Problem::MalformedExports;
            Export entry;
            if (!exportAt(index, std::move(*name), entry)) return Problem::MalformedExports;
            image.exports.push_back(std::move(entry));
            // Two names may share an index; each gets its own entry, and the mark only keeps the
            // index out of the next loop.
            named[index] = true;
        }
    }
    for (uint32_t index = 0; index < table.functionCount; ++index) {
        // An address of 0 marks an unused ordinal, a gap in the table, and not an export.
        if (named[index] || addresses[index] == 0) continue;
        Export entry;
        if (!exportAt(index, std::string(), entry)) return Problem::MalformedExports;
        image.exports.push_back(std::move(entry));
    }
    return Problem::None;
}

}  // namespace pe
