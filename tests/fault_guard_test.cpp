// The fault guard, in-process: processor faults and raised exceptions of
// any code become StructuredException with their messages, structured
// handlers above the guard are unwound, C++ exceptions pass through
// unchanged, and the structured exception chain is left as it was.
#include <windows.h>

#include <intrin.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include "probe/fault_guard.h"
#include "probe/fault_message.h"
#include "probe/fpu.h"

using probe::DescribeException;
using probe::LoadProgramFpuState;
using probe::ModuleNameAt;
using probe::RunGuarded;
using probe::StructuredException;
using probe::kProgramX87ControlWord;

namespace {

volatile int gZero = 0;
int* volatile gNull = nullptr;
int* volatile gLow = reinterpret_cast<int*>(0x10);

__attribute__((noinline)) void WriteNull() { *gNull = 1; }
__attribute__((noinline)) void ReadLow() { std::printf("%d\n", *gLow); }
__attribute__((noinline)) void DivideByZero() { std::printf("%d\n", 7 / gZero); }
__attribute__((noinline)) void OverflowTrap() {
    // "into" traps when the overflow flag is set.
    __asm__ __volatile__("movl $0x7FFFFFFF, %%eax\n\taddl $1, %%eax\n\tinto" ::: "eax", "cc");
}
__attribute__((noinline)) void Halt() { __asm__ __volatile__("hlt"); }
__attribute__((noinline)) void Undefined() { __asm__ __volatile__("ud2"); }
__attribute__((noinline)) void Breakpoint() { __asm__ __volatile__("int3"); }
// A division by zero with the x87 exception unmasked; it faults at the next
// waiting x87 instruction.
__attribute__((noinline)) void X87DivideByZero() {
    const uint16_t unmasked = kProgramX87ControlWord & ~0x0004u;
    __asm__ __volatile__("fldcw %0" : : "m"(unmasked));
    volatile long double zero = 0;
    volatile long double quotient = 1 / zero;
    (void)quotient;
}
// A fault inside another module: msvcrt's strlen on a bad address.
__attribute__((noinline)) void BadStrlenInRuntime() {
    using Strlen = size_t(__cdecl*)(const char*);
    auto strlenInRuntime = reinterpret_cast<Strlen>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("msvcrt.dll"), "strlen")));
    std::printf("%u\n", static_cast<unsigned>(strlenInRuntime(reinterpret_cast<const char*>(gLow))));
}

volatile bool gDeeper = true;
__attribute__((noinline)) int Recurse(volatile int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    return gDeeper ? Recurse(depth + 1) + frame[0] : frame[0];
}
__attribute__((noinline)) void OverflowStack() { std::printf("%d\n", Recurse(0)); }

DWORD Chain() { return __readfsdword(0); }

// Runs fn under the guard; the exception's message, or "" when none was
// thrown. The floating-point state is the program's again afterwards.
template <typename Body>
std::string FaultMessageOf(Body fn, DWORD* code = nullptr) {
    std::string message;
    try {
        RunGuarded(fn);
    } catch (const StructuredException& fault) {
        if (code) *code = fault.Code();
        message = fault.what();
    }
    LoadProgramFpuState();
    return message;
}

// A structured handler of the kind a library registers for itself: it
// declines the exception, and is called again when the guard unwinds it.
int gOwnHandlerSearches = 0;
int gOwnHandlerUnwinds = 0;

EXCEPTION_DISPOSITION __cdecl OwnHandler(EXCEPTION_RECORD* record, void*, CONTEXT*, void*) {
    if (record->ExceptionFlags & EXCEPTION_UNWINDING)
        ++gOwnHandlerUnwinds;
    else
        ++gOwnHandlerSearches;
    return ExceptionContinueSearch;
}

__attribute__((noinline)) void RaiseUnderOwnHandler() {
    EXCEPTION_REGISTRATION_RECORD own;
    own.Next = reinterpret_cast<EXCEPTION_REGISTRATION_RECORD*>(__readfsdword(0));
    own.Handler = reinterpret_cast<PEXCEPTION_ROUTINE>(&OwnHandler);
    __writefsdword(0, reinterpret_cast<DWORD>(&own));
    RaiseException(0xE0001234, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    __writefsdword(0, reinterpret_cast<DWORD>(own.Next));
}

// "... at address XXXXXXXX in module 'M'. Kind of address YYYYYYYY": the
// fault address must lie in module M.
void CheckAccessViolation(const std::string& message, const char* module, const char* rest) {
    const std::string prefix = "Access violation at address ";
    EXPECT_EQ(prefix, message.substr(0, prefix.size()));
    unsigned address = 0;
    EXPECT_EQ(1, std::sscanf(message.c_str() + prefix.size(), "%8X", &address)) << message;
    EXPECT_EQ(std::string(" in module '") + module + "'. " + rest,
             message.substr(prefix.size() + 8));
    HMODULE holder = nullptr;
    EXPECT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                 GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                             reinterpret_cast<const char*>(static_cast<uintptr_t>(address)),
                             &holder))
        << message;
    EXPECT_EQ(GetModuleHandleA(module), holder);
}

}  // namespace

// The access an access violation was raised for, as the guard hands it on.
TEST(FaultGuard, GuardTellsAReadFromAWrite) {
    struct Case {
        const char* name;
        void (*fn)();
        bool write;
        uintptr_t address;
    };
    const Case cases[] = {
        {"write of 00000000", &WriteNull, true, 0},
        {"read of 00000010", &ReadLow, false, 0x10},
        {"read of 00000010 in msvcrt", &BadStrlenInRuntime, false, 0x10},
    };
    for (const Case& c : cases) {
        std::optional<probe::MemoryAccess> access;
        try {
            RunGuarded(c.fn);
        } catch (const StructuredException& fault) {
            access = fault.Access();
        }
        ASSERT_TRUE(access.has_value()) << c.name;
        EXPECT_EQ(c.write, access->write) << c.name;
        EXPECT_EQ(c.address, access->address) << c.name;
    }
    // Any other exception has no access, whatever its parameters say.
    const ULONG_PTR parameters[2] = {1, 0x10};
    std::optional<probe::MemoryAccess> access;
    bool caught = false;
    try {
        RunGuarded([&parameters] { RaiseException(0xE0001234, 0, 2, parameters); });
    } catch (const StructuredException& fault) {
        caught = true;
        access = fault.Access();
    }
    EXPECT_TRUE(caught);
    EXPECT_FALSE(access.has_value()) << access->write << " " << access->address;
}

TEST(FaultGuard, GuardAccessViolations) {
    const DWORD before = Chain();
    DWORD code = 0;
    CheckAccessViolation(FaultMessageOf(&WriteNull, &code), "fault_guard_test.exe",
                         "Write of address 00000000");
    EXPECT_EQ(static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION), code);
    CheckAccessViolation(FaultMessageOf(&ReadLow), "fault_guard_test.exe",
                         "Read of address 00000010");
    CheckAccessViolation(FaultMessageOf(&BadStrlenInRuntime), "msvcrt.dll",
                         "Read of address 00000010");
    EXPECT_EQ(before, Chain());
}

TEST(FaultGuard, GuardOtherFaults) {
    struct Case {
        const char* name;
        void (*fn)();
        DWORD code;
        const char* message;
    };
    const Case cases[] = {
        {"divide", &DivideByZero, EXCEPTION_INT_DIVIDE_BY_ZERO, "Division by zero"},
        {"into", &OverflowTrap, EXCEPTION_INT_OVERFLOW, "Integer overflow"},
        {"hlt", &Halt, EXCEPTION_PRIV_INSTRUCTION, "Privileged instruction"},
        {"ud2", &Undefined, EXCEPTION_ILLEGAL_INSTRUCTION, "Illegal instruction"},
        {"int3", &Breakpoint, EXCEPTION_BREAKPOINT, "External exception 80000003"},
        {"x87 divide", &X87DivideByZero, EXCEPTION_FLT_DIVIDE_BY_ZERO,
         "Floating point division by zero"},
    };
    const DWORD before = Chain();
    for (const Case& c : cases) {
        DWORD code = 0;
        EXPECT_EQ(std::string(c.message), FaultMessageOf(c.fn, &code)) << c.name;
        EXPECT_EQ(c.code, code) << c.name;
        EXPECT_EQ(before, Chain()) << c.name;
    }
}

// Whatever the code, with or without parameters, continuable or not.
TEST(FaultGuard, GuardRaisedExceptionsOfAnyCode) {
    struct Case {
        DWORD code;
        DWORD flags;
        DWORD parameters;
        const char* message;
    };
    const Case cases[] = {
        {0xE0001234, 0, 0, "External exception E0001234"},
        // As another compiler's C++ throw raises it: three parameters.
        {0xE06D7363, EXCEPTION_NONCONTINUABLE, 3, "External exception E06D7363"},
        {0x40010006, 0, 2, "External exception 40010006"},  // a debug print
        {0x80000003, 0, 0, "External exception 80000003"},  // a breakpoint
        {0x00000001, EXCEPTION_NONCONTINUABLE, 0, "External exception 00000001"},
        {0xEFFFFFFF, 0, 15, "External exception EFFFFFFF"},  // bit 28 is reserved
        // Codes with a text of their own keep it, raised or not.
        {EXCEPTION_INT_DIVIDE_BY_ZERO, 0, 0, "Division by zero"},
        {EXCEPTION_STACK_OVERFLOW, EXCEPTION_NONCONTINUABLE, 0, "Stack overflow"},
    };
    const DWORD before = Chain();
    for (const Case& c : cases) {
        char label[16];
        std::snprintf(label, sizeof label, "%08lX", static_cast<unsigned long>(c.code));
        const ULONG_PTR parameters[EXCEPTION_MAXIMUM_PARAMETERS] = {0x19930520, 0x1000, 0x2000};
        DWORD code = 0;
        const std::string message = FaultMessageOf(
            [&c, &parameters] { RaiseException(c.code, c.flags, c.parameters, parameters); },
            &code);
        EXPECT_EQ(std::string(c.message), message) << label;
        EXPECT_EQ(c.code, code) << label;
        EXPECT_EQ(before, Chain()) << label;
    }
}

// The library's own structured handlers see the exception first, then are
// unwound before the guard throws.
TEST(FaultGuard, GuardUnwindsTheHandlersAboveIt) {
    const DWORD before = Chain();
    gOwnHandlerSearches = 0;
    gOwnHandlerUnwinds = 0;
    EXPECT_EQ(std::string("External exception E0001234"), FaultMessageOf(&RaiseUnderOwnHandler));
    EXPECT_EQ(1, gOwnHandlerSearches);
    EXPECT_EQ(1, gOwnHandlerUnwinds);
    EXPECT_EQ(before, Chain());
}

TEST(FaultGuard, GuardPassesCppExceptionsUnchanged) {
    const DWORD before = Chain();
    try {
        RunGuarded([] { throw std::invalid_argument("bad argument"); });
        ADD_FAILURE() << "std::invalid_argument did not come through the guard";
    } catch (const std::invalid_argument& error) {
        EXPECT_EQ(std::string("bad argument"), std::string(error.what()));
    }
    EXPECT_EQ(before, Chain());
    try {
        RunGuarded([] { throw 42; });
        ADD_FAILURE() << "the int thrown did not come through the guard";
    } catch (int value) {
        EXPECT_EQ(42, value);
    }
    EXPECT_EQ(before, Chain());
}

TEST(FaultGuard, GuardRunsBodyAndKeepsResults) {
    const DWORD before = Chain();
    int calls = 0;
    RunGuarded([&calls] { ++calls; });
    EXPECT_EQ(1, calls);
    // Inside the body the guard's frame is on top of the chain.
    DWORD inside = 0;
    RunGuarded([&inside] { inside = Chain(); });
    EXPECT_NE(before, inside);
    EXPECT_EQ(before, Chain());
}

// A fault in an inner guard is caught there; the outer one sees the C++
// exception thrown by the inner and nothing else.
TEST(FaultGuard, GuardNests) {
    const DWORD before = Chain();
    std::string inner;
    RunGuarded([&inner] {
        try {
            RunGuarded([] { DivideByZero(); });
        } catch (const StructuredException& fault) {
            inner = fault.what();
        }
    });
    EXPECT_EQ(std::string("Division by zero"), inner);
    std::string outer = FaultMessageOf([] { RunGuarded([] { WriteNull(); }); });
    EXPECT_EQ(std::string("Access violation at address "), outer.substr(0, 28));
    EXPECT_EQ(before, Chain());
}

// Many faults in a row: the stack and the chain stay sound.
TEST(FaultGuard, GuardRepeatedFaults) {
    const DWORD before = Chain();
    int caught = 0;
    for (int i = 0; i < 200; ++i)
        if (FaultMessageOf(i % 2 ? &WriteNull : &DivideByZero) != "") ++caught;
    EXPECT_EQ(200, caught);
    EXPECT_EQ(before, Chain());
}

// Twice: the guard page must be back after the first overflow.
TEST(FaultGuard, GuardStackOverflow) {
    const DWORD before = Chain();
    for (int round = 0; round < 2; ++round) {
        DWORD code = 0;
        EXPECT_EQ(std::string("Stack overflow"),
                    FaultMessageOf(&OverflowStack, &code)) << std::to_string(round);
        EXPECT_EQ(static_cast<DWORD>(EXCEPTION_STACK_OVERFLOW), code) << std::to_string(round);
    }
    EXPECT_EQ(before, Chain());
}

TEST(FaultMessage, Messages) {
    EXCEPTION_RECORD write = {};
    write.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
    write.ExceptionAddress = reinterpret_cast<void*>(0x6E281234);
    write.NumberParameters = 2;
    write.ExceptionInformation[0] = 1;
    write.ExceptionInformation[1] = 0;
    EXPECT_EQ(std::string("Access violation at address 6E281234 in module 'Quilm6283.dll'. "
                         "Write of address 00000000"),
             DescribeException(write, "Quilm6283.dll"));

    EXCEPTION_RECORD read = write;
    read.ExceptionAddress = reinterpret_cast<void*>(0x0040ABCD);
    read.ExceptionInformation[0] = 0;
    read.ExceptionInformation[1] = 0xFFFFFFF0;
    EXPECT_EQ(std::string("Access violation at address 0040ABCD in module 'x.exe'. "
                         "Read of address FFFFFFF0"),
             DescribeException(read, "x.exe"));
    EXPECT_EQ(std::string("Access violation at address 0040ABCD. Read of address FFFFFFF0"),
             DescribeException(read, ""));

    struct Case {
        DWORD code;
        const char* message;
    };
    const Case cases[] = {
        {EXCEPTION_INT_DIVIDE_BY_ZERO, "Division by zero"},
        {EXCEPTION_INT_OVERFLOW, "Integer overflow"},
        {EXCEPTION_PRIV_INSTRUCTION, "Privileged instruction"},
        {EXCEPTION_STACK_OVERFLOW, "Stack overflow"},
        {EXCEPTION_FLT_DIVIDE_BY_ZERO, "Floating point division by zero"},
        {EXCEPTION_FLT_INVALID_OPERATION, "Invalid floating point operation"},
        {EXCEPTION_FLT_OVERFLOW, "Floating point overflow"},
        {EXCEPTION_FLT_UNDERFLOW, "Floating point underflow"},
        {EXCEPTION_ILLEGAL_INSTRUCTION, "Illegal instruction"},
    };
    for (const Case& c : cases) {
        EXCEPTION_RECORD record = {};
        record.ExceptionCode = c.code;
        record.ExceptionAddress = reinterpret_cast<void*>(0x1000);
        EXPECT_EQ(std::string(c.message), DescribeException(record, "x.dll")) << c.message;
    }
}

TEST(FaultMessage, ModuleName) {
    const std::string own = ModuleNameAt(reinterpret_cast<const void*>(&DescribeException));
    EXPECT_EQ(std::string("fault_guard_test.exe"), own);
    const void* kernelBase = GetModuleHandleA("kernel32.dll");
    EXPECT_EQ(std::string("kernel32.dll"), ModuleNameAt(kernelBase));
    EXPECT_EQ(std::string(), ModuleNameAt(nullptr));
}

namespace {

// Where a name that Wine's stub passes lies. The stub's names are the
// loader's own strings, but the record is read defensively: anything else
// gives the plain "External exception 80000100".
enum class Place {
    Readable,          // NUL-terminated in ordinary memory
    Null,
    Ordinal,           // a small integer, as for an import by ordinal
    EndsAtNoAccess,    // NUL-terminated, the NUL the last readable byte
    RunsIntoNoAccess,  // no NUL before a page that cannot be read
    NoAccess,          // in a page that cannot be read
};

// A name put in its place: two pages, the second one without access.
class PlacedName {
public:
    PlacedName(Place place, const std::string& text) : place_(place), text_(text) {
        const DWORD page = 4096;
        pages_ = static_cast<char*>(VirtualAlloc(nullptr, 2 * page, MEM_COMMIT, PAGE_READWRITE));
        DWORD old = 0;
        if (pages_) VirtualProtect(pages_ + page, page, PAGE_NOACCESS, &old);
        char* const noAccess = pages_ + page;
        switch (place) {
        case Place::Readable: address_ = reinterpret_cast<ULONG_PTR>(text_.c_str()); break;
        case Place::Null: address_ = 0; break;
        case Place::Ordinal: address_ = 5; break;
        case Place::EndsAtNoAccess:
            std::memcpy(noAccess - text.size() - 1, text.c_str(), text.size() + 1);
            address_ = reinterpret_cast<ULONG_PTR>(noAccess - text.size() - 1);
            break;
        case Place::RunsIntoNoAccess:
            std::memcpy(noAccess - text.size(), text.data(), text.size());
            address_ = reinterpret_cast<ULONG_PTR>(noAccess - text.size());
            break;
        case Place::NoAccess: address_ = reinterpret_cast<ULONG_PTR>(noAccess); break;
        }
    }
    ~PlacedName() {
        if (pages_) VirtualFree(pages_, 0, MEM_RELEASE);
    }
    PlacedName(const PlacedName&) = delete;
    PlacedName& operator=(const PlacedName&) = delete;

    bool Usable() const { return pages_ != nullptr || place_ == Place::Readable; }
    ULONG_PTR Address() const { return address_; }

private:
    Place place_;
    std::string text_;
    char* pages_ = nullptr;
    ULONG_PTR address_ = 0;
};

struct StubCase {
    const char* name;
    Place dllPlace;
    std::string dll;
    Place functionPlace;
    std::string function;
    DWORD parameters;
    std::string message;
};

void PrintTo(const StubCase& c, std::ostream* out) { *out << c.name; }

const char kDll[] = "Quilm6283.dll";
const char kDone[] = "QUILM6283_Done";
const char kPlainStub[] = "External exception 80000100";

const StubCase kStubCases[] = {
    {"BothNamesUsable", Place::Readable, kDll, Place::Readable, kDone, 2,
     "Quilm6283.dll lacks the operation QUILM6283_Done"},
    {"AnsiBytesKept", Place::Readable, "Quilm\xE8\x8A.dll", Place::Readable, kDone, 2,
     "Quilm\xE8\x8A.dll lacks the operation QUILM6283_Done"},
    {"NameEndsAtTheLastReadableByte", Place::Readable, kDll, Place::EndsAtNoAccess, kDone, 2,
     "Quilm6283.dll lacks the operation QUILM6283_Done"},
    {"LongestName", Place::Readable, kDll, Place::Readable, std::string(256, 'Q'), 2,
     "Quilm6283.dll lacks the operation " + std::string(256, 'Q')},
    {"NameTooLong", Place::Readable, kDll, Place::Readable, std::string(257, 'Q'), 2, kPlainStub},
    {"NameRunsIntoAPageWithoutAccess", Place::Readable, kDll, Place::RunsIntoNoAccess, kDone, 2,
     kPlainStub},
    {"NameInAPageWithoutAccess", Place::NoAccess, kDll, Place::Readable, kDone, 2, kPlainStub},
    {"NullFunction", Place::Readable, kDll, Place::Null, kDone, 2, kPlainStub},
    {"ImportByOrdinal", Place::Readable, kDll, Place::Ordinal, kDone, 2, kPlainStub},
    {"EmptyDll", Place::Readable, "", Place::Readable, kDone, 2, kPlainStub},
    {"LineFeedInName", Place::Readable, kDll, Place::Readable, "QUILM6283\nDone", 2, kPlainStub},
    {"DeleteInName", Place::Readable, kDll, Place::Readable, "QUILM6283_Done\x7F", 2, kPlainStub},
    {"OneParameterOnly", Place::Readable, kDll, Place::Readable, kDone, 1, kPlainStub},
    {"NoParameters", Place::Readable, kDll, Place::Readable, kDone, 0, kPlainStub},
};

// The record is described directly: raised under Wine, a name that cannot
// be read already faults in Wine's own dispatcher, which reads it too.
class WineStub : public ::testing::TestWithParam<StubCase> {};

TEST_P(WineStub, NamesTheMissingOperationWhenItCanReadBothNames) {
    const StubCase& c = GetParam();
    const PlacedName dll(c.dllPlace, c.dll);
    const PlacedName function(c.functionPlace, c.function);
    ASSERT_TRUE(dll.Usable() && function.Usable()) << "VirtualAlloc failed";
    EXCEPTION_RECORD record = {};
    record.ExceptionCode = 0x80000100;
    record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
    record.ExceptionAddress = reinterpret_cast<void*>(0x00401000);
    record.NumberParameters = c.parameters;
    record.ExceptionInformation[0] = dll.Address();
    record.ExceptionInformation[1] = function.Address();
    EXPECT_EQ(c.message, DescribeException(record, "x.exe"));
}

// As the stub raises it, through the guard.
TEST(FaultGuard, GuardNamesAMissingOperation) {
    const ULONG_PTR names[2] = {reinterpret_cast<ULONG_PTR>(kDll), reinterpret_cast<ULONG_PTR>(kDone)};
    DWORD code = 0;
    const std::string message = FaultMessageOf(
        [&names] { RaiseException(0x80000100, EXCEPTION_NONCONTINUABLE, 2, names); }, &code);
    EXPECT_EQ("Quilm6283.dll lacks the operation QUILM6283_Done", message);
    EXPECT_EQ(0x80000100u, code);
}

INSTANTIATE_TEST_SUITE_P(Records, WineStub, ::testing::ValuesIn(kStubCases),
                         [](const ::testing::TestParamInfo<StubCase>& row) {
                             return std::string(row.param.name);
                         });

}  // namespace
