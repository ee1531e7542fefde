// The PE reader on images the tests build: well-formed DLLs of each kind the
// library check meets, and files cut short or broken at each field it reads.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pe/pe_image.h"
#include "pe/pe_read.h"
#include "tests/pe_builder.h"
#include "tests/row_name.h"

#if defined(_WIN32)
#include <windows.h>

#include <cstddef>
#endif

namespace {

// Wraps the vector as a pointer and a size, without a copy, so the bytes must live until the call
// returns. Many tests pass the bytes of a temporary image and look at the result afterwards, so a
// result must own its names and not point back into the file.
pe::ReadResult Read(const std::vector<uint8_t>& bytes) { return pe::ReadImage(pe::Bytes{bytes.data(), bytes.size()}); }

// The names in byte order, a name before the longer one it begins ("Send", "Send1", "SetConfig").
// The tests compare whole lists, so the order counts: the first test also expects the name at
// index i to have ordinal 1 + i.
const std::vector<std::string> kPlainBindingNames = {
    "QUILM6283_Done",  "QUILM6283_Error",     "QUILM6283_GetConfig", "QUILM6283_Init",
    "QUILM6283_Send",  "QUILM6283_Send1",     "QUILM6283_SetConfig", "QUILM6283_Version"};

// Keeps the reader's order and puts an empty string for an export that has no name, so a
// comparison with a list checks order and count as well as spelling.
std::vector<std::string> ExportNames(const pe::Image& image) {
    std::vector<std::string> names;
    for (const pe::Export& entry : image.exports) names.push_back(entry.name);
    return names;
}

// The file offset of an RVA inside the built section.
uint32_t OffsetOfRva(const BuiltPe& built, uint32_t rva) { return built.sectionData + (rva - built.sectionRva); }

// Reads a little-endian word without the reader under test, so that tests can find a table from
// the built file's own fields. An offset past the end throws from at(). The top byte is cast
// before its shift because it would be promoted to a signed int, where 0x80 << 24 does not fit.
uint32_t Word32At(const std::vector<uint8_t>& bytes, uint32_t offset) {
    return static_cast<uint32_t>(bytes.at(offset) | bytes.at(offset + 1) << 8 | bytes.at(offset + 2) << 16 |
                                 static_cast<uint32_t>(bytes.at(offset + 3)) << 24);
}

// The base case: one image checked field by field, from the header through the section to the
// exports and imports. The broken and cut files further down start from the same spec, so if this
// test fails, look at it before those.
TEST(PeReader, WellFormedX86DllWithPlainNames) {
    const BuiltPe built = BuildPe(PlainBindingDll());
    const pe::ReadResult read = Read(built.bytes);
    ASSERT_EQ(pe::Problem::None, read.problem);
    const pe::Image& image = read.image;
    EXPECT_TRUE(image.headerRead);
    EXPECT_EQ(pe::kMachineI386, image.machine);
    EXPECT_FALSE(image.pe32Plus);
    EXPECT_TRUE(pe::IsDll(image));
    EXPECT_EQ(16u, image.directories.size());
    // An ASSERT and not an EXPECT, since the next lines index the first section and must not run
    // on an empty list.
    ASSERT_EQ(1u, image.sections.size());
    EXPECT_EQ(".rdata", image.sections[0].name);
    EXPECT_EQ(built.sectionRva, image.sections[0].virtualAddress);
    EXPECT_EQ(built.sectionData, image.sections[0].rawOffset);
    EXPECT_TRUE(image.hasExportTable);
    EXPECT_EQ(kPlainBindingNames, ExportNames(image));
    for (size_t i = 0; i < image.exports.size(); ++i) {
        // The ordinal is the base plus the slot in the address table. With base 1, the fourth
        // name, QUILM6283_Init at index 3, has ordinal 4.
        EXPECT_EQ(1 + i, image.exports[i].ordinal) << image.exports[i].name;
        // Addresses are spaced 16 bytes apart by slot, so a reader that paired a name with the
        // wrong slot would show here: index 3 has to give 0x8030.
        EXPECT_EQ(0x8000 + 16 * i, image.exports[i].rva) << image.exports[i].name;
        EXPECT_EQ("", image.exports[i].forwarder) << image.exports[i].name;
    }
    EXPECT_EQ(std::vector<std::string>({"KERNEL32.dll", "msvcrt.dll"}), image.imports);
}

// The leading underscore and the "@4" belong to the name and must come through untouched. The
// expected order is the table's own: sorted by bytes, "QUILM6283_Init@8" would come first, as 'Q'
// is less than '_'.
TEST(PeReader, DecoratedNamesAsTheTableHoldsThem) {
    PeSpec spec;
    spec.exports = {{"_QUILM6283_Version@4", ""}, {"QUILM6283_Init@8", ""}, {"_QUILM6283_Done", ""}};
    const pe::ReadResult read = Read(BuildPe(spec).bytes);
    ASSERT_EQ(pe::Problem::None, read.problem);
    EXPECT_EQ(std::vector<std::string>({"_QUILM6283_Version@4", "QUILM6283_Init@8", "_QUILM6283_Done"}),
              ExportNames(read.image));
}

// One plain export and one forwarded export in the same table, so that the reader has to tell them
// apart entry by entry.
TEST(PeReader, ForwardedExportKeepsItsTarget) {
    PeSpec spec;
    spec.exports = {{"QUILM6283_Version", ""}, {"QUILM6283_Init", "REAL6283.QUILM6283_Init"}};
    const BuiltPe built = BuildPe(spec);
    const pe::ReadResult read = Read(built.bytes);
    ASSERT_EQ(pe::Problem::None, read.problem);
    ASSERT_EQ(2u, read.image.exports.size());
    EXPECT_EQ("", read.image.exports[0].forwarder);
    EXPECT_EQ("REAL6283.QUILM6283_Init", read.image.exports[1].forwarder);
    // The forwarder's RVA lies inside the export directory.
    const pe::Directory exports = read.image.directories[pe::kExportDirectory];
    // This is what marks a forwarder in a PE file: its address falls in the half-open range from
    // the directory's RVA to RVA + size, and there it names a string instead of code.
    EXPECT_GE(read.image.exports[1].rva, exports.rva);
    EXPECT_LT(read.image.exports[1].rva, exports.rva + exports.size);
}

// The named export sits in the middle slot but is expected first; the nameless ones follow in slot
// order. Ordinals still come from the slot and not from the place in the result: base 10 gives
// slot 0 ordinal 10, "Named" in slot 1 ordinal 11 and the forwarder in slot 2 ordinal 12.
TEST(PeReader, ExportsByOrdinalOnlyComeAfterTheNamedOnes) {
    PeSpec spec;
    spec.ordinalBase = 10;
    spec.exports = {{"", ""}, {"Named", ""}, {"", "OTHER.#7"}};
    const pe::ReadResult read = Read(BuildPe(spec).bytes);
    ASSERT_EQ(pe::Problem::None, read.problem);
    ASSERT_EQ(3u, read.image.exports.size());
    EXPECT_EQ("Named", read.image.exports[0].name);
    EXPECT_EQ(11u, read.image.exports[0].ordinal);
    EXPECT_EQ("", read.image.exports[1].name);
    EXPECT_EQ(10u, read.image.exports[1].ordinal);
    EXPECT_EQ("", read.image.exports[2].name);
    EXPECT_EQ(12u, read.image.exports[2].ordinal);
    EXPECT_EQ("OTHER.#7", read.image.exports[2].forwarder);
}

// A missing export table is no problem by itself, and the imports are still read. The flag tells
// this case apart from a table that is there but empty.
TEST(PeReader, NoExportTable) {
    PeSpec spec;
    spec.exportTable = false;
    spec.imports = {"KERNEL32.dll"};
    const pe::ReadResult read = Read(BuildPe(spec).bytes);
    ASSERT_EQ(pe::Problem::None, read.problem);
    EXPECT_FALSE(read.image.hasExportTable);
    EXPECT_TRUE(read.image.exports.empty());
    EXPECT_EQ(std::vector<std::string>({"KERNEL32.dll"}), read.image.imports);
}

// PE32+ puts the data directories 16 bytes further on.
TEST(PeReader, X64DllWithItsTables) {
    PeSpec spec = PlainBindingDll();
    spec.machine = pe::kMachineAmd64;
    spec.pe32Plus = true;
    // Executable (0x0002), large address aware (0x0020) and DLL (0x2000), without the 32-bit word
    // bit (0x0100) that the x86 images carry.
    spec.characteristics = 0x2022;
    const pe::ReadResult read = Read(BuildPe(spec).bytes);
    ASSERT_EQ(pe::Problem::None, read.problem);
    EXPECT_EQ(pe::kMachineAmd64, read.image.machine);
    EXPECT_TRUE(read.image.pe32Plus);
    EXPECT_TRUE(pe::IsDll(read.image));
    EXPECT_EQ(8u, read.image.exports.size());
    EXPECT_EQ(std::vector<std::string>({"KERNEL32.dll", "msvcrt.dll"}), read.image.imports);
}

// The DLL bit 0x2000 is gone from the characteristics, and the tables stay as they were. The image
// must still read without a problem: whether a program is acceptable is for the caller to decide
// through IsDll.
TEST(PeReader, ProgramIsNoDll) {
    PeSpec spec = PlainBindingDll();
    spec.characteristics = 0x0102;
    const pe::ReadResult read = Read(BuildPe(spec).bytes);
    ASSERT_EQ(pe::Problem::None, read.problem);
    EXPECT_FALSE(pe::IsDll(read.image));
}

// Fewer data directories than 16: those missing are no tables.
TEST(PeReader, DirectoriesTheHeaderDoesNotCount) {
    // Exports are directory 0 and imports are directory 1, so a count of 1 reaches the exports
    // alone and a count of 2 reaches both. The last row claims far more entries than the header
    // can hold, which must not be an error nor lose the two tables.
    const struct {
        uint32_t count;
        bool exports;
        bool imports;
    } cases[] = {{0, false, false}, {1, true, false}, {2, true, true}, {0xFFFFFFFF, true, true}};
    for (const auto& c : cases) {
        BuiltPe built = BuildPe(PlainBindingDll());
        // In a PE32 header the directory count is the four bytes at 92, right before the first
        // directory at 96. The header's size and the directories themselves stay as built, so the
        // count alone decides what is read.
        Put32(built.bytes, built.optionalHeader + 92, c.count);
        const pe::ReadResult read = Read(built.bytes);
        ASSERT_EQ(pe::Problem::None, read.problem) << c.count;
        EXPECT_EQ(c.exports, read.image.hasExportTable) << c.count;
        EXPECT_EQ(c.exports ? 8u : 0u, read.image.exports.size()) << c.count;
        EXPECT_EQ(c.imports ? 2u : 0u, read.image.imports.size()) << c.count;
    }
}

// FileOffset takes an RVA and a length and answers only if the whole range lies in one mapped
// piece of the file. The checks walk up to the end of the section: the last four bytes fit, and
// the same length one byte later does not.
TEST(PeReader, FileOffsetOnlyForBytesInTheFile) {
    const BuiltPe built = BuildPe(PlainBindingDll());
    const pe::Image image = Read(built.bytes).image;
    const uint32_t sectionSize = image.sections.at(0).virtualSize;
    EXPECT_EQ(std::optional<uint64_t>(built.sectionData + 4), pe::FileOffset(image, built.sectionRva + 4, 4));
    EXPECT_EQ(std::optional<uint64_t>(built.sectionData + sectionSize - 4),
              pe::FileOffset(image, built.sectionRva + sectionSize - 4, 4));
    // Starts three bytes before the section's end, so three of the four bytes are inside and the
    // last is not. A check of the start alone would let it through.
    EXPECT_EQ(std::nullopt, pe::FileOffset(image, built.sectionRva + sectionSize - 3, 4));
    // Past the section's size in memory, though its raw data goes on.
    EXPECT_EQ(std::nullopt, pe::FileOffset(image, built.sectionRva + sectionSize, 1));
    // The headers map to themselves.
    EXPECT_EQ(std::optional<uint64_t>(0x3C), pe::FileOffset(image, 0x3C, 4));
    EXPECT_EQ(std::nullopt, pe::FileOffset(image, 0xFFFFFFF0, 4));
}

// Two sections adjacent in memory, the first one's bytes in the file after
// the second one's: the RVA just past the first one's bytes is the second
// one's first byte, where its tables start.
TEST(PeReader, RvaAtTheEndOfASectionIsTheNextSections) {
    PeSpec spec = PlainBindingDll();
    // The leading section starts at 0x1000, and 0x1000 + 0x1F4 = 0x11F4 is where the tables'
    // section must start. The size is no round number on purpose of the case: there is no gap in
    // memory between the two.
    spec.leadingSectionSize = 0x1F4;
    const BuiltPe built = BuildPe(spec);
    // Guards the fixed addresses further down. If the builder placed the sections otherwise, those
    // checks would no longer test the border.
    ASSERT_EQ(0x11F4u, built.sectionRva);
    const pe::ReadResult read = Read(built.bytes);
    ASSERT_EQ(pe::Problem::None, read.problem) << pe::ProblemText(read.problem);
    const pe::Image& image = read.image;
    ASSERT_EQ(2u, image.sections.size());
    EXPECT_EQ(".text", image.sections[0].name);
    EXPECT_EQ(0x1000u, image.sections[0].virtualAddress);
    EXPECT_EQ(0x1F4u, image.sections[0].virtualSize);
    EXPECT_EQ(kPlainBindingNames, ExportNames(image));
    EXPECT_EQ(std::vector<std::string>({"KERNEL32.dll", "msvcrt.dll"}), image.imports);
    // The border itself: 0x11F4 is one past the first section and the first byte of the second. A
    // search that took a section's end as part of it would give an offset in the wrong section's
    // bytes.
    EXPECT_EQ(std::optional<uint64_t>(built.sectionData), pe::FileOffset(image, 0x11F4, 4));
    // The last four bytes of the first section, 0x11F0 to 0x11F3, still map to its own data. One
    // byte further on, the range would need a byte of the next section.
    EXPECT_EQ(std::optional<uint64_t>(built.leadingSectionData + 0x1F0), pe::FileOffset(image, 0x11F0, 4));
    // Adjacent in memory, apart in the file: nothing is read across the two.
    EXPECT_EQ(std::nullopt, pe::FileOffset(image, 0x11F1, 4));
}

// Little-endian words at a file offset, only with all their bytes in the
// file (a file of exactly `size` bytes, so that a read past it is one past
// its allocation).
struct WordCase {
    const char* name;
    size_t size;
    // 64 bits wide, so that the rows can hold offsets close enough to the maximum that adding the
    // word's size wraps around.
    uint64_t offset;
    bool fits;
};

// GoogleTest finds this by the argument's type and uses it to print a row. Without it, a failure
// would show the struct as raw bytes.
void PrintTo(const WordCase& c, std::ostream* out) { *out << c.name; }

// Gives 0x11, 0x22, 0x33 and so on. In the sizes used here, at most 8, no two bytes are equal, so
// a word read from the wrong offset or in the wrong byte order cannot match by chance.
std::vector<uint8_t> CountingBytes(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(0x11 * (i + 1));
    return bytes;
}

// An empty fixture of its own, apart from the one for 16-bit words: both use the same row type,
// but each has its own rows and its own limit.
class PeRead32 : public ::testing::TestWithParam<WordCase> {};

TEST_P(PeRead32, OnlyWithFourBytesLeft) {
    const WordCase& c = GetParam();
    const std::vector<uint8_t> bytes = CountingBytes(c.size);
    // A start value that no row expects, so a call that returns true without storing the word
    // fails the comparison below.
    uint32_t value = 0xDEADBEEF;
    EXPECT_EQ(c.fits, pe::Read32(pe::Bytes{bytes.data(), bytes.size()}, c.offset, value));
    if (c.fits) {
        // Builds the word from the rule of CountingBytes rather than from the vector: at offset 4
        // the bytes are 0x55, 0x66, 0x77 and 0x88, and the word is 0x88776655.
        const uint32_t expected = 0x11u * (c.offset + 1) | 0x11u * (c.offset + 2) << 8 |
                                  0x11u * (c.offset + 3) << 16 | 0x11u * (c.offset + 4) << 24;
        EXPECT_EQ(expected, value);
    }
}

// Two rows aim at arithmetic that wraps. For the offset UINT64_MAX - 2, offset + 4 becomes 1,
// which would pass a plain comparison with the size 8. For a file of three bytes, size - 4 would
// become a huge number that offset 0 is below.
INSTANTIATE_TEST_SUITE_P(Offsets, PeRead32,
                         ::testing::Values(WordCase{"FourOfFour", 4, 0, true}, WordCase{"ThreeOfThree", 3, 0, false},
                                           WordCase{"LastFour", 8, 4, true}, WordCase{"LastThree", 8, 5, false},
                                           WordCase{"LastTwo", 8, 6, false}, WordCase{"LastOne", 8, 7, false},
                                           WordCase{"AtTheEnd", 8, 8, false}, WordCase{"PastTheEnd", 8, 9, false},
                                           WordCase{"OffsetNearItsMaximum", 8, UINT64_MAX - 2, false}),
                         RowName());

class PeRead16 : public ::testing::TestWithParam<WordCase> {};

// The same check as for 32-bit words with the limit at two bytes. In a file of 8 bytes, offset 6
// is the last that fits, and its word is 0x8877.
TEST_P(PeRead16, OnlyWithTwoBytesLeft) {
    const WordCase& c = GetParam();
    const std::vector<uint8_t> bytes = CountingBytes(c.size);
    uint16_t value = 0xBEEF;
    EXPECT_EQ(c.fits, pe::Read16(pe::Bytes{bytes.data(), bytes.size()}, c.offset, value));
    if (c.fits) {
        EXPECT_EQ(static_cast<uint16_t>(0x11u * (c.offset + 1) | 0x11u * (c.offset + 2) << 8), value);
    }
}

// Here the largest offset is UINT64_MAX - 1, since that is where adding 2 wraps, to exactly 0. The
// file of one byte does the same for a subtraction of 2 from the size.
INSTANTIATE_TEST_SUITE_P(Offsets, PeRead16,
                         ::testing::Values(WordCase{"TwoOfTwo", 2, 0, true}, WordCase{"OneOfOne", 1, 0, false},
                                           WordCase{"LastTwo", 8, 6, true}, WordCase{"LastOne", 8, 7, false},
                                           WordCase{"AtTheEnd", 8, 8, false},
                                           WordCase{"OffsetNearItsMaximum", 8, UINT64_MAX - 1, false}),
                         RowName());

// A slot of address 0 in the address table is no export: of those by
// ordinal only, the ones with an address follow the named ones.
TEST(PeReader, ExportSlotsOfAddressZeroAreNoExports) {
    PeSpec spec;
    spec.ordinalBase = 5;
    // The third member marks an unused slot. Slots 1 and 3 have address 0, slot 0 is named and
    // slot 2 is by ordinal only, so two exports remain out of four slots.
    spec.exports = {{"Named", "", false}, {"", "", true}, {"", "", false}, {"", "", true}};
    const pe::ReadResult read = Read(BuildPe(spec).bytes);
    ASSERT_EQ(pe::Problem::None, read.problem) << pe::ProblemText(read.problem);
    ASSERT_EQ(2u, read.image.exports.size());
    EXPECT_EQ("Named", read.image.exports[0].name);
    EXPECT_EQ(5u, read.image.exports[0].ordinal);
    EXPECT_EQ("", read.image.exports[1].name);
    // Skipped slots still count for the ordinals: base 5 plus slot 2 is 7, although this is only
    // the second export in the result.
    EXPECT_EQ(7u, read.image.exports[1].ordinal);
    EXPECT_EQ(0x8000u + 16 * 2, read.image.exports[1].rva);
}

#if defined(_WIN32)
// pe/pe_layout.h against the platform's own declarations of the records.
TEST(PeLayout, AgreesWithThePlatformsHeaders) {
    EXPECT_EQ(IMAGE_DOS_SIGNATURE, pe::kMzSignature);
    EXPECT_EQ(sizeof(IMAGE_DOS_HEADER), pe::kDosHeaderSize);
    // The place in the DOS header that holds the file offset of the PE signature. The tests patch
    // it by its number, 0x3C.
    EXPECT_EQ(offsetof(IMAGE_DOS_HEADER, e_lfanew), pe::kPeOffsetField);
    EXPECT_EQ(static_cast<uint32_t>(IMAGE_NT_SIGNATURE), pe::kPeSignature);
    // The signature comes first in the NT headers, so the offset of the file header behind it is
    // the signature's size.
    EXPECT_EQ(offsetof(IMAGE_NT_HEADERS32, FileHeader), pe::kPeSignatureSize);

    EXPECT_EQ(sizeof(IMAGE_FILE_HEADER), pe::kFileHeaderSize);
    EXPECT_EQ(offsetof(IMAGE_FILE_HEADER, Machine), pe::kMachineField);
    EXPECT_EQ(offsetof(IMAGE_FILE_HEADER, NumberOfSections), pe::kSectionCountField);
    EXPECT_EQ(offsetof(IMAGE_FILE_HEADER, TimeDateStamp), pe::kTimeDateStampField);
    EXPECT_EQ(offsetof(IMAGE_FILE_HEADER, SizeOfOptionalHeader), pe::kOptionalHeaderSizeField);
    EXPECT_EQ(offsetof(IMAGE_FILE_HEADER, Characteristics), pe::kCharacteristicsField);
    EXPECT_EQ(IMAGE_FILE_MACHINE_I386, pe::kMachineI386);
    EXPECT_EQ(IMAGE_FILE_MACHINE_AMD64, pe::kMachineAmd64);
    EXPECT_EQ(IMAGE_FILE_EXECUTABLE_IMAGE, pe::kCharacteristicExecutable);
    EXPECT_EQ(IMAGE_FILE_DLL, pe::kCharacteristicDll);

    EXPECT_EQ(offsetof(IMAGE_OPTIONAL_HEADER32, Magic), pe::kMagicField);
    // One constant serves both header formats for this field and the next: PE32+ drops the 4-byte
    // BaseOfData and widens ImageBase from 4 to 8 bytes, so what follows stays in place. Both
    // structs are checked because the reader relies on that.
    EXPECT_EQ(offsetof(IMAGE_OPTIONAL_HEADER32, SizeOfImage), pe::kSizeOfImageField);
    EXPECT_EQ(offsetof(IMAGE_OPTIONAL_HEADER64, SizeOfImage), pe::kSizeOfImageField);
    EXPECT_EQ(offsetof(IMAGE_OPTIONAL_HEADER32, SizeOfHeaders), pe::kSizeOfHeadersField);
    EXPECT_EQ(offsetof(IMAGE_OPTIONAL_HEADER64, SizeOfHeaders), pe::kSizeOfHeadersField);
    // From here on the two formats differ and each has its own layout record. The stack and heap
    // sizes are 4 bytes each in PE32 and 8 in PE32+, which moves the directory count and the
    // directories by 16 bytes.
    EXPECT_EQ(IMAGE_NT_OPTIONAL_HDR32_MAGIC, pe::kPe32Layout.magic);
    EXPECT_EQ(offsetof(IMAGE_OPTIONAL_HEADER32, ImageBase), pe::kPe32Layout.imageBaseField);
    EXPECT_EQ(offsetof(IMAGE_OPTIONAL_HEADER32, NumberOfRvaAndSizes), pe::kPe32Layout.directoryCountField);
    EXPECT_EQ(offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory), pe::kPe32Layout.directories);
    EXPECT_EQ(IMAGE_NT_OPTIONAL_HDR64_MAGIC, pe::kPe32PlusLayout.magic);
    EXPECT_EQ(offsetof(IMAGE_OPTIONAL_HEADER64, ImageBase), pe::kPe32PlusLayout.imageBaseField);
    EXPECT_EQ(offsetof(IMAGE_OPTIONAL_HEADER64, NumberOfRvaAndSizes), pe::kPe32PlusLayout.directoryCountField);
    EXPECT_EQ(offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory), pe::kPe32PlusLayout.directories);

    EXPECT_EQ(sizeof(IMAGE_DATA_DIRECTORY), pe::kDirectoryEntrySize);
    EXPECT_EQ(offsetof(IMAGE_DATA_DIRECTORY, Size), pe::kDirectorySizeField);
    EXPECT_EQ(IMAGE_NUMBEROF_DIRECTORY_ENTRIES, pe::kMaxDirectories);
    // These are indexes into the array of data directories and not offsets; an entry's place is
    // the start of the array plus the index times the entry size.
    EXPECT_EQ(IMAGE_DIRECTORY_ENTRY_EXPORT, pe::kExportDirectory);
    EXPECT_EQ(IMAGE_DIRECTORY_ENTRY_IMPORT, pe::kImportDirectory);
    EXPECT_EQ(IMAGE_DIRECTORY_ENTRY_RESOURCE, pe::kResourceDirectory);
    EXPECT_EQ(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT, pe::kDelayImportDirectory);

    EXPECT_EQ(sizeof(IMAGE_SECTION_HEADER), pe::kSectionHeaderSize);
    EXPECT_EQ(IMAGE_SIZEOF_SHORT_NAME, pe::kSectionNameSize);
    EXPECT_EQ(offsetof(IMAGE_SECTION_HEADER, Misc.VirtualSize), pe::kSectionVirtualSizeField);
    EXPECT_EQ(offsetof(IMAGE_SECTION_HEADER, VirtualAddress), pe::kSectionVirtualAddressField);
    EXPECT_EQ(offsetof(IMAGE_SECTION_HEADER, SizeOfRawData), pe::kSectionRawSizeField);
    EXPECT_EQ(offsetof(IMAGE_SECTION_HEADER, PointerToRawData), pe::kSectionRawOffsetField);

    EXPECT_EQ(sizeof(IMAGE_EXPORT_DIRECTORY), pe::kExportDirectorySize);
    EXPECT_EQ(offsetof(IMAGE_EXPORT_DIRECTORY, Base), pe::kOrdinalBaseField);
    EXPECT_EQ(offsetof(IMAGE_EXPORT_DIRECTORY, NumberOfFunctions), pe::kFunctionCountField);
    EXPECT_EQ(offsetof(IMAGE_EXPORT_DIRECTORY, NumberOfNames), pe::kNameCountField);
    EXPECT_EQ(offsetof(IMAGE_EXPORT_DIRECTORY, AddressOfFunctions), pe::kFunctionsField);
    EXPECT_EQ(offsetof(IMAGE_EXPORT_DIRECTORY, AddressOfNames), pe::kNamesField);
    EXPECT_EQ(offsetof(IMAGE_EXPORT_DIRECTORY, AddressOfNameOrdinals), pe::kNameOrdinalsField);

    EXPECT_EQ(sizeof(IMAGE_IMPORT_DESCRIPTOR), pe::kImportDescriptorSize);
    EXPECT_EQ(offsetof(IMAGE_IMPORT_DESCRIPTOR, OriginalFirstThunk), pe::kImportNameTableField);
    EXPECT_EQ(offsetof(IMAGE_IMPORT_DESCRIPTOR, Name), pe::kImportNameField);
    EXPECT_EQ(offsetof(IMAGE_IMPORT_DESCRIPTOR, FirstThunk), pe::kImportAddressTableField);

    EXPECT_EQ(sizeof(IMAGE_DELAYLOAD_DESCRIPTOR), pe::kDelayDescriptorSize);
    EXPECT_EQ(offsetof(IMAGE_DELAYLOAD_DESCRIPTOR, Attributes), pe::kDelayAttributesField);
    EXPECT_EQ(offsetof(IMAGE_DELAYLOAD_DESCRIPTOR, DllNameRVA), pe::kDelayNameField);
    EXPECT_EQ(offsetof(IMAGE_DELAYLOAD_DESCRIPTOR, ImportAddressTableRVA), pe::kDelayAddressTableField);
    EXPECT_EQ(offsetof(IMAGE_DELAYLOAD_DESCRIPTOR, ImportNameTableRVA), pe::kDelayNameTableField);

    EXPECT_EQ(sizeof(IMAGE_THUNK_DATA32), pe::kThunk32Size);
    EXPECT_EQ(IMAGE_ORDINAL_FLAG32, pe::kThunk32ByOrdinal);
    // A hint of this many bytes stands before the name in an import-by-name record, so the name's
    // offset is the hint's size.
    EXPECT_EQ(offsetof(IMAGE_IMPORT_BY_NAME, Name), pe::kHintSize);

    EXPECT_EQ(sizeof(IMAGE_RESOURCE_DIRECTORY), pe::kResourceDirectoryHeaderSize);
    EXPECT_EQ(offsetof(IMAGE_RESOURCE_DIRECTORY, NumberOfNamedEntries), pe::kResourceNamedCountField);
    EXPECT_EQ(offsetof(IMAGE_RESOURCE_DIRECTORY, NumberOfIdEntries), pe::kResourceIdCountField);
    EXPECT_EQ(sizeof(IMAGE_RESOURCE_DIRECTORY_ENTRY), pe::kResourceEntrySize);
    EXPECT_EQ(offsetof(IMAGE_RESOURCE_DIRECTORY_ENTRY, OffsetToData), pe::kResourceEntryDataField);
    // The same high bit has two meanings, depending on the word of the entry that holds it: a
    // subdirectory in the data word and a string in the name word. One constant is therefore
    // compared with both.
    EXPECT_EQ(IMAGE_RESOURCE_DATA_IS_DIRECTORY, pe::kResourceHighBit);
    EXPECT_EQ(IMAGE_RESOURCE_NAME_IS_STRING, pe::kResourceHighBit);
    EXPECT_EQ(sizeof(IMAGE_RESOURCE_DATA_ENTRY), pe::kResourceDataEntrySize);
    EXPECT_EQ(offsetof(IMAGE_RESOURCE_DATA_ENTRY, Size), pe::kResourceDataSizeField);
    // RT_VERSION is a small integer dressed up as a string pointer, so it is turned back into a
    // number before the comparison and never dereferenced.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(RT_VERSION), pe::kResourceTypeVersion);
}
#endif

// An unknown machine gives a null pointer and not a placeholder text, so a caller has to check
// before printing it.
TEST(PeReader, MachineNames) {
    EXPECT_STREQ("x86", pe::MachineName(0x014C));
    EXPECT_STREQ("x64", pe::MachineName(0x8664));
    EXPECT_STREQ("ARM64", pe::MachineName(0xAA64));
    EXPECT_EQ(nullptr, pe::MachineName(0x1234));
}

// A file cut short at each part of it.
struct CutCase {
    const char* name;
    // Returns how many bytes of the built file to keep. It is a function of the built image
    // because the offsets are known only once the image exists; lambdas without captures convert
    // to this plain pointer.
    uint32_t (*cut)(const BuiltPe&);
    pe::Problem problem;
    // Whether the cut leaves the file header whole. If so, the reader must still report what it
    // found there, though the read as a whole fails.
    bool headerRead;
};

void PrintTo(const CutCase& c, std::ostream* out) { *out << c.name; }

// The rows go from the start of the file to its end. headerRead changes from false to true between
// a cut inside the file header and one right after it, at the optional header. An empty file has a
// problem of its own; the other cuts are Truncated, down to a file that lacks its last byte.
const CutCase kCutCases[] = {
    {"Empty", [](const BuiltPe&) { return 0u; }, pe::Problem::Empty, false},
    {"OneByte", [](const BuiltPe&) { return 1u; }, pe::Problem::Truncated, false},
    {"InTheDosHeader", [](const BuiltPe&) { return 40u; }, pe::Problem::Truncated, false},
    {"BeforeThePeSignature", [](const BuiltPe& b) { return b.fileHeader - 4; }, pe::Problem::Truncated, false},
    {"InThePeSignature", [](const BuiltPe& b) { return b.fileHeader - 2; }, pe::Problem::Truncated, false},
    {"OneByteShortOfThePeSignature", [](const BuiltPe& b) { return b.fileHeader - 1; }, pe::Problem::Truncated,
     false},
    {"InTheFileHeader", [](const BuiltPe& b) { return b.fileHeader + 10; }, pe::Problem::Truncated, false},
    // One byte of a 32-bit field (the signature) and of a 16-bit one (the machine).
    {"OneByteIntoThePeSignature", [](const BuiltPe& b) { return b.fileHeader - 3; }, pe::Problem::Truncated,
     false},
    {"OneByteIntoTheMachine", [](const BuiltPe& b) { return b.fileHeader + 1; }, pe::Problem::Truncated, false},
    {"AtTheOptionalHeader", [](const BuiltPe& b) { return b.optionalHeader; }, pe::Problem::Truncated, true},
    {"InTheOptionalHeader", [](const BuiltPe& b) { return b.optionalHeader + 50; }, pe::Problem::Truncated, true},
    {"InTheDataDirectories", [](const BuiltPe& b) { return b.directories + 12; }, pe::Problem::Truncated, true},
    {"InTheSectionTable", [](const BuiltPe& b) { return b.sectionTable + 20; }, pe::Problem::Truncated, true},
    {"AfterTheSectionTable", [](const BuiltPe& b) { return b.sectionTable + 40; }, pe::Problem::Truncated, true},
    {"InTheSectionData", [](const BuiltPe& b) { return b.sectionData + 100; }, pe::Problem::Truncated, true},
    {"OneByteShort", [](const BuiltPe& b) { return static_cast<uint32_t>(b.bytes.size() - 1); },
     pe::Problem::Truncated, true},
};

class PeCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(PeCut, IsTruncated) {
    const CutCase& c = GetParam();
    const BuiltPe built = BuildPe(PlainBindingDll());
    // A new vector of the kept bytes instead of a shorter size over the full image: a read past
    // the cut then leaves the allocation, where a memory checker can see it, instead of finding
    // the old bytes.
    const std::vector<uint8_t> cut(built.bytes.begin(), built.bytes.begin() + c.cut(built));
    const pe::ReadResult read = Read(cut);
    EXPECT_EQ(c.problem, read.problem) << pe::ProblemText(read.problem);
    EXPECT_EQ(c.headerRead, read.image.headerRead);
    if (c.headerRead) {
        // The machine must be right even for a truncated file, so a caller can name the
        // architecture of an image it could not read to the end.
        EXPECT_EQ(pe::kMachineI386, read.image.machine);
    }
}

INSTANTIATE_TEST_SUITE_P(Offsets, PeCut, ::testing::ValuesIn(kCutCases), RowName());

// A field that points or counts past what the file holds.
struct BrokenCase {
    const char* name;
    // Changes the built image in place. It may also replace the contents altogether, as the text
    // file row does, after which the offsets in the struct mean nothing.
    void (*breakIt)(BuiltPe&);
    pe::Problem problem;
};

void PrintTo(const BrokenCase& c, std::ostream* out) { *out << c.name; }

// Each row breaks a field of the same image and names the problem expected. Offsets from the file
// header: 2 section count, 16 optional header size. From a section header: 8 size in memory, 16
// raw size, 20 raw offset. From the export directory: 20 function count, 24 name count, 32 name
// table, 36 name ordinals. The text file has six bytes but is reported for its signature and not
// as cut short. The ordinal row writes 8, the first slot past eight functions (0 to 7).
const BrokenCase kBrokenCases[] = {
    {"NoMzSignature", [](BuiltPe& b) { b.bytes[0] = 'X'; }, pe::Problem::NoMzSignature},
    {"TextFile", [](BuiltPe& b) { b.bytes.assign({'h', 'e', 'l', 'l', 'o', '\n'}); }, pe::Problem::NoMzSignature},
    {"NoPeSignature", [](BuiltPe& b) { b.bytes[b.fileHeader - 3] = 'X'; }, pe::Problem::NoPeSignature},
    {"PeOffsetPastTheEnd", [](BuiltPe& b) { Put32(b.bytes, 0x3C, 0xFFFFFFFE); }, pe::Problem::Truncated},
    {"UnknownMagic", [](BuiltPe& b) { Put16(b.bytes, b.optionalHeader, 0x0107); },
     pe::Problem::UnknownOptionalHeader},
    {"OptionalHeaderSizeZero", [](BuiltPe& b) { Put16(b.bytes, b.fileHeader + 16, 0); },
     pe::Problem::ShortOptionalHeader},
    {"OptionalHeaderShorterThanItsMagicNeeds", [](BuiltPe& b) { Put16(b.bytes, b.fileHeader + 16, 90); },
     pe::Problem::ShortOptionalHeader},
    // Ends inside the directory count (92..95), before the first directory.
    {"OptionalHeaderEndsInTheDirectoryCount", [](BuiltPe& b) { Put16(b.bytes, b.fileHeader + 16, 94); },
     pe::Problem::ShortOptionalHeader},
    {"OptionalHeaderSizePastTheEnd", [](BuiltPe& b) { Put16(b.bytes, b.fileHeader + 16, 0xFFFF); },
     pe::Problem::Truncated},
    {"SectionCountPastTheEnd", [](BuiltPe& b) { Put16(b.bytes, b.fileHeader + 2, 0xFFFF); },
     pe::Problem::Truncated},
    {"SectionDataPastTheEnd", [](BuiltPe& b) { Put32(b.bytes, b.sectionTable + 16, 0x10000); },
     pe::Problem::Truncated},
    {"SectionDataOffsetWrapsAround", [](BuiltPe& b) { Put32(b.bytes, b.sectionTable + 20, 0xFFFFFF00); },
     pe::Problem::Truncated},
    {"HeadersPastTheEnd", [](BuiltPe& b) { Put32(b.bytes, b.optionalHeader + 60, 0x7FFFFFFF); },
     pe::Problem::Truncated},
    {"ExportDirectoryOutsideTheSection", [](BuiltPe& b) { Put32(b.bytes, b.directories, 0x50000); },
     pe::Problem::MalformedExports},
    {"ExportDirectoryAcrossTheSectionEnd",
     [](BuiltPe& b) { Put32(b.bytes, b.directories, b.sectionRva + Word32At(b.bytes, b.sectionTable + 8) - 20); },
     pe::Problem::MalformedExports},
    {"FunctionCountPastTheSection", [](BuiltPe& b) { Put32(b.bytes, b.exportDirectory + 20, 0xFFFF); },
     pe::Problem::MalformedExports},
    {"FunctionCountOverTheOrdinals", [](BuiltPe& b) { Put32(b.bytes, b.exportDirectory + 20, 0x10001); },
     pe::Problem::MalformedExports},
    {"NameCountPastTheSection", [](BuiltPe& b) { Put32(b.bytes, b.exportDirectory + 24, 0x8000); },
     pe::Problem::MalformedExports},
    {"NameCountOverTheOrdinals", [](BuiltPe& b) { Put32(b.bytes, b.exportDirectory + 24, 0xFFFFFFFF); },
     pe::Problem::MalformedExports},
    {"NameTableOutsideTheSection", [](BuiltPe& b) { Put32(b.bytes, b.exportDirectory + 32, 0x90000); },
     pe::Problem::MalformedExports},
    {"NameOutsideTheSection",
     [](BuiltPe& b) { Put32(b.bytes, OffsetOfRva(b, Word32At(b.bytes, b.exportDirectory + 32)), 0x90000); },
     pe::Problem::MalformedExports},
    {"OrdinalPastTheFunctions",
     [](BuiltPe& b) { Put16(b.bytes, OffsetOfRva(b, Word32At(b.bytes, b.exportDirectory + 36)), 8); },
     pe::Problem::MalformedExports},
    {"NameWithoutItsNul",
     [](BuiltPe& b) {
         // The section's end by its size in memory, not by its raw data, which may be longer. A
         // NUL in those further bytes must not end a name.
         const uint32_t end = b.sectionData + Word32At(b.bytes, b.sectionTable + 8);
         // Overwrites everything from the first name to that end, since a NUL left over from any
         // later string would end the name and make it merely long.
         for (uint32_t at = b.firstExportName; at < end; ++at) b.bytes[at] = 'A';
     },
     pe::Problem::MalformedExports},
    {"ImportDirectoryOutsideTheSection", [](BuiltPe& b) { Put32(b.bytes, b.directories + 8, 0x70000); },
     pe::Problem::MalformedImports},
    {"ImportDescriptorAcrossTheSectionEnd",
     [](BuiltPe& b) {
         // A descriptor takes 20 bytes and this one starts 10 before the section's end, so its
         // first fields could be read and its last ones not. It must be refused as a whole.
         Put32(b.bytes, b.directories + 8, b.sectionRva + Word32At(b.bytes, b.sectionTable + 8) - 10);
     },
     pe::Problem::MalformedImports},
    {"ImportNameOutsideTheSection", [](BuiltPe& b) { Put32(b.bytes, b.importDirectory + 12, 0x90000); },
     pe::Problem::MalformedImports},
    {"ImportNameWithoutItsNul",
     [](BuiltPe& b) {
         const uint32_t end = b.sectionData + Word32At(b.bytes, b.sectionTable + 8);
         // Starts at the first import name, so the problem expected is that of the imports, with
         // the export table still readable.
         for (uint32_t at = b.firstImportName; at < end; ++at) b.bytes[at] = 'B';
     },
     pe::Problem::MalformedImports},
    // The loader cannot load a DLL of no name.
    {"ImportNameEmpty", [](BuiltPe& b) { b.bytes[b.firstImportName] = 0; }, pe::Problem::MalformedImports},
};

class PeBroken : public ::testing::TestWithParam<BrokenCase> {};

// Checks the kind of problem alone. What the image holds after a failed read is left open here,
// apart from what the tests of cut files ask.
TEST_P(PeBroken, IsReportedNotReadPast) {
    const BrokenCase& c = GetParam();
    BuiltPe built = BuildPe(PlainBindingDll());
    c.breakIt(built);
    // A copy of exactly the file's size, so that a read past it is one past
    // the allocation.
    const std::vector<uint8_t> file(built.bytes);
    const pe::ReadResult read = Read(file);
    EXPECT_EQ(c.problem, read.problem) << pe::ProblemText(read.problem);
}

INSTANTIATE_TEST_SUITE_P(Fields, PeBroken, ::testing::ValuesIn(kBrokenCases), RowName());

struct DelayCase {
    const char* name;
    bool rvaBased;
    void (*breakIt)(BuiltPe&);  // null: as built
    // The names expected from the read, not those built: every row builds the same two, and a
    // broken table keeps the ones before the break.
    std::vector<std::string> delayImports;
    // Reported apart from the read's problem, which stays None in all these rows.
    bool malformed;
};

void PrintTo(const DelayCase& c, std::ostream* out) { *out << c.name; }

// A descriptor takes 32 bytes with its name at offset 4, so 36 is the second descriptor's name. In
// a table of addresses the reader subtracts the image base, 0x10000000 here: a name field of
// 0x1000 lies below it and cannot be turned into an RVA. Breaking the second name leaves the first
// in the result; breaking the first leaves none. The delay-load directory is number 13, at 8 * 13
// bytes into the directories.
const DelayCase kDelayCases[] = {
    {"RvaBased", true, nullptr, {"Quilm6283Extra.dll", "USER32.dll"}, false},
    {"AddressBased", false, nullptr, {"Quilm6283Extra.dll", "USER32.dll"}, false},
    // An address-based name below the image base has no RVA.
    {"AddressBelowTheImageBase", false,
     [](BuiltPe& b) { Put32(b.bytes, b.delayImportDirectory + 4, 0x1000); }, {}, true},
    {"AddressBasedNameRvaTakenForAnAddress", false,
     [](BuiltPe& b) { Put32(b.bytes, b.delayImportDirectory + 36, Word32At(b.bytes, b.delayImportDirectory + 36) - 0x10000000); },
     {"Quilm6283Extra.dll"}, true},
    {"DirectoryOutsideTheSection", true, [](BuiltPe& b) { Put32(b.bytes, b.directories + 8 * 13, 0x70000); }, {},
     true},
    {"SecondNameOutsideTheSection", true, [](BuiltPe& b) { Put32(b.bytes, b.delayImportDirectory + 36, 0x90000); },
     {"Quilm6283Extra.dll"}, true},
    {"NameWithoutItsNul", true,
     [](BuiltPe& b) {
         const uint32_t end = b.sectionData + Word32At(b.bytes, b.sectionTable + 8);
         // Leaves no NUL between the first delay-load name and the section's end, so not even the
         // first name is read and the expected list is empty.
         for (uint32_t at = b.firstDelayImportName; at < end; ++at) b.bytes[at] = 'C';
     },
     {}, true},
    // The table ends at the first descriptor without a name.
    {"EndsAtTheFirstNameOfZero", true, [](BuiltPe& b) { Put32(b.bytes, b.delayImportDirectory + 4, 0); }, {},
     false},
};

class PeDelayImports : public ::testing::TestWithParam<DelayCase> {};

// The loader does not read the table: a broken one leaves the image whole,
// with the names read before it.
TEST_P(PeDelayImports, NamesUpToWhereTheTableEnds) {
    const DelayCase& c = GetParam();
    PeSpec spec = PlainBindingDll();
    spec.delayImports = {"Quilm6283Extra.dll", "USER32.dll"};
    spec.delayRvaBased = c.rvaBased;
    BuiltPe built = BuildPe(spec);
    // Rows that test the table as built have a null pointer here, and calling it would crash.
    if (c.breakIt) c.breakIt(built);
    const std::vector<uint8_t> file(built.bytes);
    const pe::ReadResult read = Read(file);
    EXPECT_EQ(pe::Problem::None, read.problem) << pe::ProblemText(read.problem);
    EXPECT_EQ(c.delayImports, read.image.delayImports);
    EXPECT_EQ(c.malformed, read.image.delayImportsMalformed);
    // The ordinary imports must come through whole in each row, whatever was done to the
    // delay-load table.
    EXPECT_EQ(std::vector<std::string>({"KERNEL32.dll", "msvcrt.dll"}), read.image.imports);
}

INSTANTIATE_TEST_SUITE_P(Tables, PeDelayImports, ::testing::ValuesIn(kDelayCases), RowName());

// PE32 keeps the image base in four bytes at 28, PE32+ in eight bytes at 24. The value has to come
// out right from both, so the reader must choose the width by the header's format.
TEST(PeReader, ImageBaseOfEitherHeader) {
    PeSpec spec = PlainBindingDll();
    spec.imageBase = 0x6A340000;
    EXPECT_EQ(0x6A340000u, Read(BuildPe(spec).bytes).image.imageBase);
    spec.machine = pe::kMachineAmd64;
    spec.pe32Plus = true;
    BuiltPe built = BuildPe(spec);
    // Offset 28 is the upper half of the 8-byte field in PE32+. Setting it to 1 gives 0x16A340000,
    // which a reader that took only 32 bits would cut to 0x6A340000.
    Put32(built.bytes, built.optionalHeader + 28, 0x00000001);
    EXPECT_EQ(0x000000016A340000u, Read(built.bytes).image.imageBase);
}

// The limit on both sides: 4096 characters, not counting the NUL, are accepted and 4097 are
// malformed, although that name is properly ended and inside the section.
TEST(PeReader, NameLongerThanAnyLinkerWrites) {
    PeSpec spec;
    spec.exports = {{std::string(4096, 'N'), ""}};
    EXPECT_EQ(pe::Problem::None, Read(BuildPe(spec).bytes).problem);
    spec.exports = {{std::string(4097, 'N'), ""}};
    EXPECT_EQ(pe::Problem::MalformedExports, Read(BuildPe(spec).bytes).problem);
}

// A count of 16 directories in a header with room for two: the two are read,
// the delay-load directory (13) is not.
TEST(PeReader, DirectoryCountOverTheHeadersRoom) {
    PeSpec spec = PlainBindingDll();
    spec.delayImports = {"Quilm6283Extra.dll"};
    BuiltPe built = BuildPe(spec);
    // The fixed part of a PE32 optional header is 96 bytes and a directory takes 8, so two
    // directories make 112.
    const uint32_t shorter = 96 + 2 * 8;
    // Shortens the header by its size field and leaves the directory count at 16, so that the two
    // disagree.
    Put16(built.bytes, built.fileHeader + 16, static_cast<uint16_t>(shorter));
    // The section table follows the header, where it now ends.
    std::copy_n(built.bytes.begin() + built.sectionTable, 40, built.bytes.begin() + built.optionalHeader + shorter);
    const pe::ReadResult read = Read(built.bytes);
    ASSERT_EQ(pe::Problem::None, read.problem) << pe::ProblemText(read.problem);
    // The smaller of the count and the room wins. The entry of directory 13, at 96 + 13 * 8 = 200,
    // was not touched by the copied section header (112 to 151), so it is the header's size that
    // keeps it from being read.
    EXPECT_EQ(2u, read.image.directories.size());
    EXPECT_EQ(8u, read.image.exports.size());
    EXPECT_EQ((std::vector<std::string>{"KERNEL32.dll", "msvcrt.dll"}), read.image.imports);
    EXPECT_EQ(std::vector<std::string>{}, read.image.delayImports);
}

// A section of no raw data (its offset any value): nothing of it is in the
// file, so a table in it cannot be read.
TEST(PeReader, SectionWithoutRawData) {
    PeSpec spec;
    // No exports and no imports, so nothing has to be read from the section and its missing data
    // is no problem.
    spec.exportTable = false;
    BuiltPe empty = BuildPe(spec);
    Put32(empty.bytes, empty.sectionTable + 16, 0);
    // An offset far past the end of the file. With a raw size of 0 it must not be checked against
    // the file's size, or the image would count as truncated.
    Put32(empty.bytes, empty.sectionTable + 20, 0xFFFFFFF0);
    const pe::ReadResult read = Read(empty.bytes);
    ASSERT_EQ(pe::Problem::None, read.problem) << pe::ProblemText(read.problem);
    ASSERT_EQ(1u, read.image.sections.size());
    EXPECT_EQ(0u, read.image.sections[0].rawSize);
    EXPECT_EQ(std::nullopt, pe::FileOffset(read.image, empty.sectionRva, 1));

    // The same change to an image that does have tables there: the export directory's RVA still
    // lies in the section, but no byte of the file stands behind it.
    BuiltPe dll = BuildPe(PlainBindingDll());
    Put32(dll.bytes, dll.sectionTable + 16, 0);
    EXPECT_EQ(pe::Problem::MalformedExports, Read(dll.bytes).problem);
}

// The forwarders' range is the export directory's [rva, rva + size): an
// address at its first byte after is code, not a forwarder.
TEST(PeReader, ExportRightAfterTheExportDirectoryIsNoForwarder) {
    BuiltPe built = BuildPe(PlainBindingDll());
    // The directory's RVA plus its size, both taken from its entry in the header: the first
    // address outside the range.
    const uint32_t after = Word32At(built.bytes, built.directories) + Word32At(built.bytes, built.directories + 4);
    // The field at 28 of the export directory is the RVA of the address table, whose first word is
    // the address of slot 0.
    const uint32_t functions = OffsetOfRva(built, Word32At(built.bytes, built.exportDirectory + 28));
    Put32(built.bytes, functions, after);
    const pe::ReadResult read = Read(built.bytes);
    ASSERT_EQ(pe::Problem::None, read.problem) << pe::ProblemText(read.problem);
    // Makes sure that the patched slot 0 belongs to the first export in the result; otherwise the
    // two checks below would look at another entry.
    ASSERT_EQ("QUILM6283_Done", read.image.exports.at(0).name);
    EXPECT_EQ(after, read.image.exports.at(0).rva);
    EXPECT_EQ("", read.image.exports.at(0).forwarder);
}

// The loader reads descriptors up to one without a name or without an
// address table: one with a name but no thunk ends the list.
TEST(PeReader, ImportsEndAtADescriptorWithoutThunk) {
    PeSpec spec = PlainBindingDll();
    spec.imports = {"KERNEL32.dll", "msvcrt.dll", "Quilm6283Extra.dll"};
    BuiltPe built = BuildPe(spec);
    // A descriptor takes 20 bytes and its address table field is at 16, so this clears the field
    // of the third one. Its name stays intact, and still the third DLL must not be listed.
    Put32(built.bytes, built.importDirectory + 2 * 20 + 16, 0);
    const pe::ReadResult read = Read(built.bytes);
    ASSERT_EQ(pe::Problem::None, read.problem) << pe::ProblemText(read.problem);
    EXPECT_EQ((std::vector<std::string>{"KERNEL32.dll", "msvcrt.dll"}), read.image.imports);
}

// A DLL to the loader has both the executable and the DLL bit.
struct CharacteristicsCase {
    const char* name;
    uint16_t characteristics;
    bool dll;
};

void PrintTo(const CharacteristicsCase& c, std::ostream* out) { *out << c.name; }

// 0x2102 is DLL (0x2000), 32-bit words (0x0100) and executable (0x0002). The other rows each take
// away one of the two bits that matter: 0x2100 has no executable bit, 0x0102 no DLL bit.
const CharacteristicsCase kCharacteristicsCases[] = {
    {"ExecutableWithTheDllBit", 0x2102, true},
    {"DllBitWithoutExecutable", 0x2100, false},
    {"ExecutableWithoutTheDllBit", 0x0102, false},
};

class PeCharacteristics : public ::testing::TestWithParam<CharacteristicsCase> {};

// Reading succeeds for each row, as the bits do not affect how the file is parsed; the answer
// comes from IsDll on the finished image.
TEST_P(PeCharacteristics, MakeADll) {
    PeSpec spec = PlainBindingDll();
    spec.characteristics = GetParam().characteristics;
    const pe::ReadResult read = Read(BuildPe(spec).bytes);
    ASSERT_EQ(pe::Problem::None, read.problem) << pe::ProblemText(read.problem);
    EXPECT_EQ(GetParam().dll, pe::IsDll(read.image));
}

INSTANTIATE_TEST_SUITE_P(Bits, PeCharacteristics, ::testing::ValuesIn(kCharacteristicsCases), RowName());

}  // namespace
