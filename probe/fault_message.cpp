#include "probe/fault_message.h"

#include <cstdio>
#include <optional>

#include "win/fault_codes.h"
#include "win/module_file_name.h"

namespace probe {

namespace {

// What Wine's stub for a missing export raises, with the DLL's and the
// function's names (char pointers) as its first two parameters.
const DWORD kWineStub = 0x80000100;
const size_t kLongestName = 256;

const char* AccessKind(ULONG_PTR kind) {
    switch (kind) {
    case 1: return "Write";
    case 8: return "Execution";
    default: return "Read";
    }
}

std::string Hex8(ULONG_PTR value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(value));
    return text;
}

bool Readable(const MEMORY_BASIC_INFORMATION& region) {
    const DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                           PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    return region.State == MEM_COMMIT && (region.Protect & readable) &&
           !(region.Protect & (PAGE_GUARD | PAGE_NOACCESS));
}

// The NUL-terminated name at `address`, read only where memory is committed
// and readable; none unless it has 1 to kLongestName characters, each a
// printable ASCII one or a byte of the ANSI code page's upper half.
std::optional<std::string> ReadName(ULONG_PTR address) {
    const char* next = reinterpret_cast<const char*>(address);
    std::string name;
    while (name.size() <= kLongestName) {
        MEMORY_BASIC_INFORMATION region = {};
        if (!VirtualQuery(next, &region, sizeof region) || !Readable(region)) return std::nullopt;
        const char* regionEnd = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
        for (; next < regionEnd && name.size() <= kLongestName; ++next) {
            const unsigned char c = static_cast<unsigned char>(*next);
            if (c == 0) return name.empty() ? std::nullopt : std::optional<std::string>(name);
            if (c < 0x20 || c == 0x7F) return std::nullopt;
            name += static_cast<char>(c);
        }
    }
    return std::nullopt;
}

// "Quilm6283.dll lacks the operation QUILM6283_Done", when both names are
// usable.
std::optional<std::string> MissingExport(const EXCEPTION_RECORD& record) {
    if (record.NumberParameters < 2) return std::nullopt;
    const std::optional<std::string> library = ReadName(record.ExceptionInformation[0]);
    const std::optional<std::string> function = ReadName(record.ExceptionInformation[1]);
    if (!library || !function) return std::nullopt;
    return *library + " lacks the operation " + *function;
}

}  // namespace

std::string DescribeException(const EXCEPTION_RECORD& record, const std::string& moduleName) {
    if (record.ExceptionCode == kWineStub) {
        if (std::optional<std::string> missing = MissingExport(record)) return *missing;
    }
    if (record.ExceptionCode != EXCEPTION_ACCESS_VIOLATION) {
        const char* text = win::FaultText(record.ExceptionCode);
        if (text) return text;
        return "External exception " + Hex8(record.ExceptionCode);
    }
    std::string message = "Access violation at address " +
                          Hex8(reinterpret_cast<ULONG_PTR>(record.ExceptionAddress));
    if (!moduleName.empty()) message += " in module '" + moduleName + "'";
    message += '.';
    if (record.NumberParameters >= 2)
        message += std::string(" ") + AccessKind(record.ExceptionInformation[0]) +
                   " of address " + Hex8(record.ExceptionInformation[1]);
    return message;
}

std::string ModuleNameAt(const void* address) {
    MEMORY_BASIC_INFORMATION region = {};
    if (!VirtualQuery(address, &region, sizeof region) || !region.AllocationBase)
        return std::string();
    std::string name = win::ModuleFileNameAnsi(static_cast<HMODULE>(region.AllocationBase));
    const size_t folderEnd = name.find_last_of("\\/");
    return folderEnd == std::string::npos ? name : name.substr(folderEnd + 1);
}

}  // namespace probe
