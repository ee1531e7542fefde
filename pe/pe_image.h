// A reader of Portable Executable images (programs and DLLs) held in memory:
// headers, section table, export, import and delay-load import directories,
// and the strings of the version resource. Every offset, count,
// RVA and string is checked against the bytes given; a file that is truncated
// or malformed gives a Problem, never a read outside them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pe/pe_layout.h"

namespace pe {

// The bytes of a whole file.
struct Bytes {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// Where reading stopped. Problems up to NoPeSignature leave the machine
// unknown; the later ones come after the file header has been read.
enum class Problem {
    None,
    Empty,
    NoMzSignature,
    Truncated,
    NoPeSignature,
    ShortOptionalHeader,
    UnknownOptionalHeader,
    MalformedExports,
    MalformedImports,
};

// "the file is truncated", "no PE header", ...: says what is wrong with the
// file, to follow "is not a DLL: ".
const char* ProblemText(Problem problem);

struct Directory {
    uint32_t rva = 0;
    uint32_t size = 0;
};

struct Section {
    std::string name;  // up to 8 bytes, without trailing NULs
    uint32_t virtualAddress = 0;
    uint32_t virtualSize = 0;
    uint32_t rawOffset = 0;
    uint32_t rawSize = 0;
};

struct Export {
    std::string name;       // empty for an export by ordinal only
    uint32_t ordinal = 0;   // the ordinal base plus the index in the address table
    uint32_t rva = 0;       // of the code or data; of the forwarder text for a forwarder
    std::string forwarder;  // "OTHER.Name" or "OTHER.#12" when forwarded, else empty
};

struct Image {
    size_t fileSize = 0;
    bool headerRead = false;  // machine, time stamp and characteristics are valid
    uint16_t machine = 0;
    uint32_t timeDateStamp = 0;  // the file header's: seconds since 1970 as the linker wrote them
    uint16_t characteristics = 0;
    bool pe32Plus = false;
    uint64_t imageBase = 0;
    uint32_t sizeOfHeaders = 0;
    std::vector<Directory> directories;  // at most 16, as the header holds them
    std::vector<Section> sections;
    bool hasExportTable = false;
    std::vector<Export> exports;  // named ones in name table order, then those by ordinal only
    std::vector<std::string> imports;  // the DLLs of the import descriptors, in their order
    // The DLLs of the delay-load descriptors, in their order. The loader does
    // not read that table (the DLL's own code does, at the first call), so a
    // malformed one is no Problem: the names up to where it went wrong, and
    // delayImportsMalformed.
    std::vector<std::string> delayImports;
    bool delayImportsMalformed = false;
};

struct ReadResult {
    Problem problem = Problem::None;
    Image image;  // as far as it was read
};

ReadResult ReadImage(Bytes file);

// The file offset of `length` bytes at `rva`, when all of them lie in the
// file's bytes of one section (or of the headers).
std::optional<uint64_t> FileOffset(const Image& image, uint32_t rva, uint32_t length);

bool IsDll(const Image& image);

// The strings of a version resource that say which file it is, in UTF-8;
// each null when its string table lacks it.
struct VersionStrings {
    std::optional<std::string> fileVersion;     // "FileVersion"
    std::optional<std::string> productVersion;  // "ProductVersion"
    std::optional<std::string> productName;     // "ProductName"
    std::optional<std::string> companyName;     // "CompanyName"
};

// The version resource (RT_VERSION, the name 1 first, its first language) as
// its string table says: the table of its first translation, else its first.
// None when the image has no version resource, or the resource directory or
// the VS_VERSIONINFO block is malformed.
std::optional<VersionStrings> ReadVersionStrings(Bytes file, const Image& image);

// "x86", "x64", "ARM64", ... for a known machine; null otherwise.
const char* MachineName(uint16_t machine);

}  // namespace pe
