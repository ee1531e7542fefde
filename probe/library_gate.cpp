#include "library_gate.h"

#include "fault_guard.h"
#include "fpu.h"

namespace gate {

namespace {

// The call under the fault guard; the floating-point state goes back as the
// guard's scope is left, by return or by StructuredException.
template <typename Call>
uint32_t Enter(const Call& call) {
    const ScopedProgramFpuState fpu;
    uint32_t result = 0;
    RunGuarded([&call, &result] { result = call(); });
    return result;
}

}  // namespace

uint32_t Version(uint32_t* version) {
    return Enter([=] { return QUILM6283_Version(version); });
}

uint32_t Init(LinkHandle* link, InitParams* params) {
    return Enter([=] { return QUILM6283_Init(link, params); });
}

uint32_t SetConfig(LinkHandle link, int32_t setting1, int32_t setting2, int32_t setting3) {
    return Enter([=] { return QUILM6283_SetConfig(link, setting1, setting2, setting3); });
}

uint32_t GetConfig(LinkHandle link, int32_t* setting1, int32_t* setting2, int32_t* setting3) {
    return Enter([=] { return QUILM6283_GetConfig(link, setting1, setting2, setting3); });
}

uint32_t Send1(LinkHandle link, RequestBatch* requests, ReplyBatch* replies, int32_t count) {
    return Enter([=] { return QUILM6283_Send1(link, requests, replies, count); });
}

uint32_t Send(LinkHandle link, RequestBatch* requests, ReplyBatch* replies, uint32_t* auxOut,
              uint32_t* status) {
    return Enter([=] { return QUILM6283_Send(link, requests, replies, auxOut, status); });
}

uint32_t Error(uint32_t code, ErrorText* text) {
    return Enter([=] { return QUILM6283_Error(code, text); });
}

uint32_t Done(LinkHandle* link) {
    return Enter([=] { return QUILM6283_Done(link); });
}

}  // namespace gate
