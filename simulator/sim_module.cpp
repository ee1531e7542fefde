// The eight operations of the simulated Quilm6283 module.
//
// Every call first checks its arguments (null addresses, then the count, the
// link handle and the calling order); a refused call returns its code and
// writes nothing. Then come the injected floating-point state, fault, hang
// and failure of the step, each where it holds in the current run, and only
// then the work. Every QUILM6283_Init call starts the next run, before its
// checks.

#include <cstdio>
#include <string>
#include <string_view>

#include "binding/Quilm6283.h"
#include "simulator/sim_codes.h"
#include "simulator/sim_fault.h"
#include "simulator/sim_requests.h"
#include "simulator/sim_runs.h"
#include "simulator/sim_settings.h"

// The DLL reads its settings file, and writes each line of it that it
// ignores to stderr, at the first call; the static build for tests is
// scripted through sim_control.h instead.
#ifdef QUILM6283_SIM_DLL
#include "simulator/sim_code_page.h"
#include "simulator/sim_settings_encoding.h"
#include "simulator/sim_settings_file.h"
#endif

namespace sim {
namespace {

constexpr int kLinkSlots = 4;
constexpr int32_t kDefaultLinkSettings[3] = {9600, 100, 2};
constexpr int32_t kBaudRates[] = {1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200};

// A link handle is its slot's generation in the upper 24 bits and the slot
// number plus one in the low 8 bits, so a closed handle is not valid again
// (until 2^24 opens of the same slot) and 0 is never a handle.
struct SimLink {
    bool open = false;
    LinkHandle handle = 0;
    uint32_t generation = 0;
    bool configured = false;
    int32_t settings[3] = {kDefaultLinkSettings[0], kDefaultLinkSettings[1], kDefaultLinkSettings[2]};
};

struct SimModule {
    bool settingsLoaded = false;
    SimSettings settings;
    SimLink links[kLinkSlots];
    uint32_t sendSequence = 0;  // the running AuxOut
    uint64_t run = 0;           // QUILM6283_Init calls so far
};

SimModule g_module;

SimModule& Module() {
    if (!g_module.settingsLoaded) {
        g_module.settingsLoaded = true;
#ifdef QUILM6283_SIM_DLL
        try {
            std::string bytes;
            if (ReadSettingsFileBesideModule(bytes))
                WriteToStandardError(IgnoredLinesText(
                    ApplySettingsText(SettingsTextInCodePage(bytes, ToAnsiCodePage), g_module.settings)));
        } catch (...) {  // out of memory: keep what was read so far
        }
#endif
    }
    return g_module;
}

SimLink* FindLink(SimModule& sim, LinkHandle handle) {
    const uint32_t slot = (handle & 0xFFu) - 1u;
    if (slot >= static_cast<uint32_t>(kLinkSlots)) return nullptr;
    // Read through the subscript, not a reference bound to it first, so that
    // the sanitizers' bounds check sees the access.
    if (!sim.links[slot].open || sim.links[slot].handle != handle) return nullptr;
    return &sim.links[slot];
}

bool ValidLinkSettings(int32_t baudRate, int32_t timeoutMs, int32_t retries) {
    bool knownRate = false;
    for (int32_t rate : kBaudRates) knownRate = knownRate || rate == baudRate;
    return knownRate && timeoutMs >= 1 && timeoutMs <= 10000 && retries >= 0 && retries <= 10;
}

// The step's injections that hold in `run`.
SimStepInjection InjectionInRun(const SimStepInjection& set, uint64_t run) {
    SimStepInjection injection;
    if (InRuns(set.failRuns, run)) injection.failCode = set.failCode;
    if (InRuns(set.faultRuns, run)) {
        injection.fault = set.fault;
        injection.raiseCode = set.raiseCode;
    }
    injection.hangs = set.hangs && InRuns(set.hangRuns, run);
    if (InRuns(set.x87Runs, run)) {
        injection.setsX87 = set.setsX87;
        injection.x87ControlWord = set.x87ControlWord;
    }
    if (InRuns(set.mxcsrRuns, run)) {
        injection.setsMxcsr = set.setsMxcsr;
        injection.mxcsr = set.mxcsr;
    }
    return injection;
}

// Leaves the step's floating-point state, raises its fault and hangs, if it
// is set to in this run; then its injected result, 0 for none.
uint32_t InjectedResult(const SimModule& sim, SimStep step) {
    const SimStepInjection injection = InjectionInRun(sim.settings.steps[step], sim.run);
    LeaveFpuState(injection);
    RaiseFault(injection);
    HangIfSet(injection);
    return injection.failCode;
}

// The QUILM6283_Send step that carries a request, or kSimSteps for none.
SimStep SendStepOf(SimRequestKind kind) {
    switch (kind) {
    case kSimAin0: return kSimStepAin0;
    case kSimCnt0: return kSimStepCnt0;
    case kSimDin: return kSimStepDin;
    case kSimDout: return kSimStepDout;
    default: return kSimSteps;
    }
}

// The reply in `run`; a failed request carries its status and no data.
Reply Answer(const SimSettings& settings, SimRequestKind kind, uint64_t run) {
    Reply reply = {};
    if (kind == kSimUnknownRequestKind) {
        reply.Status = kSimUnknownRequest;
    } else if (settings.status[kind] != 0 && InRuns(settings.statusRuns[kind], run)) {
        reply.Status = settings.status[kind];
    } else {
        uint32_t words[4];
        VaryAnswer(kind, settings.answers[kind], settings.variations[kind], run, words);
        reply.Byte0 = words[0];
        reply.Byte1 = words[1];
        reply.Byte2 = words[2];
        reply.Byte3 = words[3];
    }
    return reply;
}

bool AllZero(const InitParams& params) {
    for (int32_t word : params)
        if (word != 0) return false;
    return true;
}

}  // namespace
}  // namespace sim

// The exported operations keep C linkage at global scope, as the binding
// declares them; they work on the module's state in sim.
using namespace sim;

uint32_t QUILM6283_CALL QUILM6283_Version(uint32_t* version) {
    SimModule& sim = Module();
    if (!version) return kSimNullAddress;
    if (uint32_t injected = InjectedResult(sim, kSimStepVersion)) return injected;
    *version = sim.settings.version;
    return kSimOk;
}

uint32_t QUILM6283_CALL QUILM6283_Init(LinkHandle* link, InitParams* params) {
    SimModule& sim = Module();
    ++sim.run;
    if (!link || !params) return kSimNullAddress;
    if (!AllZero(*params)) return kSimBadInitParams;
    if (uint32_t injected = InjectedResult(sim, kSimStepInit)) return injected;
    for (int slot = 0; slot < kLinkSlots; ++slot) {
        SimLink& opened = sim.links[slot];
        if (opened.open) continue;
        const uint32_t generation = (opened.generation + 1) & 0xFFFFFFu;
        opened = SimLink{};
        opened.open = true;
        opened.generation = generation != 0 ? generation : 1;
        opened.handle = opened.generation << 8 | static_cast<uint32_t>(slot + 1);
        *link = opened.handle;
        return kSimOk;
    }
    return kSimTooManyLinks;
}

uint32_t QUILM6283_CALL QUILM6283_SetConfig(LinkHandle link, int32_t setting1, int32_t setting2,
                                            int32_t setting3) {
    SimModule& sim = Module();
    SimLink* open = FindLink(sim, link);
    if (!open) return kSimUnknownLink;
    if (!ValidLinkSettings(setting1, setting2, setting3)) return kSimBadSetting;
    if (uint32_t injected = InjectedResult(sim, kSimStepSetConfig)) return injected;
    open->settings[0] = setting1;
    open->settings[1] = setting2;
    open->settings[2] = setting3;
    open->configured = true;
    return kSimOk;
}

uint32_t QUILM6283_CALL QUILM6283_GetConfig(LinkHandle link, int32_t* setting1, int32_t* setting2,
                                            int32_t* setting3) {
    SimModule& sim = Module();
    if (!setting1 || !setting2 || !setting3) return kSimNullAddress;
    const SimLink* open = FindLink(sim, link);
    if (!open) return kSimUnknownLink;
    if (uint32_t injected = InjectedResult(sim, kSimStepGetConfig)) return injected;
    *setting1 = open->settings[0];
    *setting2 = open->settings[1];
    *setting3 = open->settings[2];
    return kSimOk;
}

uint32_t QUILM6283_CALL QUILM6283_Send1(LinkHandle link, RequestBatch* requests,
                                        ReplyBatch* replies, int32_t count) {
    SimModule& sim = Module();
    if (!requests || !replies) return kSimNullAddress;
    if (count < 1 || count > QUILM6283_BATCH_SIZE) return kSimBadCount;
    const SimLink* open = FindLink(sim, link);
    if (!open) return kSimUnknownLink;
    if (!open->configured) return kSimOutOfOrder;
    if (uint32_t injected = InjectedResult(sim, kSimStepSend1)) return injected;
    for (int32_t k = 0; k < count; ++k)
        (*replies)[k] = Answer(sim.settings, ClassifyRequest((*requests)[k]), sim.run);
    return kSimOk;
}

uint32_t QUILM6283_CALL QUILM6283_Send(LinkHandle link, RequestBatch* requests, ReplyBatch* replies,
                                       uint32_t* auxOut, uint32_t* status) {
    SimModule& sim = Module();
    if (!requests || !replies || !auxOut || !status) return kSimNullAddress;
    const SimLink* open = FindLink(sim, link);
    if (!open) return kSimUnknownLink;
    if (!open->configured) return kSimOutOfOrder;
    const SimRequestKind kind = ClassifyRequest((*requests)[0]);
    const SimStep step = SendStepOf(kind);
    if (step != kSimSteps)
        if (uint32_t injected = InjectedResult(sim, step)) return injected;
    const Reply reply = Answer(sim.settings, kind, sim.run);
    ++sim.sendSequence;
    (*replies)[0] = reply;
    *auxOut = sim.settings.auxFixed ? sim.settings.aux : sim.sendSequence;
    *status = reply.Status;
    return kSimOk;
}

uint32_t QUILM6283_CALL QUILM6283_Error(uint32_t code, ErrorText* text) {
    SimModule& sim = Module();
    if (!text) return kSimNullAddress;
    if (uint32_t injected = InjectedResult(sim, kSimStepError)) return injected;
    char unknown[sizeof kSimUnknownCodePrefix + 10];
    std::string_view chosen;
    const auto custom = sim.settings.texts.find(code);
    if (custom != sim.settings.texts.end()) {
        chosen = custom->second;
    } else if (const char* builtIn = SimCodeTextFor(code)) {
        chosen = builtIn;
    } else {
        std::snprintf(unknown, sizeof unknown, "%s%lu", kSimUnknownCodePrefix,
                      static_cast<unsigned long>(code));
        chosen = unknown;
    }
    chosen = chosen.substr(0, kSimMaxTextLength);
    // The whole record is written: the text, then zero words to its end.
    for (size_t i = 0; i < QUILM6283_ERROR_TEXT_WORDS; ++i)
        (*text)[i] = i < chosen.size() ? static_cast<unsigned char>(chosen[i]) : 0u;
    return kSimOk;
}

uint32_t QUILM6283_CALL QUILM6283_Done(LinkHandle* link) {
    SimModule& sim = Module();
    if (!link) return kSimNullAddress;
    SimLink* open = FindLink(sim, *link);
    if (!open) return kSimUnknownLink;
    if (uint32_t injected = InjectedResult(sim, kSimStepDone)) return injected;
    open->open = false;
    open->configured = false;
    *link = 0;
    return kSimOk;
}

#ifndef QUILM6283_SIM_DLL
#include "simulator/sim_control.h"

namespace sim {

void SimReset() {
    g_module.settingsLoaded = true;
    g_module.settings = SimSettings{};
    for (SimLink& link : g_module.links) link = SimLink{};
    g_module.sendSequence = 0;
    g_module.run = 0;
}

void SimLoadSettings(std::string_view text) {
    g_module.settingsLoaded = true;
    g_module.settings = SimSettings{};
    ApplySettingsText(text, g_module.settings);
}

}  // namespace sim
#endif
