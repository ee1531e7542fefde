#include "probe/stack_checked_call.h"

#if defined(_WIN32) && defined(__i386__)

#include <windows.h>
#include <winternl.h>

#include <cstddef>

namespace probe {

// Where the thread environment block (fs:0) holds a thread's thread-local
// slots: the first 64 in place, the others behind a pointer.
#define QPROBE_TEB_TLS_SLOTS 0xE10
#define QPROBE_TEB_TLS_EXPANSION_SLOTS 0xF94
#define QPROBE_TEXT(x) #x
#define QPROBE_NUMBER(x) QPROBE_TEXT(x)

static_assert(kGuardZoneBytes % 4096 == 0, "the zone is whole pages");

static_assert(offsetof(TEB, TlsSlots) == QPROBE_TEB_TLS_SLOTS, "TEB layout");
static_assert(offsetof(TEB, TlsExpansionSlots) == QPROBE_TEB_TLS_EXPANSION_SLOTS, "TEB layout");
static_assert(offsetof(CheckedCallArea, ebx) == 0 && offsetof(CheckedCallArea, esi) == 4 &&
                  offsetof(CheckedCallArea, edi) == 8 && offsetof(CheckedCallArea, ebp) == 12 &&
                  offsetof(CheckedCallArea, entryStackPointer) == 16 &&
                  offsetof(CheckedCallArea, returnAddress) == 20 &&
                  offsetof(CheckedCallArea, result) == 24 &&
                  offsetof(CheckedCallResult, stackDifference) == 0 &&
                  offsetof(CheckedCallResult, guardZoneChanged) == 4,
              "the offsets the routine below uses");

uint32_t qprobe_checked_call_slot = TLS_OUT_OF_INDEXES;

// In assembly because no compiled call can do it: the compiler addresses its
// frame from a stack pointer it assumes the callee restored, and may keep
// values in the callee-saved registers or above the arguments. Here nothing
// is kept in a register or on the stack across the call: after it, the
// thread's area is found again through its thread-local slot, read straight
// from the thread environment block, which needs no stack (so does not
// depend on where the callee left the stack pointer), and the same routine
// runs whatever the optimisation level and frame-pointer use of the caller.
//
// QPROBE_LOAD_AREA: from the slot number in %ecx to this thread's area in
// %ecx, using %eax.
#define QPROBE_LOAD_AREA(label)                                                       \
    "    cmpl $64, %ecx\n"                                                            \
    "    jae " label "_expansion\n"                                                   \
    "    movl %fs:" QPROBE_NUMBER(QPROBE_TEB_TLS_SLOTS) "(,%ecx,4), %ecx\n"           \
    "    jmp " label "_loaded\n"                                                      \
    label "_expansion:\n"                                                             \
    "    movl %fs:" QPROBE_NUMBER(QPROBE_TEB_TLS_EXPANSION_SLOTS) ", %eax\n"          \
    "    movl -256(%eax,%ecx,4), %ecx\n"                                              \
    label "_loaded:\n"

asm(".text\n"
    ".globl _qprobe_checked_call\n"
    ".def _qprobe_checked_call; .scl 2; .type 32; .endef\n"
    "_qprobe_checked_call:\n"
    "    movl _qprobe_checked_call_slot, %ecx\n"
    QPROBE_LOAD_AREA("Lqprobe_before")
    "    movl %ebx, 0(%ecx)\n"
    "    movl %esi, 4(%ecx)\n"
    "    movl %edi, 8(%ecx)\n"
    "    movl %ebp, 12(%ecx)\n"
    "    movl %esp, 16(%ecx)\n"  // above the guard zone
    "    movl (%esp), %eax\n"
    "    movl %eax, 20(%ecx)\n"  // the return address
    "    movl 16(%esp), %eax\n"
    "    movl %eax, 24(%ecx)\n"  // result
    "    movl 4(%esp), %edx\n"   // function
    "    movl 8(%esp), %esi\n"   // words
    "    movl 12(%esp), %ebx\n"  // count
    // The guard zone: each page touched, top down, then filled.
    "    movl $" QPROBE_NUMBER(QPROBE_GUARD_ZONE_BYTES) " / 4096, %eax\n"
    "Lqprobe_probe:\n"
    "    subl $4096, %esp\n"
    "    orl $0, (%esp)\n"
    "    decl %eax\n"
    "    jnz Lqprobe_probe\n"
    "    movl %esp, %edi\n"
    "    movl $" QPROBE_NUMBER(QPROBE_GUARD_ZONE_BYTES) " / 4, %ecx\n"
    "    movl $" QPROBE_NUMBER(QPROBE_GUARD_ZONE_PATTERN) ", %eax\n"
    "    cld\n"
    "    rep stosl\n"
    "    movl %ebx, %eax\n"  // push words[count - 1] .. words[0]
    "Lqprobe_push:\n"
    "    testl %eax, %eax\n"
    "    jz Lqprobe_call\n"
    "    pushl -4(%esi,%eax,4)\n"
    "    decl %eax\n"
    "    jmp Lqprobe_push\n"
    "Lqprobe_call:\n"
    "    call *%edx\n"
    "    cld\n"
    "    movl %eax, %edx\n"  // the function's result
    "    movl _qprobe_checked_call_slot, %ecx\n"
    QPROBE_LOAD_AREA("Lqprobe_after")
    "    movl %esp, %eax\n"
    "    subl 16(%ecx), %eax\n"
    "    addl $" QPROBE_NUMBER(QPROBE_GUARD_ZONE_BYTES) ", %eax\n"
    "    movl 24(%ecx), %ebx\n"
    "    movl %eax, 0(%ebx)\n"  // stackDifference
    // The zone checked with the stack pointer below it, so that nothing the
    // system pushes meanwhile lands in it.
    "    movl 16(%ecx), %esp\n"
    "    subl $" QPROBE_NUMBER(QPROBE_GUARD_ZONE_BYTES) ", %esp\n"
    "    movl %esp, %edi\n"
    "    movl %ecx, %esi\n"
    "    movl $" QPROBE_NUMBER(QPROBE_GUARD_ZONE_BYTES) " / 4, %ecx\n"
    "    movl $" QPROBE_NUMBER(QPROBE_GUARD_ZONE_PATTERN) ", %eax\n"
    "    repe scasl\n"
    "    setne %al\n"
    "    movzbl %al, %eax\n"
    "    movl %eax, 4(%ebx)\n"  // guardZoneChanged
    "    movl %esi, %ecx\n"
    "    movl 16(%ecx), %esp\n"
    "    movl 20(%ecx), %eax\n"
    "    movl %eax, (%esp)\n"  // the callee may have written over it
    "    movl %edx, %eax\n"
    "    movl 0(%ecx), %ebx\n"
    "    movl 4(%ecx), %esi\n"
    "    movl 8(%ecx), %edi\n"
    "    movl 12(%ecx), %ebp\n"
    "    ret\n");

CheckedCallArea* ThisThreadsCheckedCallArea() {
    static const DWORD slot = [] {
        qprobe_checked_call_slot = TlsAlloc();
        return qprobe_checked_call_slot;
    }();
    if (slot == TLS_OUT_OF_INDEXES) return nullptr;
    thread_local CheckedCallArea area;
    if (TlsGetValue(slot) != &area && !TlsSetValue(slot, &area)) return nullptr;
    return &area;
}

}  // namespace probe

#endif
