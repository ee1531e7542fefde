// A tiny writer of PE images for the tests: the headers, one section that
// holds the export, import and delay-load import directories and their
// strings (with another before it in memory, if asked), and the file offsets
// of the fields the tests break.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ExportSpec {
    std::string name;       // empty: by ordinal only
    std::string forwarder;  // "OTHER.Name": forwarded
    // A slot of address 0, as a linker leaves for an ordinal it was not
    // given; only without a name.
    bool unused = false;
};

struct PeSpec {
    uint16_t machine = 0x014C;
    bool pe32Plus = false;
    uint16_t characteristics = 0x2102;  // executable, 32-bit words, DLL
    bool exportTable = true;
    uint32_t ordinalBase = 1;
    std::vector<ExportSpec> exports;
    std::vector<std::string> imports;
    std::vector<std::string> delayImports;
    // Delay-load descriptors of RVAs; without, of addresses (imageBase added).
    bool delayRvaBased = true;
    uint32_t imageBase = 0x10000000;
    // Not 0: a section of this many bytes first in the section table, which
    // ends in memory where the tables' section starts; its bytes in the file
    // come after the tables' section's.
    uint32_t leadingSectionSize = 0;
};

struct BuiltPe {
    std::vector<uint8_t> bytes;
    // File offsets.
    uint32_t fileHeader = 0;        // after "PE\0\0"
    uint32_t optionalHeader = 0;
    uint32_t directories = 0;       // the first data directory
    uint32_t sectionTable = 0;      // the tables' section's header
    uint32_t sectionData = 0;       // the section's raw data
    uint32_t leadingSectionData = 0;  // 0 without a leading section
    uint32_t exportDirectory = 0;   // 0 without an export table
    uint32_t importDirectory = 0;   // 0 without imports
    uint32_t delayImportDirectory = 0;  // 0 without delay-loaded imports
    uint32_t firstExportName = 0;   // the first name string
    uint32_t firstImportName = 0;   // the first DLL name string
    uint32_t firstDelayImportName = 0;
    // The tables' section's RVA and the RVA of a file offset inside it.
    uint32_t sectionRva = 0;
    uint32_t RvaOf(uint32_t offset) const { return sectionRva + (offset - sectionData); }
};

BuiltPe BuildPe(const PeSpec& spec);

// The exports of a DLL built with __stdcall names: each operation of the
// binding under its plain name.
PeSpec PlainBindingDll();

void Put16(std::vector<uint8_t>& bytes, uint32_t offset, uint16_t value);
void Put32(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t value);
