// Floating-point faults under the guard, each raised for real: the code the
// system gives it, its message and, for the x87, no exception left pending
// when the guard throws, before anything else touches the x87.
#include <windows.h>

#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include "probe/fault_guard.h"
#include "probe/fpu.h"

using probe::LoadProgramFpuState;
using probe::RunGuarded;
using probe::StructuredException;
using probe::kProgramMxcsr;
using probe::kProgramX87ControlWord;

namespace {

// x87 exception mask bits of the control word.
const uint16_t kInvalid = 0x01;
const uint16_t kDenormal = 0x02;
const uint16_t kZeroDivide = 0x04;
const uint16_t kOverflow = 0x08;
const uint16_t kUnderflow = 0x10;
const uint16_t kPrecision = 0x20;

volatile long double gZero = 0;
volatile long double gOne = 1;
volatile long double gThree = 3;
volatile long double gLargest = LDBL_MAX;
volatile long double gSmallestNormal = LDBL_MIN;
volatile double gDenormalDouble = DBL_MIN / 4;  // loaded by the x87 as a denormal operand

// A ninth value pushed onto the eight registers of the x87 stack.
long double PushNine() {
    __asm__ __volatile__("fld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\tfwait");
    return gOne;
}

// SSE: a double division by zero with the exception unmasked in MXCSR.
volatile double gZeroDouble = 0;
__attribute__((noinline)) void SseDivideByZero() {
    const uint32_t mxcsr = kProgramMxcsr & ~(static_cast<uint32_t>(kZeroDivide) << 7);
    __asm__ __volatile__("ldmxcsr %0" : : "m"(mxcsr));
    volatile double result = 1.0 / gZeroDouble;
    (void)result;
}

struct FloatFault {
    const char* name;
    uint16_t unmasked;  // the one x87 exception unmasked
    long double (*compute)();
    DWORD code;
    const char* message;
};

void PrintTo(const FloatFault& c, std::ostream* out) { *out << c.name; }

const FloatFault kFloatFaults[] = {
    {"DivideByZero", kZeroDivide, [] { return gOne / gZero; }, EXCEPTION_FLT_DIVIDE_BY_ZERO,
     "Floating point division by zero"},
    {"InvalidOperation", kInvalid, [] { return gZero / gZero; }, EXCEPTION_FLT_INVALID_OPERATION,
     "Invalid floating point operation"},
    {"Overflow", kOverflow, [] { return gLargest * gLargest; }, EXCEPTION_FLT_OVERFLOW,
     "Floating point overflow"},
    {"Underflow", kUnderflow, [] { return gSmallestNormal * gSmallestNormal; }, EXCEPTION_FLT_UNDERFLOW,
     "Floating point underflow"},
    {"InexactResult", kPrecision, [] { return gOne / gThree; }, EXCEPTION_FLT_INEXACT_RESULT,
     "Floating point inexact result"},
    {"DenormalOperand", kDenormal, [] { return gOne * static_cast<long double>(gDenormalDouble); },
     EXCEPTION_FLT_DENORMAL_OPERAND, "Invalid floating point operation"},
    {"StackCheck", kInvalid, &PushNine, EXCEPTION_FLT_STACK_CHECK, "Invalid floating point operation"},
};

// Unmasks the row's exception and computes; the result's store, or the
// stack check's fwait, waits and so faults.
__attribute__((noinline)) void RaiseX87Fault(const FloatFault& c) {
    const uint16_t control = kProgramX87ControlWord & ~c.unmasked;
    __asm__ __volatile__("fldcw %0" : : "m"(control));
    volatile long double result = c.compute();
    (void)result;
}

class X87Fault : public ::testing::TestWithParam<FloatFault> {};

TEST_P(X87Fault, ComesOutWithItsMessageAndNothingPending) {
    const FloatFault& c = GetParam();
    DWORD code = 0;
    std::string message = "(none thrown)";
    uint16_t status = 0xFFFF;
    try {
        RunGuarded([&c] { RaiseX87Fault(c); });
    } catch (const StructuredException& fault) {
        // fnstsw does not wait, so it does not fault on a pending exception.
        __asm__ __volatile__("fnstsw %0" : "=m"(status));
        code = fault.Code();
        message = fault.what();
    }
    // Empties the x87 stack too, which the stack check filled.
    __asm__ __volatile__("fninit");
    LoadProgramFpuState();
    char codes[48];
    std::snprintf(codes, sizeof codes, "%08lX, expected %08lX", static_cast<unsigned long>(code),
                  static_cast<unsigned long>(c.code));
    EXPECT_EQ(c.code, code) << codes;
    EXPECT_EQ(std::string(c.message), message);
    char shown[32];
    std::snprintf(shown, sizeof shown, "x87 status %04X", status);
    // Exception flags (bits 0-5), stack fault (bit 6) and error summary (bit 7).
    EXPECT_EQ(0, status & 0xFF) << shown;
}

TEST(SseFault, ComesOutWithItsMessage) {
    DWORD code = 0;
    std::string message = "(none thrown)";
    try {
        RunGuarded(&SseDivideByZero);
    } catch (const StructuredException& fault) {
        code = fault.Code();
        message = fault.what();
    }
    LoadProgramFpuState();
    char codes[48];
    std::snprintf(codes, sizeof codes, "%08lX", static_cast<unsigned long>(code));
    EXPECT_EQ(static_cast<DWORD>(STATUS_FLOAT_MULTIPLE_TRAPS), code) << codes;
    EXPECT_EQ(std::string("Invalid floating point operation"), message);
}

INSTANTIATE_TEST_SUITE_P(Faults, X87Fault, ::testing::ValuesIn(kFloatFaults),
                         [](const ::testing::TestParamInfo<FloatFault>& row) { return std::string(row.param.name); });

}  // namespace
