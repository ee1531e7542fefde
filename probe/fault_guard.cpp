#include "probe/fault_guard.h"

#if defined(_WIN32) && defined(__i386__)

#include <windows.h>

#include <intrin.h>
#include <malloc.h>

#include <algorithm>
#include <exception>

#include "probe/fault_message.h"
#include "win/fault_codes.h"

namespace probe {

// RtlUnwind(frame, target, record, 0) with target the instruction after the
// call, as the compilers' own run-times call it, keeping ebx, esi, edi and
// ebp, which RtlUnwind does not preserve.
extern "C" void __cdecl qprobe_unwind_to_frame(void* frame, EXCEPTION_RECORD* record);

asm(".text\n"
    ".globl _qprobe_unwind_to_frame\n"
    ".def _qprobe_unwind_to_frame; .scl 2; .type 32; .endef\n"
    "_qprobe_unwind_to_frame:\n"
    "    pushl %ebp\n"
    "    pushl %ebx\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    movl 20(%esp), %eax\n"
    "    movl 24(%esp), %ecx\n"
    "    pushl $0\n"
    "    pushl %ecx\n"
    "    pushl $1f\n"
    "    pushl %eax\n"
    "    call _RtlUnwind@16\n"
    "1:\n"
    "    popl %edi\n"
    "    popl %esi\n"
    "    popl %ebx\n"
    "    popl %ebp\n"
    "    ret\n");

namespace {

// The registration record comes first: the establisher frame that the
// system hands the handler is then this object.
struct GuardFrame {
    EXCEPTION_REGISTRATION_RECORD registration;
    void* resume[5];         // __builtin_setjmp buffer
    EXCEPTION_RECORD caught;  // copy of the record, taken before unwinding
    void* outer;              // the thread's guard frame outside this one
};

EXCEPTION_DISPOSITION __cdecl GuardHandler(EXCEPTION_RECORD* record, void* establisherFrame,
                                           CONTEXT*, void*) {
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
        return ExceptionContinueSearch;
    GuardFrame* frame = static_cast<GuardFrame*>(establisherFrame);
    frame->caught = *record;
    qprobe_unwind_to_frame(frame, record);
    __builtin_longjmp(frame->resume, 1);
}

DWORD CurrentRegistration() { return __readfsdword(0); }

// Each thread's innermost guard frame, in a slot of its own: TlsGetValue
// neither allocates nor locks, as a vectored handler needs.
DWORD FrameSlot() {
    static const DWORD slot = TlsAlloc();
    return slot;
}
void SetRegistration(DWORD registration) { __writefsdword(0, registration); }

// Holds no object with a destructor while the body runs.
__attribute__((noinline)) void CallCatching(void (*body)(void*), void* context,
                                            std::exception_ptr* escaped) {
    try {
        body(context);
    } catch (...) {
        *escaped = std::current_exception();
    }
}

// False when a structured exception ended the call; the frame is off the
// chain either way.
__attribute__((noinline)) bool CallRegistered(GuardFrame* frame, void (*body)(void*),
                                              void* context, std::exception_ptr* escaped) {
    frame->registration.Next =
        reinterpret_cast<EXCEPTION_REGISTRATION_RECORD*>(CurrentRegistration());
    frame->registration.Handler = reinterpret_cast<PEXCEPTION_ROUTINE>(&GuardHandler);
    frame->outer = TlsGetValue(FrameSlot());
    if (__builtin_setjmp(frame->resume) != 0) {
        SetRegistration(reinterpret_cast<DWORD>(frame->registration.Next));
        TlsSetValue(FrameSlot(), frame->outer);
        return false;
    }
    TlsSetValue(FrameSlot(), frame);
    SetRegistration(reinterpret_cast<DWORD>(&frame->registration));
    CallCatching(body, context, escaped);
    SetRegistration(reinterpret_cast<DWORD>(frame->registration.Next));
    TlsSetValue(FrameSlot(), frame->outer);
    return true;
}

}  // namespace

void RunGuardedCall(void (*body)(void*), void* context) {
    GuardFrame frame = {};
    std::exception_ptr escaped;
    if (!CallRegistered(&frame, body, context, &escaped)) {
        const EXCEPTION_RECORD& caught = frame.caught;
        // Pending x87 exceptions would fault again at the next x87 instruction.
        if (win::IsFloatingPointFault(caught.ExceptionCode)) __asm__ __volatile__("fnclex");
        // The overflow used up the stack's guard page; put it back so that
        // a later overflow is caught as well.
        if (caught.ExceptionCode == EXCEPTION_STACK_OVERFLOW) _resetstkoflw();
        std::optional<MemoryAccess> access;
        if (caught.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && caught.NumberParameters >= 2)
            access = MemoryAccess{caught.ExceptionInformation[0] == 1, caught.ExceptionInformation[1]};
        const DWORD parameterCount =
            std::min<DWORD>(caught.NumberParameters, EXCEPTION_MAXIMUM_PARAMETERS);
        throw StructuredException(
            caught.ExceptionCode, DescribeException(caught, ModuleNameAt(caught.ExceptionAddress)),
            access,
            std::vector<uintptr_t>(caught.ExceptionInformation,
                                   caught.ExceptionInformation + parameterCount));
    }
    if (escaped) std::rethrow_exception(escaped);
}

void* ActiveGuardFrame() {
    const DWORD slot = FrameSlot();
    return slot == TLS_OUT_OF_INDEXES ? nullptr : TlsGetValue(slot);
}

}  // namespace probe

#else

namespace probe {

void RunGuardedCall(void (*body)(void*), void* context) { body(context); }

void* ActiveGuardFrame() { return nullptr; }

}  // namespace probe

#endif
