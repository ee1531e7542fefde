#include "fault_message.h"

#include <cstdio>

#include "win/fault_codes.h"
#include "win/module_file_name.h"

namespace {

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

}  // namespace

std::string DescribeException(const EXCEPTION_RECORD& record, const std::string& moduleName) {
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
