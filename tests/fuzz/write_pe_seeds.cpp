// Writes a few well-formed images into the PE fuzzer's corpus, so that runs
// start from files whose tables the reader reaches.
#include <cstdio>
#include <string>

#include "tests/pe_builder.h"

namespace {

bool Write(const std::string& path, const PeSpec& spec) {
    const BuiltPe built = BuildPe(spec);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(built.bytes.data(), 1, built.bytes.size(), file) == built.bytes.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_pe_seeds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    PeSpec misbuilt = PlainBindingDll();
    misbuilt.exports = {{"_QUILM6283_Version@4", ""}, {"QUILM6283_Init@12", ""}, {"", ""},
                        {"QUILM6283_Send", "OTHER.QUILM6283_Send"}};
    // Importing, delay-loading and forwarding to DLLs the fuzzer's system
    // finds as this very file.
    PeSpec tree = PlainBindingDll();
    tree.imports = {"KERNEL32.dll", "Vendor.dll", "Usb.dll", "Quilm6283.dll"};
    tree.delayImports = {"Extra.dll", "api-ms-win-core-synch-l1-2-0.dll"};
    tree.exports[0].forwarder = "Vendor.QUILM6283_Done";
    tree.exports[1].forwarder = "Usb.#2";
    // Forwarding to a DLL the fuzzer's system has in its system folder
    // (ADVAPI32.dll, by the program's search), itself delay-loading one.
    PeSpec toSystem = PlainBindingDll();
    toSystem.delayImports = {"Extra.dll"};
    toSystem.exports[0].forwarder = "ADVAPI32.RegCloseKey";
    PeSpec x64 = PlainBindingDll();
    x64.machine = 0x8664;
    x64.pe32Plus = true;
    // Two sections adjacent in memory, apart in the file.
    PeSpec twoSections = PlainBindingDll();
    twoSections.leadingSectionSize = 0x1F4;
    const bool ok = Write(folder + "/plain.dll", PlainBindingDll()) && Write(folder + "/misbuilt.dll", misbuilt) &&
                    Write(folder + "/x64.dll", x64) && Write(folder + "/tree.dll", tree) &&
                    Write(folder + "/two_sections.dll", twoSections) && Write(folder + "/to_system.dll", toSystem);
    if (!ok) std::fprintf(stderr, "write_pe_seeds: cannot write into %s\n", folder.c_str());
    return ok ? 0 : 1;
}
