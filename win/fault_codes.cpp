/*
 * Looks a structured exception code up in one constant table that holds its message and whether it
 * is a floating-point fault. Both public functions go through the same linear search, so a new row
 * serves both, and a code without a row gives null and false.
 */
#include "win/fault_codes.h"

namespace win {

namespace {

struct FaultCode {
    DWORD code;
    bool floatingPoint;
    const char* text;
};

// Keep each code to one row, since the search stops at the first match. The two
// STATUS_FLOAT_MULTIPLE codes are how 32-bit Windows reports SSE faults.
const FaultCode kFaultCodes[] = {
    {EXCEPTION_INT_DIVIDE_BY_ZERO, false, "Division by zero"},
    {EXCEPTION_INT_OVERFLOW, false, "Integer overflow"},
    {EXCEPTION_FLT_DIVIDE_BY_ZERO, true, "Floating point division by zero"},
    {EXCEPTION_FLT_OVERFLOW, true, "Floating point overflow"},
    {EXCEPTION_FLT_UNDERFLOW, true, "Floating point underflow"},
    {EXCEPTION_FLT_INEXACT_RESULT, true, "Floating point inexact result"},
    {EXCEPTION_FLT_DENORMAL_OPERAND, true, "Invalid floating point operation"},
    {EXCEPTION_FLT_INVALID_OPERATION, true, "Invalid floating point operation"},
    {EXCEPTION_FLT_STACK_CHECK, true, "Invalid floating point operation"},
    {STATUS_FLOAT_MULTIPLE_FAULTS, true, "Invalid floating point operation"},
    {STATUS_FLOAT_MULTIPLE_TRAPS, true, "Invalid floating point operation"},
    {EXCEPTION_ILLEGAL_INSTRUCTION, false, "Illegal instruction"},
    {EXCEPTION_PRIV_INSTRUCTION, false, "Privileged instruction"},
    {EXCEPTION_STACK_OVERFLOW, false, "Stack overflow"},
};

const FaultCode* Find(DWORD code) {
    for (const FaultCode& fault : kFaultCodes)
        if (fault.code == code) return &fault;
    return nullptr;
}

}  // namespace

const char* FaultText(DWORD code) {
    const FaultCode* fault = Find(code);
    return fault ? fault->text : nullptr;
}

bool IsFloatingPointFault(DWORD code) {
    const FaultCode* fault = Find(code);
    return fault && fault->floatingPoint;
}

}  // namespace win
