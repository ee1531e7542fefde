#include "fault_message.h"

#include <cstdio>

namespace {

const char* FaultText(DWORD code) {
    switch (code) {
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "Division by zero";
    case EXCEPTION_INT_OVERFLOW: return "Integer overflow";
    case EXCEPTION_FLT_DIVIDE_BY_ZERO: return "Floating point division by zero";
    case EXCEPTION_FLT_OVERFLOW: return "Floating point overflow";
    case EXCEPTION_FLT_UNDERFLOW: return "Floating point underflow";
    case EXCEPTION_FLT_INEXACT_RESULT: return "Floating point inexact result";
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_STACK_CHECK:
    case STATUS_FLOAT_MULTIPLE_FAULTS:
    case STATUS_FLOAT_MULTIPLE_TRAPS: return "Invalid floating point operation";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "Illegal instruction";
    case EXCEPTION_PRIV_INSTRUCTION: return "Privileged instruction";
    case EXCEPTION_STACK_OVERFLOW: return "Stack overflow";
    default: return nullptr;
    }
}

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
        const char* text = FaultText(record.ExceptionCode);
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
    char path[MAX_PATH] = {};
    const DWORD length =
        GetModuleFileNameA(static_cast<HMODULE>(region.AllocationBase), path, sizeof path);
    if (length == 0 || length >= sizeof path) return std::string();
    std::string name(path, length);
    const size_t folderEnd = name.find_last_of("\\/");
    return folderEnd == std::string::npos ? name : name.substr(folderEnd + 1);
}
