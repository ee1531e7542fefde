/*
 * Assembles the bytes of a small PE image in memory from a PeSpec, which lists the exports,
 * imports and delay imports it should hold. BuildPe first gathers the tables and strings in a
 * SectionWriter, because their total length decides the file's size. It then allocates the
 * zero-filled file, writes the headers and copies the section in. Positions within the section are
 * plain offsets until they are used: the tables and data directories store them as RVAs, while
 * BuiltPe reports the directories and first names as file offsets.
 */
#include "tests/pe_builder.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kPeOffset = 0x80;
constexpr uint32_t kFileAlignment = 0x200;
constexpr uint32_t kSectionRva = 0x1000;
// Where the exports' code would be: outside the section, never read.
constexpr uint32_t kCodeRva = 0x8000;

// Rounds up to a multiple: 0x201 with alignment 0x200 gives 0x400, an exact multiple stays as it
// is, and 0 stays 0.
uint32_t Aligned(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// The section's contents, laid out as they are written.
class SectionWriter {
public:
    uint32_t Here() const { return static_cast<uint32_t>(data_.size()); }
    // Appends zeroed bytes and returns the offset where they start. Callers keep offsets, not
    // pointers, since a later resize may move the vector's storage.
    uint32_t Reserve(uint32_t size) {
        const uint32_t at = Here();
        data_.resize(data_.size() + size, 0);
        return at;
    }
    // The extra byte reserved stays zero and terminates the string.
    uint32_t String(const std::string& text) {
        const uint32_t at = Reserve(static_cast<uint32_t>(text.size() + 1));
        std::memcpy(&data_[at], text.data(), text.size());
        return at;
    }
    void Word32(uint32_t at, uint32_t value) { Put32(data_, at, value); }
    void Word16(uint32_t at, uint16_t value) { Put16(data_, at, value); }
    std::vector<uint8_t>& Data() { return data_; }

private:
    std::vector<uint8_t> data_;
};

}  // namespace

// Low byte first, so 0x1234 is stored as 34 12. The at() calls throw std::out_of_range when the
// value would run past the end; the vector is never grown here.
void Put16(std::vector<uint8_t>& bytes, uint32_t offset, uint16_t value) {
    bytes.at(offset) = static_cast<uint8_t>(value);
    bytes.at(offset + 1) = static_cast<uint8_t>(value >> 8);
}

void Put32(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t value) {
    Put16(bytes, offset, static_cast<uint16_t>(value));
    Put16(bytes, offset + 2, static_cast<uint16_t>(value >> 16));
}

// The names are in ascending byte order, which Windows' lookup by name relies on. BuildPe writes
// names in the order given and does not sort them, so an added export must go in its sorted place.
PeSpec PlainBindingDll() {
    PeSpec spec;
    for (const char* name : {"QUILM6283_Done", "QUILM6283_Error", "QUILM6283_GetConfig", "QUILM6283_Init",
                             "QUILM6283_Send", "QUILM6283_Send1", "QUILM6283_SetConfig", "QUILM6283_Version"})
        spec.exports.push_back({name, ""});
    spec.imports = {"KERNEL32.dll", "msvcrt.dll"};
    return spec;
}

BuiltPe BuildPe(const PeSpec& spec) {
    BuiltPe built;
    // The fixed part plus 16 data directories of 8 bytes: 224 bytes for PE32, 240 for PE32+.
    const uint32_t optionalSize = (spec.pe32Plus ? 112 : 96) + 16 * 8;
    const bool leading = spec.leadingSectionSize != 0;
    const uint16_t sectionCount = leading ? 2 : 1;
    built.fileHeader = kPeOffset + 4;
    built.optionalHeader = built.fileHeader + 20;
    built.directories = built.optionalHeader + (spec.pe32Plus ? 112 : 96);
    const uint32_t leadingHeader = built.optionalHeader + optionalSize;
    built.sectionTable = leadingHeader + (leading ? 40 : 0);
    // One or two section headers both fit below 0x200. For PE32 with two, the headers end at 0x98
    // + 224 + 80 = 0x1C8, which rounds up to 0x200.
    built.sectionData = Aligned(leadingHeader + 40 * sectionCount, kFileAlignment);
    // The leading section pushes the tables to a higher RVA but not to a later file offset, as its
    // data is placed after theirs. With a leading size of 0x1000 the tables are at RVA 0x2000 and
    // file offset 0x200, so a reader has to go through the section table to find them.
    built.sectionRva = kSectionRva + spec.leadingSectionSize;
    const uint32_t tablesRva = built.sectionRva;

    // The section: export directory, its tables, names and forwarders, then
    // the import descriptors and their names.
    SectionWriter section;
    uint32_t exportStart = 0;
    uint32_t exportEnd = 0;
    if (spec.exportTable) {
        exportStart = section.Reserve(40);
        const uint32_t count = static_cast<uint32_t>(spec.exports.size());
        uint32_t namedCount = 0;
        // Exports without a name get a slot in the address table only, so the name and ordinal
        // tables can be shorter than it.
        for (const ExportSpec& entry : spec.exports) namedCount += !entry.name.empty();
        const uint32_t functions = section.Reserve(4 * count);
        const uint32_t names = section.Reserve(4 * namedCount);
        const uint32_t ordinals = section.Reserve(2 * namedCount);
        uint32_t named = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const ExportSpec& entry = spec.exports[i];
            if (!entry.name.empty()) {
                const uint32_t name = section.String(entry.name);
                if (named == 0) built.firstExportName = name;
                section.Word32(names + 4 * named, tablesRva + name);
                // Holds the index into the address table, without ordinalBase added. If the second
                // of three exports has no name, the two entries are 0 and 2.
                section.Word16(ordinals + 2 * named, static_cast<uint16_t>(i));
                ++named;
            }
            // An unused entry is 0 even if it has a forwarder. A forwarder's address is the RVA of
            // its string; otherwise it is a made-up code address, such as 0x8020 for index 2.
            const uint32_t address = entry.unused             ? 0
                                     : entry.forwarder.empty() ? kCodeRva + 16 * i
                                                               : tablesRva + section.String(entry.forwarder);
            section.Word32(functions + 4 * i, address);
        }
        // Taken after the strings are written, because an address counts as a forwarder only when
        // it lies within the export directory's range.
        exportEnd = section.Here();
        section.Word32(exportStart + 16, spec.ordinalBase);
        section.Word32(exportStart + 20, count);
        section.Word32(exportStart + 24, namedCount);
        section.Word32(exportStart + 28, tablesRva + functions);
        section.Word32(exportStart + 32, tablesRva + names);
        section.Word32(exportStart + 36, tablesRva + ordinals);
    }
    uint32_t importStart = 0;
    if (!spec.imports.empty()) {
        // One descriptor more than there are imports: the last stays zero and ends the list.
        importStart = section.Reserve(static_cast<uint32_t>(20 * (spec.imports.size() + 1)));
        // All descriptors share this one zeroed thunk, an empty list of functions. Eight bytes are
        // enough for a PE32+ entry too.
        const uint32_t thunks = section.Reserve(8);
        for (size_t i = 0; i < spec.imports.size(); ++i) {
            const uint32_t name = section.String(spec.imports[i]);
            if (i == 0) built.firstImportName = name;
            section.Word32(importStart + 20 * static_cast<uint32_t>(i) + 12, tablesRva + name);
            section.Word32(importStart + 20 * static_cast<uint32_t>(i) + 16, tablesRva + thunks);
        }
    }
    uint32_t delayStart = 0;
    if (!spec.delayImports.empty()) {
        delayStart = section.Reserve(static_cast<uint32_t>(32 * (spec.delayImports.size() + 1)));
        // Descriptors with attribute 1 hold RVAs; the older form, with 0, holds full addresses and
        // so needs the image base added. With base 0x10000000 and section RVA 0x1000, a name at
        // offset 0x100 is stored as 0x10001100.
        const uint32_t base = spec.delayRvaBased ? 0 : spec.imageBase;
        for (size_t i = 0; i < spec.delayImports.size(); ++i) {
            const uint32_t name = section.String(spec.delayImports[i]);
            if (i == 0) built.firstDelayImportName = name;
            const uint32_t at = delayStart + 32 * static_cast<uint32_t>(i);
            section.Word32(at, spec.delayRvaBased ? 1 : 0);
            section.Word32(at + 4, base + tablesRva + name);
        }
    }
    const uint32_t sectionSize = section.Here();
    // An empty section still gets one block of 0x200 bytes in the file.
    const uint32_t rawSize = Aligned(sectionSize == 0 ? 1 : sectionSize, kFileAlignment);
    const uint32_t leadingRawSize = Aligned(spec.leadingSectionSize, kFileAlignment);
    if (leading) built.leadingSectionData = built.sectionData + rawSize;

    std::vector<uint8_t>& bytes = built.bytes;
    bytes.assign(built.sectionData + rawSize + leadingRawSize, 0);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    Put32(bytes, 0x3C, kPeOffset);
    std::memcpy(&bytes[kPeOffset], "PE\0\0", 4);
    Put16(bytes, built.fileHeader, spec.machine);
    Put16(bytes, built.fileHeader + 2, sectionCount);
    Put16(bytes, built.fileHeader + 16, static_cast<uint16_t>(optionalSize));
    Put16(bytes, built.fileHeader + 18, spec.characteristics);
    Put16(bytes, built.optionalHeader, spec.pe32Plus ? 0x020B : 0x010B);
    // In PE32+ this field is 8 bytes wide; the upper half keeps its zeros.
    Put32(bytes, built.optionalHeader + (spec.pe32Plus ? 24 : 28), spec.imageBase);
    Put32(bytes, built.optionalHeader + 60, built.sectionData);  // SizeOfHeaders
    Put32(bytes, built.optionalHeader + (spec.pe32Plus ? 108 : 92), 16);
    if (spec.exportTable) {
        Put32(bytes, built.directories, tablesRva + exportStart);
        Put32(bytes, built.directories + 4, exportEnd - exportStart);
        built.exportDirectory = built.sectionData + exportStart;
    }
    if (!spec.imports.empty()) {
        Put32(bytes, built.directories + 8, tablesRva + importStart);
        Put32(bytes, built.directories + 12, static_cast<uint32_t>(20 * (spec.imports.size() + 1)));
        built.importDirectory = built.sectionData + importStart;
    }
    if (!spec.delayImports.empty()) {
        Put32(bytes, built.directories + 8 * 13, tablesRva + delayStart);
        Put32(bytes, built.directories + 8 * 13 + 4, static_cast<uint32_t>(32 * (spec.delayImports.size() + 1)));
        built.delayImportDirectory = built.sectionData + delayStart;
    }
    if (leading) {
        // Code-like bytes, none of them a table's.
        std::memcpy(&bytes[leadingHeader], ".text", 5);
        // The virtual size is the exact one asked for, while the raw size and the fill below cover
        // whole file blocks.
        Put32(bytes, leadingHeader + 8, spec.leadingSectionSize);
        Put32(bytes, leadingHeader + 12, kSectionRva);
        Put32(bytes, leadingHeader + 16, leadingRawSize);
        Put32(bytes, leadingHeader + 20, built.leadingSectionData);
        std::fill_n(bytes.begin() + built.leadingSectionData, leadingRawSize, uint8_t{0xCC});
    }
    std::memcpy(&bytes[built.sectionTable], ".rdata", 6);
    Put32(bytes, built.sectionTable + 8, sectionSize);
    Put32(bytes, built.sectionTable + 12, tablesRva);
    Put32(bytes, built.sectionTable + 16, rawSize);
    Put32(bytes, built.sectionTable + 20, built.sectionData);
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (sectionSize != 0) std::memcpy(&bytes[built.sectionData], section.Data().data(), sectionSize);
    // Until here these were offsets in the section. Zero can stand for no name, since a directory
    // or descriptor table always precedes the first string.
    if (built.firstExportName) built.firstExportName += built.sectionData;
    if (built.firstImportName) built.firstImportName += built.sectionData;
    if (built.firstDelayImportName) built.firstDelayImportName += built.sectionData;
    return built;
}
