// Headers, section table and RVA mapping; the directories are read by
// pe_exports.cpp and pe_imports.cpp.
#include "pe/pe_image.h"

#include <algorithm>
#include <cstring>

#include "pe/pe_read.h"

namespace pe {

namespace {

// The magic number read from the optional header selects one of these; a value that matches
// neither ends the reading.
const OptionalHeaderLayout kLayouts[] = {kPe32Layout, kPe32PlusLayout};

// Moves the result out, with whatever the image holds so far. The caller has to return at once,
// because its own result is left moved-from.
ReadResult Stop(ReadResult& result, Problem problem) {
    result.problem = problem;
    return std::move(result);
}

// The bytes of a section that lie in the file: its raw data, no further than
// its size in memory when that is given.
uint64_t FileBackedSize(const Section& section) {
    // Raw data is usually padded: a raw size of 0x200 with a virtual size of 0x123 counts as
    // 0x123, and with a virtual size of 0 as 0x200.
    return section.virtualSize == 0 ? section.rawSize : std::min(section.rawSize, section.virtualSize);
}

}  // namespace

const char* ProblemText(Problem problem) {
    switch (problem) {
    case Problem::None: return "no problem";
    case Problem::Empty: return "the file is empty";
    case Problem::NoMzSignature: return "it does not start with the MZ signature";
    case Problem::Truncated: return "the file is truncated";
    case Problem::NoPeSignature: return "no PE header";
    case Problem::ShortOptionalHeader: return "its optional header is too short";
    case Problem::UnknownOptionalHeader: return "its optional header is neither PE32 nor PE32+";
    case Problem::MalformedExports: return "its export table is malformed";
    case Problem::MalformedImports: return "its import table is malformed";
    }
    // Reached only by a value without a case above. Having no default label lets a compiler warn
    // when a new problem lacks its text.
    return "unknown problem";
}

// Little-endian: the bytes 34 12 give 0x1234. On failure the value is left as it was.
bool Read16(Bytes file, uint64_t offset, uint16_t& value) {
    // Written as a subtraction because offset + 2 could wrap around for a huge offset.
    if (offset > file.size || file.size - offset < 2) return false;
    value = static_cast<uint16_t>(file.data[offset] | file.data[offset + 1] << 8);
    return true;
}

bool Read32(Bytes file, uint64_t offset, uint32_t& value) {
    if (offset > file.size || file.size - offset < 4) return false;
    // Each byte is widened to unsigned first; as an int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    value = static_cast<uint32_t>(file.data[offset]) | static_cast<uint32_t>(file.data[offset + 1]) << 8 |
            static_cast<uint32_t>(file.data[offset + 2]) << 16 |
            static_cast<uint32_t>(file.data[offset + 3]) << 24;
    return true;
}

// Gives the file offset of an RVA and how many bytes follow it in the same section or in the
// headers. For a section at RVA 0x1000 with raw offset 0x400 and 0x200 backed bytes, RVA 0x1010
// gives offset 0x410 with 0x1F0 available. If sections overlap, the first in the table wins.
std::optional<Mapped> Map(const Image& image, uint32_t rva) {
    std::optional<Mapped> mapped;
    for (const Section& section : image.sections) {
        const uint64_t backed = FileBackedSize(section);
        if (rva >= section.virtualAddress && rva - section.virtualAddress < backed) {
            const uint64_t into = rva - section.virtualAddress;
            mapped = Mapped{section.rawOffset + into, backed - into};
            break;
        }
    }
    // The headers are tried only when no section matches; there the RVA is itself the file offset.
    if (!mapped && rva < image.sizeOfHeaders) mapped = Mapped{rva, image.sizeOfHeaders - uint64_t{rva}};
    // Never past the end of the file, whatever the image says.
    if (!mapped || mapped->offset >= image.fileSize) return std::nullopt;
    mapped->available = std::min<uint64_t>(mapped->available, image.fileSize - mapped->offset);
    return mapped;
}

// All the bytes asked for must lie in one section or in the headers; a table that runs on into the
// next section is refused.
std::optional<uint64_t> FileOffset(const Image& image, uint32_t rva, uint32_t length) {
    const std::optional<Mapped> mapped = Map(image, rva);
    if (!mapped || mapped->available < length) return std::nullopt;
    return mapped->offset;
}

std::optional<std::string> ReadString(Bytes file, const Image& image, uint32_t rva) {
    const std::optional<Mapped> mapped = Map(image, rva);
    if (!mapped || mapped->offset >= file.size) return std::nullopt;
    // The extra 1 leaves room for the terminator, so a text of exactly kMaxString characters is
    // still accepted. Without a terminator inside the limit the result is no string at all, not a
    // shortened one; an empty string is a valid result.
    const uint64_t limit = std::min({mapped->available, kMaxString + 1, uint64_t{file.size - mapped->offset}});
    const char* start = reinterpret_cast<const char*>(file.data + mapped->offset);
    const void* end = std::memchr(start, '\0', static_cast<size_t>(limit));
    if (!end) return std::nullopt;
    return std::string(start, static_cast<const char*>(end));
}

// The characteristics count only once the file header was read completely, and the DLL bit only
// together with the executable bit.
bool IsDll(const Image& image) {
    return image.headerRead && (image.characteristics & kCharacteristicDll) != 0 &&
           (image.characteristics & kCharacteristicExecutable) != 0;
}

// Follows the file from the DOS header through the PE headers, directories and sections to the
// exports and imports. The first problem ends the reading, and the image returned with it holds
// what was read before.
ReadResult ReadImage(Bytes file) {
    ReadResult result;
    Image& image = result.image;
    image.fileSize = file.size;
    if (file.size == 0) return Stop(result, Problem::Empty);
    // A file that consists of just "M" passes here, so that it is reported as truncated and not as
    // lacking the signature.
    const bool startsWithMz = file.data[0] == 'M' && (file.size < 2 || file.data[1] == 'Z');
    if (!startsWithMz) return Stop(result, Problem::NoMzSignature);
    if (file.size < kDosHeaderSize) return Stop(result, Problem::Truncated);

    uint32_t peOffset = 0;
    Read32(file, kPeOffsetField, peOffset);
    uint32_t signature = 0;
    if (!Read32(file, peOffset, signature)) return Stop(result, Problem::Truncated);
    if (signature != kPeSignature) return Stop(result, Problem::NoPeSignature);

    // Widened to 64 bits because peOffset comes from the file and may lie near the 32-bit limit.
    const uint64_t fileHeader = uint64_t{peOffset} + kPeSignatureSize;
    uint16_t sectionCount = 0;
    uint16_t optionalHeaderSize = 0;
    if (!Read16(file, fileHeader + kMachineField, image.machine) ||
        !Read16(file, fileHeader + kSectionCountField, sectionCount) ||
        !Read32(file, fileHeader + kTimeDateStampField, image.timeDateStamp) ||
        !Read16(file, fileHeader + kOptionalHeaderSizeField, optionalHeaderSize) ||
        !Read16(file, fileHeader + kCharacteristicsField, image.characteristics))
        return Stop(result, Problem::Truncated);
    // Set before the optional header is examined, so IsDll can answer even when a later step
    // fails.
    image.headerRead = true;

    const uint64_t optionalHeader = fileHeader + kFileHeaderSize;
    if (optionalHeaderSize < 2) return Stop(result, Problem::ShortOptionalHeader);
    uint16_t magic = 0;
    if (!Read16(file, optionalHeader + kMagicField, magic)) return Stop(result, Problem::Truncated);
    const OptionalHeaderLayout* layout = nullptr;
    for (const OptionalHeaderLayout& candidate : kLayouts)
        if (candidate.magic == magic) layout = &candidate;
    if (!layout) return Stop(result, Problem::UnknownOptionalHeader);
    image.pe32Plus = magic == kMagicPe32Plus;
    if (optionalHeaderSize < layout->directories) return Stop(result, Problem::ShortOptionalHeader);
    // Together with the test above, this places the fixed fields inside the file, which is why the
    // reads that follow go unchecked.
    if (optionalHeader + optionalHeaderSize > file.size) return Stop(result, Problem::Truncated);

    uint32_t baseLow = 0;
    uint32_t baseHigh = 0;
    Read32(file, optionalHeader + layout->imageBaseField, baseLow);
    if (layout->wideImageBase) Read32(file, optionalHeader + layout->imageBaseField + 4, baseHigh);
    // The layout with the wide base supplies both halves: high 0x1 and low 0x40000000 make
    // 0x140000000. Otherwise the high half stays 0.
    image.imageBase = uint64_t{baseHigh} << 32 | baseLow;
    Read32(file, optionalHeader + kSizeOfHeadersField, image.sizeOfHeaders);
    uint32_t directoryCount = 0;
    Read32(file, optionalHeader + layout->directoryCountField, directoryCount);
    // The layout test above keeps this subtraction from going negative. A header that claims 10
    // directories but has room for 6 yields 6.
    const uint64_t room = (optionalHeaderSize - layout->directories) / kDirectoryEntrySize;
    directoryCount = static_cast<uint32_t>(std::min<uint64_t>({directoryCount, kMaxDirectories, room}));
    for (uint32_t i = 0; i < directoryCount; ++i) {
        Directory directory;
        const uint64_t at = optionalHeader + layout->directories + uint64_t{kDirectoryEntrySize} * i;
        Read32(file, at, directory.rva);
        Read32(file, at + kDirectorySizeField, directory.size);
        image.directories.push_back(directory);
    }

    // The section table begins after the declared size of the optional header, not after the last
    // directory read.
    const uint64_t sectionTable = optionalHeader + optionalHeaderSize;
    if (sectionTable + uint64_t{kSectionHeaderSize} * sectionCount > file.size) return Stop(result, Problem::Truncated);
    for (uint16_t i = 0; i < sectionCount; ++i) {
        const uint64_t at = sectionTable + uint64_t{kSectionHeaderSize} * i;
        Section section;
        const char* name = reinterpret_cast<const char*>(file.data + at);
        // A name that fills the whole field has no null, so the search stops at the field's end.
        section.name.assign(name, std::find(name, name + kSectionNameSize, '\0'));
        Read32(file, at + kSectionVirtualSizeField, section.virtualSize);
        Read32(file, at + kSectionVirtualAddressField, section.virtualAddress);
        Read32(file, at + kSectionRawSizeField, section.rawSize);
        Read32(file, at + kSectionRawOffsetField, section.rawOffset);
        // A section without raw data, such as uninitialised data, takes nothing from the file, so
        // its offset is not tested.
        if (section.rawSize != 0 && uint64_t{section.rawOffset} + section.rawSize > file.size)
            return Stop(result, Problem::Truncated);
        image.sections.push_back(std::move(section));
    }
    if (image.sizeOfHeaders > file.size) return Stop(result, Problem::Truncated);

    // These steps come last because they turn RVAs into file offsets with the sections and header
    // size stored above.
    if (const Problem problem = ReadExports(file, image); problem != Problem::None) return Stop(result, problem);
    if (const Problem problem = ReadImports(file, image); problem != Problem::None) return Stop(result, problem);
    // The delay imports have no influence on the problem reported.
    ReadDelayImports(file, image);
    return result;
}

}  // namespace pe
