/*
 * Turns a structured exception record into a one-line message and finds the file name of the
 * module an address lies in. FormatException chooses the wording and appends it to a text buffer
 * that the caller supplies; DescribeException runs it over a string's storage and trims the
 * result. A record's name pointers come from foreign code, so they are followed only through
 * ReadName, which queries each memory region before reading it. ModuleNameAt and
 * AppendModuleNameAt do the same lookup, the first with strings, the second with a stack buffer.
 */
#include "probe/fault_message.h"

#include "win/fault_codes.h"
#include "win/module_file_name.h"

namespace probe {

namespace {

// What Wine's stub for a missing export raises, with the DLL's and the
// function's names (char pointers) as its first two parameters.
const DWORD kWineStub = 0x80000100;
// Bounds both the stack buffers in AppendMissingExport and the room DescribeException sets aside
// for two names.
const size_t kLongestName = 256;

// Takes the first parameter of an access violation; 0 and values not listed here read as "Read".
const char* AccessKind(ULONG_PTR kind) {
    switch (kind) {
    case 1: return "Write";
    case 8: return "Execution";
    default: return "Read";
    }
}

bool Readable(const MEMORY_BASIC_INFORMATION& region) {
    const DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                           PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    // PAGE_GUARD is a modifier set beside a readable protection, so the first test alone would
    // accept a guard page, and reading that raises another exception.
    return region.State == MEM_COMMIT && (region.Protect & readable) &&
           !(region.Protect & (PAGE_GUARD | PAGE_NOACCESS));
}

// The NUL-terminated name at `address` into `name` (kLongestName + 1
// bytes), read only where memory is committed and readable; false unless it
// has 1 to kLongestName characters, each a printable ASCII one or a byte of
// the ANSI code page's upper half.
bool ReadName(ULONG_PTR address, char* name) {
    const char* next = reinterpret_cast<const char*>(address);
    size_t length = 0;
    // A name may run on into a region with other protection, so each region is queried before its
    // first byte is read.
    while (length <= kLongestName) {
        MEMORY_BASIC_INFORMATION region = {};
        if (!VirtualQuery(next, &region, sizeof region) || !Readable(region)) return false;
        const char* regionEnd = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
        for (; next < regionEnd && length <= kLongestName; ++next) {
            const unsigned char c = static_cast<unsigned char>(*next);
            if (c == 0) {
                name[length] = '\0';
                return length > 0;
            }
            if (c < 0x20 || c == 0x7F) return false;
            // Index 256 may hold only the NUL: a name of 256 characters passes, with its NUL in
            // the buffer's last byte, and one of 257 is refused here.
            if (length == kLongestName) return false;
            name[length++] = static_cast<char>(c);
        }
    }
    return false;
}

// "Quilm6283.dll lacks the operation QUILM6283_Done", when both names are
// usable.
bool AppendMissingExport(const EXCEPTION_RECORD& record, text::FixedText& text) {
    if (record.NumberParameters < 2) return false;
    char library[kLongestName + 1];
    char function[kLongestName + 1];
    // Both names are read before anything is appended, so a false result leaves the text untouched
    // and FormatException can go on to its general wording.
    if (!ReadName(record.ExceptionInformation[0], library) ||
        !ReadName(record.ExceptionInformation[1], function))
        return false;
    text.Append(library).Append(" lacks the operation ").Append(function);
    return true;
}

const char* FileNamePart(const char* path) {
    const char* name = path;
    for (const char* at = path; *at; ++at)
        if (*at == '\\' || *at == '/') name = at + 1;
    return name;
}

}  // namespace

void FormatException(const EXCEPTION_RECORD& record, const char* moduleName, text::FixedText& text) {
    if (record.ExceptionCode == kWineStub && AppendMissingExport(record, text)) return;
    if (record.ExceptionCode != EXCEPTION_ACCESS_VIOLATION) {
        if (const char* fault = win::FaultText(record.ExceptionCode))
            text.Append(fault);
        else
            text.Append("External exception ").AppendHex8(record.ExceptionCode);
        return;
    }
    text.Append("Access violation at address ")
        .AppendHex8(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record.ExceptionAddress)));
    if (moduleName && *moduleName) text.Append(" in module '").Append(moduleName).AppendChar('\'');
    text.AppendChar('.');
    // A record can be raised with this code and fewer parameters; the message then ends at the
    // full stop.
    if (record.NumberParameters >= 2)
        text.AppendChar(' ')
            .Append(AccessKind(record.ExceptionInformation[0]))
            .Append(" of address ")
            .AppendHex8(static_cast<uint32_t>(record.ExceptionInformation[1]));
}

std::string DescribeException(const EXCEPTION_RECORD& record, const std::string& moduleName) {
    // Names of at most kLongestName characters, a module name as given.
    std::string buffer(moduleName.size() + 2 * kLongestName + 128, '\0');
    // The 128 spare bytes cover the fixed words: the access violation message needs at most 80
    // characters besides the module name.
    text::FixedText message(&buffer[0], buffer.size());
    FormatException(record, moduleName.c_str(), message);
    buffer.resize(message.Length());
    return buffer;
}

std::string ModuleNameAt(const void* address) {
    MEMORY_BASIC_INFORMATION region = {};
    // For a loaded module the allocation base is also its HMODULE, so an address anywhere inside
    // the image leads to its name.
    if (!VirtualQuery(address, &region, sizeof region) || !region.AllocationBase)
        return std::string();
    std::string name = win::ModuleFileNameAnsi(static_cast<HMODULE>(region.AllocationBase));
    const size_t folderEnd = name.find_last_of("\\/");
    return folderEnd == std::string::npos ? name : name.substr(folderEnd + 1);
}

void AppendModuleNameAt(const void* address, text::FixedText& text) {
    MEMORY_BASIC_INFORMATION region = {};
    if (!VirtualQuery(address, &region, sizeof region) || !region.AllocationBase) return;
    char path[MAX_PATH + 1];
    const DWORD length =
        GetModuleFileNameA(static_cast<HMODULE>(region.AllocationBase), path, MAX_PATH);
    if (length == 0) return;
    // A path that doesn't fit gives length MAX_PATH and may come without a NUL, so one is written
    // here; the array's extra byte is for that case.
    path[length < MAX_PATH ? length : MAX_PATH] = '\0';
    text.Append(FileNamePart(path));
}

}  // namespace probe
