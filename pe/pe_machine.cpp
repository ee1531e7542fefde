// Names of the machine types of the file header.
#include "pe/pe_image.h"

namespace pe {

namespace {

struct MachineEntry {
    uint16_t machine;
    const char* name;
};

// Searched from the top and the first match wins, so a second entry with the same value would
// never be reached.
const MachineEntry kMachines[] = {
    {kMachineI386, "x86"},
    {kMachineAmd64, "x64"},
    {kMachineArm64, "ARM64"},
    {0xA641, "ARM64EC"},
    {0x01C0, "ARM"},
    {0x01C4, "ARM Thumb-2"},
    {0x0200, "Itanium"},
    {0x5032, "RISC-V 32-bit"},
    {0x5064, "RISC-V 64-bit"},
    {0x0EBC, "EFI byte code"},
};

}  // namespace

const char* MachineName(uint16_t machine) {
    for (const MachineEntry& entry : kMachines)
        if (entry.machine == machine) return entry.name;
    // A machine of 0, as an Image holds until its file header is read, matches no entry and ends
    // here too.
    return nullptr;
}

}  // namespace pe
