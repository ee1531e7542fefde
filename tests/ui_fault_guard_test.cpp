// The fault guard, in-process: faults of our own become exceptions with
// their messages, C++ exceptions pass through unchanged, and the structured
// exception chain is left as it was.
#include <windows.h>

#include <intrin.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include "ui/fault_guard.h"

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

// Runs fn under the guard; the fault's message, or "" when none was thrown.
std::string FaultMessageOf(void (*fn)(), DWORD* code = nullptr) {
    try {
        ui::RunGuarded([fn] { fn(); });
    } catch (const ui::HardwareFault& fault) {
        if (code) *code = fault.Code();
        return fault.what();
    }
    return std::string();
}

// "... at address XXXXXXXX in module 'M'. Kind of address YYYYYYYY": the
// fault address must lie in module M.
void CheckAccessViolation(const std::string& message, const char* module, const char* rest) {
    const std::string prefix = "Access violation at address ";
    EXPECT_EQ(prefix, message.substr(0, prefix.size()));
    unsigned address = 0;
    EXPECT_TRUE(std::sscanf(message.c_str() + prefix.size(), "%8X", &address) == 1);
    EXPECT_EQ(std::string(" in module '") + module + "'. " + rest,
             message.substr(prefix.size() + 8));
    HMODULE holder = nullptr;
    EXPECT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                 GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                             reinterpret_cast<const char*>(static_cast<uintptr_t>(address)),
                             &holder));
    EXPECT_EQ(GetModuleHandleA(module), holder);
}

}  // namespace

TEST(FaultGuard, GuardAccessViolations) {
    const DWORD before = Chain();
    DWORD code = 0;
    CheckAccessViolation(FaultMessageOf(&WriteNull, &code), "ui_fault_guard_test.exe",
                         "Write of address 00000000");
    EXPECT_EQ(static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION), code);
    CheckAccessViolation(FaultMessageOf(&ReadLow), "ui_fault_guard_test.exe",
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
    };
    const DWORD before = Chain();
    for (const Case& c : cases) {
        DWORD code = 0;
        EXPECT_EQ(std::string(c.message), FaultMessageOf(c.fn, &code)) << c.name;
        EXPECT_EQ(c.code, code) << c.name;
        EXPECT_EQ(before, Chain()) << c.name;
    }
}

TEST(FaultGuard, GuardPassesCppExceptionsUnchanged) {
    const DWORD before = Chain();
    try {
        ui::RunGuarded([] { throw std::invalid_argument("bad argument"); });
        EXPECT_TRUE(false);
    } catch (const std::invalid_argument& error) {
        EXPECT_EQ(std::string("bad argument"), std::string(error.what()));
    }
    EXPECT_EQ(before, Chain());
    try {
        ui::RunGuarded([] { throw 42; });
        EXPECT_TRUE(false);
    } catch (int value) {
        EXPECT_EQ(42, value);
    }
    EXPECT_EQ(before, Chain());
}

TEST(FaultGuard, GuardRunsBodyAndKeepsResults) {
    const DWORD before = Chain();
    int calls = 0;
    ui::RunGuarded([&calls] { ++calls; });
    EXPECT_EQ(1, calls);
    // Inside the body the guard's frame is on top of the chain.
    DWORD inside = 0;
    ui::RunGuarded([&inside] { inside = Chain(); });
    EXPECT_TRUE(inside != before);
    EXPECT_EQ(before, Chain());
}

// A fault in an inner guard is caught there; the outer one sees the C++
// exception thrown by the inner and nothing else.
TEST(FaultGuard, GuardNests) {
    const DWORD before = Chain();
    std::string inner;
    ui::RunGuarded([&inner] {
        try {
            ui::RunGuarded([] { DivideByZero(); });
        } catch (const ui::HardwareFault& fault) {
            inner = fault.what();
        }
    });
    EXPECT_EQ(std::string("Division by zero"), inner);
    std::string outer = FaultMessageOf([] { ui::RunGuarded([] { WriteNull(); }); });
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
