// The fault codes' texts, which the message boxes and the console program
// show, and which of them leave the x87 to be cleared.
#include <windows.h>

#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include "win/fault_codes.h"

namespace {

struct FaultCase {
    const char* name;
    DWORD code;
    const char* text;  // null: none of its own
    bool floatingPoint;
};

// Lets a failed test print the row's name instead of the raw bytes of the struct.
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

// The floating point flag is independent of the text: integer and floating point division by zero
// have similar texts but different flags. Five floating point codes share the general "Invalid
// floating point operation". The last rows have no text, which callers must expect as a null
// pointer.
const FaultCase kFaultCases[] = {
    {"IntDivideByZero", EXCEPTION_INT_DIVIDE_BY_ZERO, "Division by zero", false},
    {"IntOverflow", EXCEPTION_INT_OVERFLOW, "Integer overflow", false},
    {"FltDivideByZero", EXCEPTION_FLT_DIVIDE_BY_ZERO, "Floating point division by zero", true},
    {"FltOverflow", EXCEPTION_FLT_OVERFLOW, "Floating point overflow", true},
    {"FltUnderflow", EXCEPTION_FLT_UNDERFLOW, "Floating point underflow", true},
    {"FltInexactResult", EXCEPTION_FLT_INEXACT_RESULT, "Floating point inexact result", true},
    {"FltDenormalOperand", EXCEPTION_FLT_DENORMAL_OPERAND, "Invalid floating point operation", true},
    {"FltInvalidOperation", EXCEPTION_FLT_INVALID_OPERATION, "Invalid floating point operation", true},
    {"FltStackCheck", EXCEPTION_FLT_STACK_CHECK, "Invalid floating point operation", true},
    {"FloatMultipleFaults", STATUS_FLOAT_MULTIPLE_FAULTS, "Invalid floating point operation", true},
    {"FloatMultipleTraps", STATUS_FLOAT_MULTIPLE_TRAPS, "Invalid floating point operation", true},
    {"IllegalInstruction", EXCEPTION_ILLEGAL_INSTRUCTION, "Illegal instruction", false},
    {"PrivilegedInstruction", EXCEPTION_PRIV_INSTRUCTION, "Privileged instruction", false},
    {"StackOverflow", EXCEPTION_STACK_OVERFLOW, "Stack overflow", false},
    // Described from the whole record, or as an external exception.
    {"AccessViolation", EXCEPTION_ACCESS_VIOLATION, nullptr, false},
    {"Breakpoint", EXCEPTION_BREAKPOINT, nullptr, false},
    {"OtherCompilersCppException", 0xE06D7363, nullptr, false},
    {"Zero", 0, nullptr, false},
};

// Runs once for each row, so one wrong code does not hide the others.
class FaultCode : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultCode, HasItsTextAndKind) {
    const FaultCase& c = GetParam();
    const char* text = win::FaultText(c.code);
    // Null becomes "(none)" on both sides, because a std::string must not be made from null. A
    // text where none is expected, or the reverse, then fails with a readable message.
    EXPECT_EQ(std::string(c.text ? c.text : "(none)"), std::string(text ? text : "(none)"));
    // Checked for rows without a text too, so a missing text does not excuse a wrong kind.
    EXPECT_EQ(c.floatingPoint, win::IsFloatingPointFault(c.code));
}

INSTANTIATE_TEST_SUITE_P(Codes, FaultCode, ::testing::ValuesIn(kFaultCases),
                         [](const ::testing::TestParamInfo<FaultCase>& row) { return std::string(row.param.name); });

}  // namespace
