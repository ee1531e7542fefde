// Where the fields of a PE image are: byte offsets within each record, the
// records' sizes, the data directories' indexes and the flags the reader and
// the loaded-image walker test. The same in a file and in a loaded image,
// except that a file is reached through its section table. Portable, no
// <windows.h>: the one table of the layout for pe/ and for probe/'s walk of
// a loaded image's import tables.
#pragma once

#include <cstdint>

namespace pe {

// The MS-DOS header: "MZ", and where the PE signature is.
constexpr uint16_t kMzSignature = 0x5A4D;  // 'M', 'Z' as a little-endian word
constexpr uint32_t kDosHeaderSize = 64;
constexpr uint32_t kPeOffsetField = 0x3C;  // e_lfanew

// "PE\0\0", then the file header.
constexpr uint32_t kPeSignature = 0x00004550;
constexpr uint32_t kPeSignatureSize = 4;

// The file header (IMAGE_FILE_HEADER).
constexpr uint32_t kFileHeaderSize = 20;
constexpr uint32_t kMachineField = 0;
constexpr uint32_t kSectionCountField = 2;
constexpr uint32_t kTimeDateStampField = 4;
constexpr uint32_t kOptionalHeaderSizeField = 16;
constexpr uint32_t kCharacteristicsField = 18;

constexpr uint16_t kMachineI386 = 0x014C;
constexpr uint16_t kMachineAmd64 = 0x8664;
constexpr uint16_t kMachineArm64 = 0xAA64;

constexpr uint16_t kCharacteristicExecutable = 0x0002;
constexpr uint16_t kCharacteristicDll = 0x2000;

// The optional header: the fields of both forms at the same offsets, then
// those that differ, by its magic.
constexpr uint32_t kMagicField = 0;
constexpr uint32_t kSizeOfImageField = 56;
constexpr uint32_t kSizeOfHeadersField = 60;

constexpr uint16_t kMagicPe32 = 0x010B;
constexpr uint16_t kMagicPe32Plus = 0x020B;

struct OptionalHeaderLayout {
    uint16_t magic;
    uint32_t imageBaseField;
    bool wideImageBase;            // 64 bits
    uint32_t directoryCountField;  // NumberOfRvaAndSizes
    uint32_t directories;          // the first data directory
};

constexpr OptionalHeaderLayout kPe32Layout = {kMagicPe32, 28, false, 92, 96};
constexpr OptionalHeaderLayout kPe32PlusLayout = {kMagicPe32Plus, 24, true, 108, 112};

// The data directories: an RVA and a size each, at most 16.
constexpr uint32_t kDirectoryEntrySize = 8;
constexpr uint32_t kDirectorySizeField = 4;
constexpr uint32_t kMaxDirectories = 16;

constexpr uint32_t kExportDirectory = 0;
constexpr uint32_t kImportDirectory = 1;
constexpr uint32_t kResourceDirectory = 2;
constexpr uint32_t kDelayImportDirectory = 13;

// A section header (IMAGE_SECTION_HEADER).
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kSectionNameSize = 8;  // at offset 0, NUL-padded
constexpr uint32_t kSectionVirtualSizeField = 8;
constexpr uint32_t kSectionVirtualAddressField = 12;
constexpr uint32_t kSectionRawSizeField = 16;
constexpr uint32_t kSectionRawOffsetField = 20;

// The export directory (IMAGE_EXPORT_DIRECTORY).
constexpr uint32_t kExportDirectorySize = 40;
constexpr uint32_t kOrdinalBaseField = 16;
constexpr uint32_t kFunctionCountField = 20;
constexpr uint32_t kNameCountField = 24;
constexpr uint32_t kFunctionsField = 28;     // RVA of the address table
constexpr uint32_t kNamesField = 32;         // RVA of the name table
constexpr uint32_t kNameOrdinalsField = 36;  // RVA of the ordinal table
// Their entries: an RVA, a name's RVA, an index into the address table.
constexpr uint32_t kExportAddressSize = 4;
constexpr uint32_t kExportNameSize = 4;
constexpr uint32_t kExportOrdinalSize = 2;

// An import descriptor (IMAGE_IMPORT_DESCRIPTOR); the table ends at one
// without a name (the loader also stops at one without an address table).
constexpr uint32_t kImportDescriptorSize = 20;
constexpr uint32_t kImportNameTableField = 0;  // OriginalFirstThunk; 0 in old images
constexpr uint32_t kImportNameField = 12;
constexpr uint32_t kImportAddressTableField = 16;  // FirstThunk

// A delay-load descriptor, as the linker writes it; the table ends at one
// without a name.
constexpr uint32_t kDelayDescriptorSize = 32;
constexpr uint32_t kDelayAttributesField = 0;
constexpr uint32_t kDelayNameField = 4;
constexpr uint32_t kDelayAddressTableField = 12;
constexpr uint32_t kDelayNameTableField = 16;
// Attributes bit 0: the fields are RVAs; without it (the first linkers'
// form) virtual addresses, the image base added.
constexpr uint32_t kDelayRvaBased = 1;

// An entry of a 32-bit image's name table: an ordinal when its top bit is
// set, else the RVA of a 2-byte hint followed by the name.
constexpr uint32_t kThunk32Size = 4;
constexpr uint32_t kThunk32ByOrdinal = 0x80000000;
constexpr uint32_t kHintSize = 2;

// The resource directory: a tree of directories, each a header and its
// entries (named ones first), offsets counting from the tree's start.
constexpr uint32_t kResourceDirectoryHeaderSize = 16;
constexpr uint32_t kResourceNamedCountField = 12;
constexpr uint32_t kResourceIdCountField = 14;
constexpr uint32_t kResourceEntrySize = 8;
constexpr uint32_t kResourceEntryDataField = 4;
// In an entry's name: a name's offset, not an ID; in its data: a
// subdirectory's offset, not a data entry's.
constexpr uint32_t kResourceHighBit = 0x80000000;
// A data entry: the resource's RVA and size.
constexpr uint32_t kResourceDataEntrySize = 16;
constexpr uint32_t kResourceDataSizeField = 4;

constexpr uint32_t kResourceTypeVersion = 16;  // RT_VERSION
constexpr uint32_t kVersionInfoName = 1;       // VS_VERSION_INFO

}  // namespace pe
