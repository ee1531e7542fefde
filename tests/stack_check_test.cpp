// The gate's stack check: what a stack difference says, and, on 32-bit
// Windows, the measuring call itself against small callees declared every
// way a library might declare an operation. Each row calls the raw routine
// with marked callee-saved registers (they, the stack pointer and the
// direction flag must be as they were), then the gate's CallChecked (the
// result, or the exact message of the exception it ends in). Run with
// --beyond-64-slots, the process first takes the first 64 thread-local
// slots, so that the routine finds its area through the expansion slots.
#include <atomic>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#if defined(_WIN32) && defined(__i386__)
#include <windows.h>
#endif

#include "probe/fault_guard.h"
#include "probe/library_gate.h"
#include "probe/library_call_error.h"
#include "probe/stack_check.h"
#include "probe/stack_checked_call.h"

namespace gate = probe::gate;
using probe::ArgumentSizeMismatch;
using probe::LibraryCallError;
#if defined(_WIN32) && defined(__i386__)
using probe::ThisThreadsCheckedCallArea;
using probe::qprobe_checked_call_slot;
#endif

namespace {

struct DifferenceCase {
    const char* name;
    int32_t difference;
    uint32_t bytesPassed;
    const char* message;  // nullptr: the call is as bound or cdecl
};

void PrintTo(const DifferenceCase& c, std::ostream* out) { *out << c.name; }

const DifferenceCase kDifferenceCases[] = {
    {"StdcallAsBound", 0, 20, nullptr},
    {"CdeclSameArguments", -20, 20, nullptr},
    {"OneArgumentFewer", -4, 20, "QUILM6283_Send took 16 bytes of arguments; the binding passes 20"},
    {"OneArgumentMore", 4, 4, "QUILM6283_Send took 8 bytes of arguments; the binding passes 4"},
    {"CdeclLeavingMoreThanPassed", -24, 20,
     "QUILM6283_Send left 4 bytes more on the stack than its 20 bytes of arguments"},
    {"NotAWholeWord", -2, 16, "QUILM6283_Send took 14 bytes of arguments; the binding passes 16"},
    {"FarOff", INT32_MIN, 20,
     "QUILM6283_Send left 2147483628 bytes more on the stack than its 20 bytes of arguments"},
    {"FarOffTheOtherWay", INT32_MAX, 20,
     "QUILM6283_Send took 2147483667 bytes of arguments; the binding passes 20"},
};

class StackDifference : public ::testing::TestWithParam<DifferenceCase> {};

TEST_P(StackDifference, NamesTheOperationAndBothSizes) {
    const DifferenceCase& c = GetParam();
    const std::optional<std::string> mismatch =
        ArgumentSizeMismatch("QUILM6283_Send", c.difference, c.bytesPassed);
    EXPECT_EQ(c.message ? std::optional<std::string>(c.message) : std::nullopt, mismatch);
}

INSTANTIATE_TEST_SUITE_P(Table, StackDifference, ::testing::ValuesIn(kDifferenceCases),
                         [](const ::testing::TestParamInfo<DifferenceCase>& row) {
                             return std::string(row.param.name);
                         });

#if defined(_WIN32) && defined(__i386__)

bool gBeyond64Slots = false;

TEST(CheckedCallSlot, InPlaceOrBeyondTheFirst64AsAsked) {
    ASSERT_NE(nullptr, ThisThreadsCheckedCallArea());
    if (gBeyond64Slots) {
        EXPECT_GE(qprobe_checked_call_slot, 64u);
    } else {
        EXPECT_LT(qprobe_checked_call_slot, 64u);
    }
}

// The argument words as one number, in the order the callee sees them.
uint32_t Pack(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return (a & 0xFF) << 24 | (b & 0xFF) << 16 | (c & 0xFF) << 8 | (d & 0xFF);
}

__attribute__((noinline)) uint32_t __stdcall Stdcall1(uint32_t a) { return Pack(a, 0, 0, 0); }
__attribute__((noinline)) uint32_t __cdecl Cdecl1(uint32_t a) { return Pack(a, 0, 0, 0); }
__attribute__((noinline)) uint32_t __stdcall Stdcall3(uint32_t a, uint32_t b, uint32_t c) {
    return Pack(a, b, c, 0);
}
__attribute__((noinline)) uint32_t __stdcall Stdcall4(uint32_t a, uint32_t b, uint32_t c,
                                                      uint32_t d) {
    return Pack(a, b, c, d);
}
__attribute__((noinline)) uint32_t __cdecl Cdecl4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return Pack(a, b, c, d);
}

// Takes eight words and, as a callee may, writes over all of them: the four
// it was not given are what lies above the caller's arguments.
__attribute__((noinline)) uint32_t __stdcall Stdcall8WritingItsArguments(
    uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f, uint32_t g,
    uint32_t h) {
    const uint32_t packed = Pack(a, b, c, d);
    for (volatile uint32_t* word : {&a, &b, &c, &d, &e, &f, &g, &h}) *word = 0xBADBAD00;
    return packed;
}

}  // namespace

// Callees that return Pack of their four words with EBX, ESI, EDI and EBP
// changed and the direction flag set; one __stdcall, one cdecl.
extern "C" void qtest_clobbering_stdcall4();
extern "C" void qtest_clobbering_cdecl4();

#define QTEST_CLOBBERING_BODY                                                        \
    "    movzbl 4(%esp), %eax\n"                                                     \
    "    shll $8, %eax\n"                                                            \
    "    movb 8(%esp), %al\n"                                                        \
    "    shll $8, %eax\n"                                                            \
    "    movb 12(%esp), %al\n"                                                       \
    "    shll $8, %eax\n"                                                            \
    "    movb 16(%esp), %al\n"                                                       \
    "    movl $0xBAD0BAD0, %ebx\n"                                                   \
    "    movl $0xBAD1BAD1, %esi\n"                                                   \
    "    movl $0xBAD2BAD2, %edi\n"                                                   \
    "    movl $0xBAD3BAD3, %ebp\n"                                                   \
    "    std\n"

asm(".text\n"
    "_qtest_clobbering_stdcall4:\n" QTEST_CLOBBERING_BODY "    ret $16\n"
    "_qtest_clobbering_cdecl4:\n" QTEST_CLOBBERING_BODY "    ret\n");

// __stdcall callees of one word that return Pack of it after writing 32 or
// 64 words into the stack right above it: the caller's frame, but for the
// guard zone.
extern "C" void qtest_writes_32_above();
extern "C" void qtest_writes_64_above();

#define QTEST_WRITES_ABOVE(words)                                                    \
    "    leal 8(%esp), %edx\n"                                                      \
    "    movl $" #words ", %ecx\n"                                                  \
    "1:\n"                                                                          \
    "    movl $0xBADBAD01, (%edx)\n"                                                \
    "    addl $4, %edx\n"                                                           \
    "    decl %ecx\n"                                                               \
    "    jnz 1b\n"                                                                  \
    "    movl 4(%esp), %eax\n"                                                      \
    "    shll $24, %eax\n"                                                          \
    "    ret $4\n"

asm(".text\n"
    "_qtest_writes_32_above:\n" QTEST_WRITES_ABOVE(32)
    "_qtest_writes_64_above:\n" QTEST_WRITES_ABOVE(64));

#define QTEST_TEXT(x) #x
#define QTEST_NUMBER(x) QTEST_TEXT(x)

// __stdcall callees of one word that return Pack of it after writing into
// the upper half of the guard zone only, far above the word: its first
// word, its last (right below the routine's return address).
extern "C" void qtest_writes_upper_half_start();
extern "C" void qtest_writes_zone_top();

#define QTEST_WRITES_ONE_WORD_AT(offset)                                             \
    "    movl $0xBADBAD03, 8+" offset "(%esp)\n"                                    \
    "    movl 4(%esp), %eax\n"                                                      \
    "    shll $24, %eax\n"                                                          \
    "    ret $4\n"

asm(".text\n"
    "_qtest_writes_upper_half_start:\n"
    QTEST_WRITES_ONE_WORD_AT(QTEST_NUMBER(QPROBE_GUARD_ZONE_BYTES) "/2")
    "_qtest_writes_zone_top:\n"
    QTEST_WRITES_ONE_WORD_AT(QTEST_NUMBER(QPROBE_GUARD_ZONE_BYTES) "-4"));

// A __stdcall callee of five words that returns Pack of the first four after
// writing over everything from right above its arguments: the whole guard
// zone, the routine's return address and the routine's own four arguments;
// then it changes EBX, ESI, EDI and EBP and sets the direction flag.
extern "C" void qtest_writes_over_the_routines_frame();

asm(".text\n"
    "_qtest_writes_over_the_routines_frame:\n"
    "    leal 24(%esp), %edi\n"
    "    movl $" QTEST_NUMBER(QPROBE_GUARD_ZONE_BYTES) "/4+5, %ecx\n"
    "    movl $0xBADBAD02, %eax\n"
    "    cld\n"
    "    rep stosl\n"
    QTEST_CLOBBERING_BODY
    "    ret $20\n");

// What qtest_call_marked saw: the callee-saved registers after the routine
// returned, the stack pointer before it pushed the routine's arguments and
// after it took them off again, and EFLAGS.
extern "C" {
struct RegistersSeen {
    uint32_t ebx, esi, edi, ebp;
    uint32_t stackBefore, stackAfter;
    uint32_t flags;
};
RegistersSeen qtest_seen;
}

// uint32_t qtest_call_marked(function, words, count, result):
// qprobe_checked_call with these marks in EBX, ESI, EDI and EBP. The stack
// pointer comes back from qtest_seen, so that a routine that does not put it
// back fails the checks instead of crashing the test.
extern "C" uint32_t __cdecl qtest_call_marked(const void* function, const uint32_t* words,
                                              uint32_t count, probe::CheckedCallResult* result);
const uint32_t kMarkEbx = 0x0B0B0B0B, kMarkEsi = 0x05050505, kMarkEdi = 0x0D0D0D0D,
               kMarkEbp = 0x0E0E0E0E;

asm(".text\n"
    "_qtest_call_marked:\n"
    "    pushl %ebp\n"
    "    pushl %ebx\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    movl %esp, _qtest_seen+16\n"
    "    pushl 32(%esp)\n"  // result
    "    pushl 32(%esp)\n"  // count
    "    pushl 32(%esp)\n"  // words
    "    pushl 32(%esp)\n"  // function
    "    movl $0x0B0B0B0B, %ebx\n"
    "    movl $0x05050505, %esi\n"
    "    movl $0x0D0D0D0D, %edi\n"
    "    movl $0x0E0E0E0E, %ebp\n"
    "    call _qprobe_checked_call\n"
    "    movl %ebx, _qtest_seen\n"
    "    movl %esi, _qtest_seen+4\n"
    "    movl %edi, _qtest_seen+8\n"
    "    movl %ebp, _qtest_seen+12\n"
    "    addl $16, %esp\n"
    "    movl %esp, _qtest_seen+20\n"
    "    pushfl\n"
    "    popl _qtest_seen+24\n"
    "    cld\n"
    "    movl _qtest_seen+16, %esp\n"
    "    popl %edi\n"
    "    popl %esi\n"
    "    popl %ebx\n"
    "    popl %ebp\n"
    "    ret\n");

namespace {

const uint32_t kDirectionFlag = 0x400;
const uint32_t kWords[5] = {0x11, 0x22, 0x33, 0x44, 0x55};

struct CallCase {
    const char* name;
    const void* function;
    uint32_t count;            // words passed, from kWords
    uint32_t result;
    int32_t stackDifference;   // as the routine measures it
    uint32_t guardZoneChanged;  // likewise
    const char* operation;     // for the gate
    const char* message;       // of the gate's exception; nullptr: none
};

void PrintTo(const CallCase& c, std::ostream* out) { *out << c.name; }

template <typename Function>
const void* Address(Function* function) {
    return reinterpret_cast<const void*>(function);
}

const CallCase kCallCases[] = {
    {"StdcallOneWord", Address(&Stdcall1), 1, 0x11000000, 0, 0, "QUILM6283_Version", nullptr},
    {"CdeclOneWord", Address(&Cdecl1), 1, 0x11000000, -4, 0, "QUILM6283_Version", nullptr},
    {"StdcallFourWords", Address(&Stdcall4), 4, 0x11223344, 0, 0, "QUILM6283_SetConfig", nullptr},
    {"CdeclFourWords", Address(&Cdecl4), 4, 0x11223344, -16, 0, "QUILM6283_SetConfig", nullptr},
    {"StdcallOneWordFewer", Address(&Stdcall3), 4, 0x11223300, -4, 0, "QUILM6283_GetConfig",
     "QUILM6283_GetConfig took 12 bytes of arguments; the binding passes 16"},
    {"SendDeclaredWithoutStatus", Address(&Stdcall4), 5, 0x11223344, -4, 0, "QUILM6283_Send",
     "QUILM6283_Send took 16 bytes of arguments; the binding passes 20"},
    // The words it was not given are the guard zone's; the size is the news.
    {"StdcallFourWordsMoreWritingOverThem", Address(&Stdcall8WritingItsArguments), 4, 0x11223344,
     16, 1, "QUILM6283_Send1", "QUILM6283_Send1 took 32 bytes of arguments; the binding passes 16"},
    {"StdcallClobberingRegisters", Address(&qtest_clobbering_stdcall4), 4, 0x11223344, 0, 0,
     "QUILM6283_Send1", nullptr},
    {"CdeclClobberingRegisters", Address(&qtest_clobbering_cdecl4), 4, 0x11223344, -16, 0,
     "QUILM6283_Send1", nullptr},
    {"Writes32WordsAboveItsArguments", Address(&qtest_writes_32_above), 1, 0x11000000, 0, 1,
     "QUILM6283_Version", "QUILM6283_Version wrote into the stack above its arguments"},
    {"Writes64WordsAboveItsArguments", Address(&qtest_writes_64_above), 1, 0x11000000, 0, 1,
     "QUILM6283_Done", "QUILM6283_Done wrote into the stack above its arguments"},
    {"WritesTheFirstWordOfTheZonesUpperHalf", Address(&qtest_writes_upper_half_start), 1,
     0x11000000, 0, 1, "QUILM6283_Send", "QUILM6283_Send wrote into the stack above its arguments"},
    {"WritesTheZonesTopWord", Address(&qtest_writes_zone_top), 1, 0x11000000, 0, 1,
     "QUILM6283_Send", "QUILM6283_Send wrote into the stack above its arguments"},
    // The return address comes back from the thread's area, as do the
    // registers.
    {"WritesOverTheRoutinesReturnAddressAndArguments",
     Address(&qtest_writes_over_the_routines_frame), 5, 0x11223344, 0, 1, "QUILM6283_Send",
     "QUILM6283_Send wrote into the stack above its arguments"},
};

class CheckedCall : public ::testing::TestWithParam<CallCase> {};

TEST_P(CheckedCall, RegistersAndStackAreBack) {
    const CallCase& c = GetParam();
    ASSERT_NE(nullptr, ThisThreadsCheckedCallArea());
    qtest_seen = RegistersSeen{};
    probe::CheckedCallResult measured = {0x7FFFFFFF, 0xFFFFFFFF};
    uint32_t result = 0;
    // Guarded, so that a routine returning to where the callee wrote fails
    // this row instead of ending the program.
    try {
        probe::RunGuarded([&] { result = qtest_call_marked(c.function, kWords, c.count, &measured); });
    } catch (const probe::StructuredException& fault) {
        FAIL() << fault.what();
    }
    EXPECT_EQ(c.result, result);
    EXPECT_EQ(c.stackDifference, measured.stackDifference);
    EXPECT_EQ(c.guardZoneChanged, measured.guardZoneChanged);
    EXPECT_EQ(kMarkEbx, qtest_seen.ebx);
    EXPECT_EQ(kMarkEsi, qtest_seen.esi);
    EXPECT_EQ(kMarkEdi, qtest_seen.edi);
    EXPECT_EQ(kMarkEbp, qtest_seen.ebp);
    EXPECT_EQ(qtest_seen.stackBefore, qtest_seen.stackAfter);
    EXPECT_EQ(0u, qtest_seen.flags & kDirectionFlag);
}

TEST_P(CheckedCall, GateReturnsTheResultOrNamesTheMismatch) {
    const CallCase& c = GetParam();
    std::string message;
    std::string operation;
    std::optional<uint32_t> code;
    uint32_t result = 0;
    try {
        result = gate::CallChecked(c.operation, c.function, kWords, c.count);
    } catch (const LibraryCallError& error) {
        message = error.what();
        operation = error.Operation();
        code = error.Code();
    }
    if (c.message) {
        EXPECT_EQ(c.message, message);
        EXPECT_EQ(c.operation, operation);
        EXPECT_FALSE(code.has_value()) << *code;
    } else {
        EXPECT_EQ("", message);
        EXPECT_EQ(c.result, result);
    }
}

INSTANTIATE_TEST_SUITE_P(Callees, CheckedCall, ::testing::ValuesIn(kCallCases),
                         [](const ::testing::TestParamInfo<CallCase>& row) {
                             return std::string(row.param.name);
                         });

// Two threads inside the routine at once, each with a callee that takes a
// word more than it was given: each must get its own stack back.
std::atomic<int> gInside{0};

__attribute__((noinline)) uint32_t __stdcall MeetsTheOtherThread(uint32_t a, uint32_t /*unpassed*/) {
    gInside.fetch_add(1);
    for (int spins = 0; gInside.load() < 2 && spins < 200000000; ++spins) {
    }
    return Pack(a, 0, 0, 0);
}

TEST(CheckedCallThreads, EachThreadKeepsItsOwnArea) {
    gInside = 0;
    std::string messages[2];
    uint32_t results[2] = {};
    auto call = [&messages, &results](int index) {
        try {
            results[index] =
                gate::CallChecked("QUILM6283_Init", Address(&MeetsTheOtherThread), kWords, 1);
        } catch (const LibraryCallError& error) {
            messages[index] = error.what();
        }
    };
    std::thread other(call, 1);
    call(0);
    other.join();
    EXPECT_EQ(2, gInside.load());
    for (const std::string& message : messages)
        EXPECT_EQ("QUILM6283_Init took 8 bytes of arguments; the binding passes 4", message);
}

#endif

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
#if defined(_WIN32) && defined(__i386__)
    if (argc > 1 && std::string(argv[1]) == "--beyond-64-slots") {
        gBeyond64Slots = true;
        while (TlsAlloc() < 64) {
        }
    }
#endif
    return RUN_ALL_TESTS();
}
