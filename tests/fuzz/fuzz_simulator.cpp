// Fuzzes the simulated module: the input up to its first NUL byte is the
// settings file, the bytes after it choose a session of calls (arguments,
// null addresses, handles open, closed or made up) against the settings
// that came out; an input without a NUL byte is a settings file that
// chooses its session itself, so settings files serve as seeds. The file is
// read as the DLL reads it, UTF-8 converted to the code page, here Latin-1.
// Checked on every run:
//  - plain ASCII is read as it is; a file that was converted was UTF-8 and
//    gives it back when converted back;
//  - the parser only overwrites: the text applied twice gives what it gives
//    once; no text is longer than 1023 characters; a raise has its code;
//    runs are well formed (a period of at least 1, the first run not after
//    the last, run 0 only in the default); only AIN0, CNT0, DIN and DOUT
//    vary, AIN0 within its limits;
//  - every call returns the code that its arguments, its link and the
//    settings in the current run call for, after a model of the module kept
//    beside it (every Init call starts the next run), and a refused call
//    writes nothing;
//  - what a call writes (version, handle, settings read back, replies with
//    the run's values, AuxOut, status, text) is what the settings, the run
//    and the link say, and only where it may write;
//  - a call past its argument checks leaves the floating-point state its
//    step is set to in the run, and a call refused before them leaves the
//    program's.
// Steps set to fault, raise or hang in the run are not called past their
// checks: that fault is real and ends the process by design, and a hang
// does not return.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "binding/Quilm6283.h"
#include "probe/fpu.h"
#include "simulator/sim_codes.h"
#include "simulator/sim_control.h"
#include "simulator/sim_settings.h"
#include "simulator/sim_settings_encoding.h"
#include "tests/fpu_state.h"
#include "tests/latin1.h"
#include "tests/sim_settings_difference.h"

using probe::LoadProgramFpuState;
using probe::kProgramMxcsr;
using probe::kProgramX87ControlWord;
using sim::ApplySettingsText;
using sim::SettingsTextInCodePage;
using sim::SimCodeTextFor;
using sim::SimFault;
using sim::SimLoadSettings;
using sim::SimReset;
using sim::SimRuns;
using sim::SimSettings;
using sim::SimStepInjection;
using sim::SimVariation;
using sim::kSimAin0Limit;
using sim::kSimLastRun;
using sim::kSimAin0;
using sim::kSimBadCount;
using sim::kSimBadInitParams;
using sim::kSimBadSetting;
using sim::kSimCnt0;
using sim::kSimDin;
using sim::kSimDout;
using sim::kSimMaxTextLength;
using sim::kSimNullAddress;
using sim::kSimOutOfOrder;
using sim::kSimRequestKinds;
using sim::kSimStepAin0;
using sim::kSimStepCnt0;
using sim::kSimStepDin;
using sim::kSimStepDone;
using sim::kSimStepDout;
using sim::kSimStepError;
using sim::kSimStepGetConfig;
using sim::kSimStepInit;
using sim::kSimStepSend1;
using sim::kSimStepSetConfig;
using sim::kSimStepVersion;
using sim::kSimSteps;
using sim::kSimTooManyLinks;
using sim::kSimUnknownCodePrefix;
using sim::kSimUnknownLink;
using sim::kSimUnknownRequest;
using sim::kSimUnknownRequestKind;

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

void ExpectEqual(uint64_t expected, uint64_t actual, const char* what) {
    if (expected == actual) return;
    std::fprintf(stderr, "invariant broken: %s: expected %" PRIu64 " (0x%" PRIX64 "), got %" PRIu64
                         " (0x%" PRIX64 ")\n",
                 what, expected, expected, actual, actual);
    std::abort();
}

// The code page as Latin-1: no character past U+00FF.
bool ToLatin1(const std::u16string& utf16, std::string& text) {
    text.clear();
    for (char16_t unit : utf16) {
        if (unit > 0xFF) return false;
        text += static_cast<char>(unit);
    }
    return true;
}

void CheckDecoded(const std::string& file, const std::string& text) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    const std::string body = file.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0
                                 ? file.substr(kByteOrderMark.size())
                                 : file;
    const bool ascii = std::all_of(body.begin(), body.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii && text != body) Fail("plain ASCII changed on reading");
    if (text != file && text != body && Latin1ToUtf8(text) != body)
        Fail("a converted file does not convert back to its UTF-8");
}

void CheckRuns(const SimRuns& runs) {
    if (runs.period == 0) Fail("runs with a period of 0");
    if (runs.first > runs.last) Fail("runs whose first run comes after their last");
    if (runs.first == 0 && (runs.last != kSimLastRun || runs.period != 1))
        Fail("runs from run 0 other than the default");
}

void CheckParsed(const std::string& text, const SimSettings& parsed) {
    SimSettings twice = parsed;
    ApplySettingsText(text, twice);
    const std::string difference = SettingsDifference(parsed, twice);
    if (!difference.empty()) {
        std::fprintf(stderr, "%s\n", difference.c_str());
        Fail("the text applied twice differs from applied once");
    }
    for (const auto& entry : parsed.texts)
        if (entry.second.size() > kSimMaxTextLength) Fail("a text longer than 1023 characters");
    for (const SimStepInjection& step : parsed.steps) {
        if (step.fault == SimFault::Raise && step.raiseCode == 0) Fail("a raise without a code");
        if (step.mxcsr > 0xFFFFu) Fail("an MXCSR above 0xFFFF");
        for (const SimRuns* runs : {&step.failRuns, &step.faultRuns, &step.hangRuns, &step.x87Runs, &step.mxcsrRuns})
            CheckRuns(*runs);
    }
    for (int kind = 0; kind < kSimRequestKinds; ++kind) {
        CheckRuns(parsed.statusRuns[kind]);
        const SimVariation& variation = parsed.variations[kind];
        const bool varies = variation.step != 0 || variation.toggle != 0 || variation.cycle != 0;
        if (kind < kSimAin0 && varies) Fail("the identity varies");
        if (kind == kSimAin0 && (variation.step > kSimAin0Limit || variation.step < -kSimAin0Limit))
            Fail("an AIN0 step past its limit");
        if (kind == kSimAin0 && variation.toggle > 0xFFFFFFu) Fail("an AIN0 toggle past its three bytes");
        if (variation.step > 0xFFFFFFFFll || variation.step < -0xFFFFFFFFll) Fail("a step past 32 bits");
    }
}

// The model's own reading of the runs: first, first + period, ... last.
bool Holds(const SimRuns& runs, uint64_t run) {
    if (run < runs.first || run > runs.last) return false;
    return (run - runs.first) % runs.period == 0;
}

// The data words of a known request's reply in `run`: the value set, moved by
// the step k times (k = run - 1, modulo the cycle), XORed with the toggle in
// even runs; the words as set when that leaves the value as it was.
void ExpectedData(const SimSettings& settings, int kind, uint64_t run, uint32_t (&data)[4]) {
    const uint32_t* set = settings.answers[kind];
    const SimVariation& variation = settings.variations[kind];
    const uint64_t k = variation.cycle != 0 ? (run - 1) % variation.cycle : run - 1;
    const bool even = run % 2 == 0;
    uint32_t bytes = 0;
    if (kind == kSimAin0) {
        // Exactly, in 128 bits: |k * step| < 2^64 * 2^23.
        using Wide = __int128;
        auto within = [](Wide v) { return v > kSimAin0Limit ? Wide{kSimAin0Limit} : v < -kSimAin0Limit ? Wide{-kSimAin0Limit} : v; };
        const Wide magnitude = Wide{set[2] % 128u} * 65536 + Wide{set[1]} * 256 + Wide{set[0]};
        const Wide value = set[2] >= 128u ? -magnitude : magnitude;
        const Wide moved = Wide{variation.step} * static_cast<Wide>(k);
        const Wide varied = moved == 0 ? value : within(within(value) + moved);
        const uint32_t toggle = even ? variation.toggle : 0u;
        if (varied == value && toggle == 0) {
            std::copy(set, set + 4, data);
            return;
        }
        const Wide kept = within(varied);
        bytes = (static_cast<uint32_t>(kept < 0 ? -kept : kept) + (kept < 0 ? 0x800000u : 0u)) ^ toggle;
        for (int i = 0; i < 3; ++i) data[i] = bytes >> (8 * i) & 0xFFu;
        data[3] = set[3];
        return;
    }
    const uint64_t value = (uint64_t{set[0]} + (uint64_t{set[1]} << 8) + (uint64_t{set[2]} << 16) +
                            (uint64_t{set[3]} << 24)) % (uint64_t{1} << 32);
    const uint64_t moved = (value + (static_cast<uint64_t>(variation.step) % (uint64_t{1} << 32)) * (k % (uint64_t{1} << 32))) %
                           (uint64_t{1} << 32);
    bytes = static_cast<uint32_t>(moved) ^ (even ? variation.toggle : 0u);
    if (bytes == value) {
        std::copy(set, set + 4, data);
        return;
    }
    for (int i = 0; i < 4; ++i) data[i] = bytes >> (8 * i) & 0xFFu;
}

// A record between two guard areas, all of it poisoned first.
constexpr unsigned char kPoisonByte = 0xA5;

template <typename T>
struct Guarded {
    unsigned char before[16];
    T value;
    unsigned char after[16];

    Guarded() { std::memset(static_cast<void*>(this), kPoisonByte, sizeof *this); }
    T* get() { return &value; }
    static bool Poisoned(const void* data, size_t size) {
        static const Guarded<T> poison;
        return size <= sizeof poison && std::memcmp(data, &poison, size) == 0;
    }
    bool Untouched() const { return Poisoned(this, sizeof *this); }
    bool GuardsIntact() const {
        return Poisoned(before, sizeof before) && Poisoned(after, sizeof after);
    }
};

// The requests the module knows, in the order of SimRequestKind, and the
// QUILM6283_Send step that carries each (kSimSteps: only Send1 asks for it).
struct KnownRequest {
    Request request;
    int sendStep;
};
const KnownRequest kKnownRequests[kSimRequestKinds] = {
    {{1, 200, 0, 0, 0, 0, 0, 0}, kSimSteps},     // identity part 0
    {{1, 200, 1, 0, 0, 0, 0, 0}, kSimSteps},     // identity part 1
    {{1, 200, 2, 0, 0, 0, 0, 0}, kSimSteps},     // identity part 2
    {{1, 0, 0, 0, 0, 0, 0, 0}, kSimStepAin0},    // AIN0
    {{1, 0, 80, 0, 0, 0, 0, 0}, kSimStepCnt0},   // CNT0
    {{1, 0, 64, 0, 0, 0, 0, 0}, kSimStepDin},    // DIN0-DIN31
    {{1, 1, 64, 0, 10, 0, 0, 0}, kSimStepDout},  // DOUT0-DOUT31
};

int KindOf(const Request& request) {
    for (int kind = 0; kind < kSimRequestKinds; ++kind)
        if (std::memcmp(&request, &kKnownRequests[kind].request, sizeof request) == 0) return kind;
    return kSimUnknownRequestKind;
}

int SendStepOf(int kind) { return kind < kSimRequestKinds ? kKnownRequests[kind].sendStep : kSimSteps; }

// A reply carries data exactly when its status is 0: an unknown request has
// kSimUnknownRequest, a known one the status its settings give it in `run`.
Reply ExpectedReply(const SimSettings& settings, int kind, uint64_t run) {
    const bool known = kind < kSimRequestKinds;
    const uint32_t status = !known                                  ? uint32_t{kSimUnknownRequest}
                            : Holds(settings.statusRuns[kind], run) ? settings.status[kind]
                                                                    : 0u;
    uint32_t data[4] = {};
    if (status == 0) ExpectedData(settings, kind, run, data);
    Reply reply = {};
    uint32_t* const bytes[4] = {&reply.Byte0, &reply.Byte1, &reply.Byte2, &reply.Byte3};
    for (int i = 0; i < 4; ++i) *bytes[i] = data[i];
    reply.Status = status;
    return reply;
}

void CheckReply(const Reply& expected, const Reply& actual) {
    ExpectEqual(expected.Byte0, actual.Byte0, "reply Byte0");
    ExpectEqual(expected.Byte1, actual.Byte1, "reply Byte1");
    ExpectEqual(expected.Byte2, actual.Byte2, "reply Byte2");
    ExpectEqual(expected.Byte3, actual.Byte3, "reply Byte3");
    ExpectEqual(expected.Status, actual.Status, "reply Status");
    ExpectEqual(0, actual.Word5, "reply Word5");
    ExpectEqual(0, actual.Word6, "reply Word6");
    ExpectEqual(0, actual.Word7, "reply Word7");
}

std::string ExpectedText(const SimSettings& settings, uint32_t code) {
    std::string text;
    const auto custom = settings.texts.find(code);
    if (custom != settings.texts.end())
        text = custom->second;
    else if (const char* builtIn = SimCodeTextFor(code))
        text = builtIn;
    else
        text = kSimUnknownCodePrefix + std::to_string(code);
    return text.substr(0, kSimMaxTextLength);
}

constexpr int32_t kDefaultLinkSettings[3] = {9600, 100, 2};
constexpr int32_t kBaudRates[] = {1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200};
constexpr size_t kLinkSlots = 4;

bool ValidLinkSettings(const int32_t (&s)[3]) {
    return std::find(std::begin(kBaudRates), std::end(kBaudRates), s[0]) != std::end(kBaudRates) &&
           s[1] >= 1 && s[1] <= 10000 && s[2] >= 0 && s[2] <= 10;
}

struct ModelLink {
    LinkHandle handle;
    bool configured;
    int32_t settings[3];
};

// What the module should hold, kept beside it.
class Session {
public:
    Session(const SimSettings& settings, FuzzedDataProvider& data) : settings_(settings), data_(data) {}

    void Step() {
        switch (data_.ConsumeIntegralInRange<int>(0, 7)) {
        case 0: Version(); break;
        case 1: Init(); break;
        case 2: SetConfig(); break;
        case 3: GetConfig(); break;
        case 4: Send1(); break;
        case 5: Send(); break;
        case 6: Error(); break;
        default: Done(); break;
        }
    }

private:
    const SimStepInjection& Injection(int step) const { return settings_.steps[step]; }

    // The code the step returns past its argument checks in `run`.
    uint32_t FailCode(int step, uint64_t run) const {
        return Holds(Injection(step).failRuns, run) ? Injection(step).failCode : 0u;
    }
    uint32_t FailCode(int step) const { return FailCode(step, run_); }

    // The call is refused at its argument checks: nothing to skip.
    // Past them, a step set to fault or to hang in the run is not called.
    bool WouldNotReturn(int step, uint64_t run) const {
        const SimStepInjection& injection = Injection(step);
        return (injection.fault != SimFault::None && Holds(injection.faultRuns, run)) ||
               (injection.hangs && Holds(injection.hangRuns, run));
    }
    bool WouldNotReturn(int step) const { return WouldNotReturn(step, run_); }

    // The floating-point state after a call: the step's, if it got past its
    // argument checks (step < kSimSteps), else the program's.
    void CheckFpuAfter(int step) {
        const FpuState state = CurrentFpuState();
        LoadProgramFpuState();
#if (defined(__i386__) || defined(__x86_64__)) && defined(__GNUC__)
        uint32_t control = kProgramX87ControlWord;
        uint32_t mxcsr = kProgramMxcsr;
        if (step < kSimSteps) {
            const SimStepInjection& injection = Injection(step);
            if (injection.setsX87 && Holds(injection.x87Runs, run_)) control = injection.x87ControlWord;
            if (injection.setsMxcsr && Holds(injection.mxcsrRuns, run_)) mxcsr = injection.mxcsr;
        }
        // Reserved bits of the x87 control word are not kept as loaded.
        constexpr uint32_t kX87ControlBits = 0x1F3F;
        ExpectEqual(control & kX87ControlBits, state.x87Control & kX87ControlBits,
                    "x87 control word after the call");
#if defined(__SSE__)
        ExpectEqual(mxcsr & ~0x3Fu, state.mxcsr & ~0x3Fu, "MXCSR after the call");
#endif
#else
        (void)state;
        (void)step;
#endif
    }

    ModelLink* FindOpen(LinkHandle handle) {
        for (ModelLink& link : open_)
            if (link.handle == handle) return &link;
        return nullptr;
    }

    // An open handle, a closed one, one with its slot byte changed, or any.
    LinkHandle ChooseHandle() {
        switch (data_.ConsumeIntegralInRange<int>(0, 5)) {
        case 0:
        case 1:
        case 2:
            if (!open_.empty())
                return open_[data_.ConsumeIntegralInRange<size_t>(0, open_.size() - 1)].handle;
            break;
        case 3:
            if (!closed_.empty())
                return closed_[data_.ConsumeIntegralInRange<size_t>(0, closed_.size() - 1)];
            break;
        case 4: {
            const LinkHandle base = open_.empty() ? 0x100u : open_.front().handle;
            const uint8_t slotBytes[] = {0, 5, 6, 0xFF};
            return (base & ~0xFFu) | slotBytes[data_.ConsumeIntegralInRange<int>(0, 3)];
        }
        default: break;
        }
        return data_.ConsumeIntegral<uint32_t>();
    }

    // Which of `addresses` address arguments are null, bit k for argument k:
    // mostly none.
    unsigned ChooseNulls(int addresses) {
        if (data_.ConsumeIntegralInRange<int>(0, 7) != 0) return 0;
        return data_.ConsumeIntegralInRange<unsigned>(1, (1u << addresses) - 1);
    }

    // Mostly a known request, sometimes one word off, sometimes any words.
    Request ChooseRequest() {
        const int pick = data_.ConsumeIntegralInRange<int>(0, kSimRequestKinds + 1);
        Request request = {};
        if (pick < kSimRequestKinds) {
            request = kKnownRequests[pick].request;
            if (data_.ConsumeIntegralInRange<int>(0, 7) == 0) {
                int32_t* words = &request.Word0;
                words[data_.ConsumeIntegralInRange<int>(0, 7)] = data_.ConsumeIntegral<int32_t>();
            }
        } else {
            int32_t* words = &request.Word0;
            for (int i = 0; i < 8; ++i) words[i] = data_.ConsumeIntegralInRange<int32_t>(-1, 256);
        }
        return request;
    }

    void Version() {
        const bool null = data_.ConsumeIntegralInRange<int>(0, 15) == 0;
        if (!null && WouldNotReturn(kSimStepVersion)) return;
        Guarded<uint32_t> version;
        const uint32_t result = QUILM6283_Version(null ? nullptr : version.get());
        if (null) {
            ExpectEqual(kSimNullAddress, result, "Version with a null address");
            CheckFpuAfter(kSimSteps);
            return;
        }
        CheckFpuAfter(kSimStepVersion);
        const uint32_t fail = FailCode(kSimStepVersion);
        ExpectEqual(fail, result, "Version");
        if (fail != 0) {
            if (!version.Untouched()) Fail("a failed Version wrote");
        } else {
            ExpectEqual(settings_.version, version.value, "the version");
            if (!version.GuardsIntact()) Fail("Version wrote outside its word");
        }
    }

    void Init() {
        const bool nullLink = data_.ConsumeIntegralInRange<int>(0, 15) == 0;
        const bool nullParams = data_.ConsumeIntegralInRange<int>(0, 15) == 0;
        Guarded<InitParams> params;
        std::memset(params.get(), 0, sizeof(InitParams));
        const bool nonzero = data_.ConsumeIntegralInRange<int>(0, 7) == 0;
        if (nonzero)
            params.value[data_.ConsumeIntegralInRange<int>(0, QUILM6283_INIT_PARAM_WORDS - 1)] =
                data_.ConsumeIntegralInRange<int32_t>(1, INT32_MAX) *
                (data_.ConsumeBool() ? 1 : -1);
        uint32_t expected = 0;
        if (nullLink || nullParams)
            expected = kSimNullAddress;
        else if (nonzero)
            expected = kSimBadInitParams;
        const bool checked = expected == 0;
        // The call starts the next run, whatever it returns.
        const uint64_t run = run_ + 1;
        if (checked && WouldNotReturn(kSimStepInit, run)) return;
        if (checked) expected = FailCode(kSimStepInit, run);
        if (checked && expected == 0 && open_.size() == kLinkSlots) expected = kSimTooManyLinks;
        run_ = run;

        Guarded<LinkHandle> link;
        const uint32_t result =
            QUILM6283_Init(nullLink ? nullptr : link.get(), nullParams ? nullptr : params.get());
        CheckFpuAfter(checked ? kSimStepInit : kSimSteps);
        ExpectEqual(expected, result, "Init");
        if (!params.GuardsIntact()) Fail("Init wrote around its parameters");
        if (expected != 0) {
            if (!link.Untouched()) Fail("a refused Init wrote a handle");
            return;
        }
        if (!link.GuardsIntact()) Fail("Init wrote outside its handle");
        const LinkHandle handle = link.value;
        if (handle == 0) Fail("Init gave handle 0");
        if (FindOpen(handle)) Fail("Init gave the handle of an open link");
        if (std::find(closed_.begin(), closed_.end(), handle) != closed_.end())
            Fail("Init gave the handle of a closed link again");
        open_.push_back(ModelLink{handle, false,
                                  {kDefaultLinkSettings[0], kDefaultLinkSettings[1],
                                   kDefaultLinkSettings[2]}});
    }

    void SetConfig() {
        const LinkHandle handle = ChooseHandle();
        int32_t s[3];
        if (data_.ConsumeBool()) {
            s[0] = kBaudRates[data_.ConsumeIntegralInRange<size_t>(0, std::size(kBaudRates) - 1)];
            s[1] = data_.ConsumeIntegralInRange<int32_t>(0, 10001);
            s[2] = data_.ConsumeIntegralInRange<int32_t>(-1, 11);
        } else {
            for (int32_t& setting : s) setting = data_.ConsumeIntegral<int32_t>();
        }
        ModelLink* link = FindOpen(handle);
        uint32_t expected = 0;
        if (!link)
            expected = kSimUnknownLink;
        else if (!ValidLinkSettings(s))
            expected = kSimBadSetting;
        const bool checked = expected == 0;
        if (checked && WouldNotReturn(kSimStepSetConfig)) return;
        if (checked) expected = FailCode(kSimStepSetConfig);

        const uint32_t result = QUILM6283_SetConfig(handle, s[0], s[1], s[2]);
        CheckFpuAfter(checked ? kSimStepSetConfig : kSimSteps);
        ExpectEqual(expected, result, "SetConfig");
        if (expected == 0) {
            link->configured = true;
            std::copy(s, s + 3, link->settings);
        }
    }

    void GetConfig() {
        const LinkHandle handle = ChooseHandle();
        const unsigned nulls = ChooseNulls(3);
        const bool anyNull = nulls != 0;
        const bool nullAt[3] = {(nulls & 1) != 0, (nulls & 2) != 0, (nulls & 4) != 0};
        const ModelLink* link = FindOpen(handle);
        uint32_t expected = 0;
        if (anyNull)
            expected = kSimNullAddress;
        else if (!link)
            expected = kSimUnknownLink;
        const bool checked = expected == 0;
        if (checked && WouldNotReturn(kSimStepGetConfig)) return;
        if (checked) expected = FailCode(kSimStepGetConfig);

        Guarded<int32_t> s[3];
        const uint32_t result =
            QUILM6283_GetConfig(handle, nullAt[0] ? nullptr : s[0].get(),
                                nullAt[1] ? nullptr : s[1].get(), nullAt[2] ? nullptr : s[2].get());
        CheckFpuAfter(checked ? kSimStepGetConfig : kSimSteps);
        ExpectEqual(expected, result, "GetConfig");
        for (int k = 0; k < 3; ++k) {
            if (expected != 0) {
                if (!s[k].Untouched()) Fail("a refused GetConfig wrote a setting");
            } else {
                ExpectEqual(static_cast<uint32_t>(link->settings[k]),
                            static_cast<uint32_t>(s[k].value), "a setting read back");
                if (!s[k].GuardsIntact()) Fail("GetConfig wrote outside a setting");
            }
        }
    }

    void Send1() {
        const LinkHandle handle = ChooseHandle();
        const bool nullRequests = data_.ConsumeIntegralInRange<int>(0, 15) == 0;
        const bool nullReplies = data_.ConsumeIntegralInRange<int>(0, 15) == 0;
        int32_t count = data_.ConsumeIntegralInRange<int32_t>(0, 9);
        if (count == 9) count = data_.ConsumeIntegral<int32_t>();
        RequestBatch requests;
        const size_t chosen = data_.ConsumeIntegralInRange<size_t>(1, 8);
        for (size_t k = 0; k < chosen; ++k) requests[k] = ChooseRequest();
        for (size_t k = chosen; k < QUILM6283_BATCH_SIZE; ++k) requests[k] = requests[k % chosen];

        const ModelLink* link = FindOpen(handle);
        uint32_t expected = 0;
        if (nullRequests || nullReplies)
            expected = kSimNullAddress;
        else if (count < 1 || count > QUILM6283_BATCH_SIZE)
            expected = kSimBadCount;
        else if (!link)
            expected = kSimUnknownLink;
        else if (!link->configured)
            expected = kSimOutOfOrder;
        const bool checked = expected == 0;
        if (checked && WouldNotReturn(kSimStepSend1)) return;
        if (checked) expected = FailCode(kSimStepSend1);

        auto replies = std::make_unique<Guarded<ReplyBatch>>();
        const uint32_t result = QUILM6283_Send1(handle, nullRequests ? nullptr : &requests,
                                                nullReplies ? nullptr : replies->get(), count);
        CheckFpuAfter(checked ? kSimStepSend1 : kSimSteps);
        ExpectEqual(expected, result, "Send1");
        if (expected != 0) {
            if (!replies->Untouched()) Fail("a refused Send1 wrote replies");
            return;
        }
        for (int32_t k = 0; k < count; ++k)
            CheckReply(ExpectedReply(settings_, KindOf(requests[k]), run_), replies->value[k]);
        if (!Guarded<ReplyBatch>::Poisoned(&replies->value[count],
                                           sizeof(Reply) * (QUILM6283_BATCH_SIZE - count)) ||
            !replies->GuardsIntact())
            Fail("Send1 wrote past its count");
    }

    void Send() {
        const LinkHandle handle = ChooseHandle();
        const unsigned nulls = ChooseNulls(4);
        const bool anyNull = nulls != 0;
        const bool nullAt[4] = {(nulls & 1) != 0, (nulls & 2) != 0, (nulls & 4) != 0,
                                (nulls & 8) != 0};
        RequestBatch requests = {};
        requests[0] = ChooseRequest();
        const int kind = KindOf(requests[0]);
        const int step = SendStepOf(kind);

        const ModelLink* link = FindOpen(handle);
        uint32_t expected = 0;
        if (anyNull)
            expected = kSimNullAddress;
        else if (!link)
            expected = kSimUnknownLink;
        else if (!link->configured)
            expected = kSimOutOfOrder;
        const bool checked = expected == 0;
        if (checked && step < kSimSteps && WouldNotReturn(step)) return;
        if (checked && step < kSimSteps) expected = FailCode(step);

        auto replies = std::make_unique<Guarded<ReplyBatch>>();
        Guarded<uint32_t> aux, status;
        const uint32_t result = QUILM6283_Send(
            handle, nullAt[0] ? nullptr : &requests, nullAt[1] ? nullptr : replies->get(),
            nullAt[2] ? nullptr : aux.get(), nullAt[3] ? nullptr : status.get());
        CheckFpuAfter(checked ? step : kSimSteps);
        ExpectEqual(expected, result, "Send");
        if (expected != 0) {
            if (!replies->Untouched() || !aux.Untouched() || !status.Untouched())
                Fail("a refused Send wrote");
            return;
        }
        ++sequence_;
        const Reply reply = ExpectedReply(settings_, kind, run_);
        CheckReply(reply, replies->value[0]);
        ExpectEqual(reply.Status, status.value, "Send's status");
        ExpectEqual(settings_.auxFixed ? settings_.aux : sequence_, aux.value, "AuxOut");
        if (!Guarded<ReplyBatch>::Poisoned(&replies->value[1],
                                           sizeof(Reply) * (QUILM6283_BATCH_SIZE - 1)) ||
            !replies->GuardsIntact() || !aux.GuardsIntact() || !status.GuardsIntact())
            Fail("Send wrote past reply 0, AuxOut or status");
    }

    void Error() {
        const bool null = data_.ConsumeIntegralInRange<int>(0, 15) == 0;
        uint32_t code = 0;
        const int pick = data_.ConsumeIntegralInRange<int>(0, 3);
        if (pick == 0 && !settings_.texts.empty()) {
            auto entry = settings_.texts.begin();
            std::advance(entry, data_.ConsumeIntegralInRange<size_t>(0, settings_.texts.size() - 1));
            code = entry->first;
        } else if (pick == 1) {
            code = data_.ConsumeIntegral<uint32_t>();
        } else {
            code = data_.ConsumeIntegralInRange<uint32_t>(0, 10);
        }
        if (!null && WouldNotReturn(kSimStepError)) return;
        auto text = std::make_unique<Guarded<ErrorText>>();
        const uint32_t result = QUILM6283_Error(code, null ? nullptr : text->get());
        CheckFpuAfter(null ? kSimSteps : kSimStepError);
        if (null) {
            ExpectEqual(kSimNullAddress, result, "Error with a null address");
            return;
        }
        const uint32_t fail = FailCode(kSimStepError);
        ExpectEqual(fail, result, "Error");
        if (fail != 0) {
            if (!text->Untouched()) Fail("a failed Error wrote its text");
            return;
        }
        const std::string expected = ExpectedText(settings_, code);
        ErrorText words = {};
        std::copy(expected.begin(), expected.end(), words);
        for (uint32_t& word : words) word &= 0xFFu;  // characters as unsigned bytes
        if (std::memcmp(words, text->value, sizeof words) != 0)
            for (size_t i = 0; i < QUILM6283_ERROR_TEXT_WORDS; ++i)
                ExpectEqual(words[i], text->value[i], "a word of the text");
        if (!text->GuardsIntact()) Fail("Error wrote outside its text");
    }

    void Done() {
        const bool null = data_.ConsumeIntegralInRange<int>(0, 15) == 0;
        Guarded<LinkHandle> link;
        link.value = ChooseHandle();
        const LinkHandle handle = link.value;
        const auto open = std::find_if(open_.begin(), open_.end(),
                                       [handle](const ModelLink& l) { return l.handle == handle; });
        uint32_t expected = 0;
        if (null)
            expected = kSimNullAddress;
        else if (open == open_.end())
            expected = kSimUnknownLink;
        const bool checked = expected == 0;
        if (checked && WouldNotReturn(kSimStepDone)) return;
        if (checked) expected = FailCode(kSimStepDone);

        const uint32_t result = QUILM6283_Done(null ? nullptr : link.get());
        CheckFpuAfter(checked ? kSimStepDone : kSimSteps);
        ExpectEqual(expected, result, "Done");
        if (!link.GuardsIntact()) Fail("Done wrote outside its handle");
        if (expected != 0) {
            ExpectEqual(handle, link.value, "the handle after a refused Done");
            return;
        }
        ExpectEqual(0, link.value, "the handle after Done");
        open_.erase(open);
        closed_.push_back(handle);
    }

    const SimSettings& settings_;
    FuzzedDataProvider& data_;
    std::vector<ModelLink> open_;
    std::vector<LinkHandle> closed_;
    uint32_t sequence_ = 0;  // successful Sends: the running AuxOut
    uint64_t run_ = 0;       // Init calls so far
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const size_t textSize = static_cast<size_t>(std::find(bytes, bytes + size, 0) - bytes);
    const std::string file(reinterpret_cast<const char*>(bytes), textSize);
    const std::string text = SettingsTextInCodePage(file, ToLatin1);
    CheckDecoded(file, text);
    // Without a NUL byte the text's own bytes choose the session too.
    FuzzedDataProvider data = textSize < size ? FuzzedDataProvider(bytes + textSize + 1, size - textSize - 1)
                                              : FuzzedDataProvider(bytes, size);

    SimSettings parsed;
    ApplySettingsText(text, parsed);
    CheckParsed(text, parsed);

    SimReset();
    SimLoadSettings(text);
    LoadProgramFpuState();
    Session session(parsed, data);
    for (int calls = 0; calls < 64 && data.remaining_bytes() > 0; ++calls) session.Step();
    LoadProgramFpuState();
    return 0;
}
