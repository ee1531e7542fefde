// The simulated module (static build), called as a program calls the DLL.
// Records sit between guard words filled with a poison pattern, so a check
// can prove what a call wrote and what it left alone.
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

#include "binding/Quilm6283.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include "probe/fpu.h"
#include "tests/fpu_state.h"
#include "tests/row_name.h"
#include "tests/sim_settings_difference.h"
#include "simulator/sim_codes.h"
#include "simulator/sim_control.h"
#include "simulator/sim_settings.h"

using probe::LoadProgramFpuState;
using probe::kProgramMxcsr;
using probe::kProgramX87ControlWord;
using sim::ApplySettingsText;
using sim::SimCodeText;
using sim::SimCodeTextFor;
using sim::SimFault;
using sim::SimLoadSettings;
using sim::SimReset;
using sim::SimSettings;
using sim::kSimBadCount;
using sim::kSimBadInitParams;
using sim::kSimBadSetting;
using sim::kSimCodeTexts;
using sim::kSimDin;
using sim::kSimIdentity2;
using sim::kSimMaxTextLength;
using sim::kSimNoAnswer;
using sim::kSimNullAddress;
using sim::kSimOk;
using sim::kSimOutOfOrder;
using sim::kSimRequestKinds;
using sim::kSimStepAin0;
using sim::kSimStepCnt0;
using sim::kSimStepDone;
using sim::kSimStepDout;
using sim::kSimStepError;
using sim::kSimStepInit;
using sim::kSimStepSend1;
using sim::kSimStepVersion;
using sim::kSimSteps;
using sim::kSimTooManyLinks;
using sim::kSimUnknownCodePrefix;
using sim::kSimUnknownLink;
using sim::kSimUnknownRequest;

namespace sim {

// For the checks' messages; in sim, where argument-dependent lookup finds it.
static void PrintTo(SimFault fault, std::ostream* out) {
    static const char* const kNames[] = {"None", "AccessViolation", "DivideByZero", "Raise"};
    const size_t index = static_cast<size_t>(fault);
    if (index < sizeof kNames / sizeof kNames[0])
        *out << "SimFault::" << kNames[index];
    else
        *out << "SimFault(" << index << ")";
}

}  // namespace sim

namespace {

constexpr unsigned char kPoisonByte = 0xA5;
constexpr uint32_t kPoison = 0xA5A5A5A5u;

template <typename T>
struct Guarded {
    uint32_t before[4];
    T value;
    uint32_t after[4];

    Guarded() { std::memset(static_cast<void*>(this), kPoisonByte, sizeof *this); }
    T* get() { return &value; }

    // Success when every byte still holds the poison; otherwise names the
    // first that does not.
    static ::testing::AssertionResult Poisoned(const void* data, size_t size) {
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) {
            if (bytes[i] == kPoisonByte) continue;
            char found[40];
            std::snprintf(found, sizeof found, "0x%02X, not the poison 0x%02X", bytes[i], kPoisonByte);
            return ::testing::AssertionFailure() << "byte " << i << " of " << size << " is " << found;
        }
        return ::testing::AssertionSuccess();
    }
    bool Untouched() const { return static_cast<bool>(Poisoned(this, sizeof *this)); }
    ::testing::AssertionResult GuardsIntact() const {
        ::testing::AssertionResult front = Poisoned(before, sizeof before);
        if (!front) return front << " in the guard before the record";
        ::testing::AssertionResult back = Poisoned(after, sizeof after);
        if (!back) return back << " in the guard after the record";
        return back;
    }
};

Request MakeRequest(int32_t w0, int32_t w1, int32_t w2, int32_t w3 = 0, int32_t w4 = 0,
                    int32_t w5 = 0, int32_t w6 = 0, int32_t w7 = 0) {
    return Request{w0, w1, w2, w3, w4, w5, w6, w7};
}

// The request words of the probe.
const Request kIdentity[3] = {MakeRequest(1, 200, 0), MakeRequest(1, 200, 1), MakeRequest(1, 200, 2)};
const Request kAin0 = MakeRequest(1, 0, 0);
const Request kCnt0 = MakeRequest(1, 0, 80);
const Request kDin = MakeRequest(1, 0, 64);
const Request kDout = MakeRequest(1, 1, 64, 0, 10);

std::string TextOf(uint32_t code) {
    ErrorText text;
    std::memset(text, kPoisonByte, sizeof text);
    if (QUILM6283_Error(code, &text) != 0) return "<Error refused>";
    std::string out;
    size_t i = 0;
    while (i < QUILM6283_ERROR_TEXT_WORDS && text[i] != 0) out += static_cast<char>(text[i++] & 0xFF);
    if (i == QUILM6283_ERROR_TEXT_WORDS) return "<no zero word>";
    return out;
}

bool IsPrintableAscii(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

// Every test starts from a fresh module with the given settings file text.
struct FreshModule {
    explicit FreshModule(const char* settings = nullptr) {
        SimReset();
        if (settings) SimLoadSettings(settings);
    }
};

LinkHandle OpenLink() {
    InitParams params = {};
    LinkHandle link = 0;
    EXPECT_EQ(0u, QUILM6283_Init(&link, &params));
    EXPECT_NE(0u, link);
    return link;
}

LinkHandle OpenConfiguredLink() {
    const LinkHandle link = OpenLink();
    EXPECT_EQ(0u, QUILM6283_SetConfig(link, 9600, 100, 2));
    return link;
}

struct SendResult {
    uint32_t result;
    Reply reply;
    uint32_t aux;
    uint32_t status;
};

SendResult SendOne(LinkHandle link, const Request& request) {
    RequestBatch requests = {};
    requests[0] = request;
    Guarded<ReplyBatch> replies;
    SendResult out = {};
    out.result = QUILM6283_Send(link, &requests, replies.get(), &out.aux, &out.status);
    out.reply = replies.value[0];
    EXPECT_TRUE(replies.GuardsIntact());
    EXPECT_TRUE(Guarded<ReplyBatch>::Poisoned(&replies.value[1], sizeof(Reply) * 127));
    return out;
}

// QUILM6283_Send1 with AIN0 as its first request and a guarded reply batch;
// true when the batch is untouched.
bool GuardedSend1(LinkHandle link, int32_t count, uint32_t& result) {
    RequestBatch requests = {};
    requests[0] = kAin0;
    Guarded<ReplyBatch> replies;
    result = QUILM6283_Send1(link, &requests, replies.get(), count);
    return replies.Untouched();
}

// QUILM6283_Send of `request` with guarded replies, AuxOut and status; true
// when all three are untouched.
bool GuardedSend(LinkHandle link, const Request& request, uint32_t& result) {
    RequestBatch requests = {};
    requests[0] = request;
    Guarded<ReplyBatch> replies;
    Guarded<uint32_t> aux, status;
    result = QUILM6283_Send(link, &requests, replies.get(), aux.get(), status.get());
    return replies.Untouched() && aux.Untouched() && status.Untouched();
}

void CheckReply(const std::string& label, const Reply& reply, uint32_t b0, uint32_t b1, uint32_t b2,
                uint32_t b3, uint32_t status) {
    EXPECT_EQ(b0, reply.Byte0) << label;
    EXPECT_EQ(b1, reply.Byte1) << label;
    EXPECT_EQ(b2, reply.Byte2) << label;
    EXPECT_EQ(b3, reply.Byte3) << label;
    EXPECT_EQ(status, reply.Status) << label;
    EXPECT_EQ(0u, reply.Word5) << label;
    EXPECT_EQ(0u, reply.Word6) << label;
    EXPECT_EQ(0u, reply.Word7) << label;
}

// Success when both hold the same settings; otherwise names the first
// difference, with both values.
::testing::AssertionResult SameSettings(const SimSettings& a, const SimSettings& b) {
    const std::string difference = SettingsDifference(a, b);
    if (difference.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << difference;
}

SimSettings Parsed(const std::string& text) {
    SimSettings settings;
    ApplySettingsText(text, settings);
    return settings;
}

}  // namespace

// ---- The default session, with the probe's request words -----------------

TEST(Simulator, DefaultSessionAnswersTheProbe) {
    FreshModule module;
    Guarded<uint32_t> version;
    EXPECT_EQ(0u, QUILM6283_Version(version.get()));
    EXPECT_EQ(102u, version.value);
    EXPECT_TRUE(version.GuardsIntact());

    InitParams params = {};
    Guarded<LinkHandle> link;
    EXPECT_EQ(0u, QUILM6283_Init(link.get(), &params));
    EXPECT_NE(0u, link.value);
    EXPECT_TRUE(link.GuardsIntact());

    EXPECT_EQ(0u, QUILM6283_SetConfig(link.value, 9600, 100, 2));
    int32_t settings[3] = {-1, -1, -1};
    EXPECT_EQ(0u, QUILM6283_GetConfig(link.value, &settings[0], &settings[1], &settings[2]));
    EXPECT_EQ(9600, settings[0]);
    EXPECT_EQ(100, settings[1]);
    EXPECT_EQ(2, settings[2]);

    RequestBatch requests = {};
    for (int k = 0; k < 3; ++k) requests[k] = kIdentity[k];
    Guarded<ReplyBatch> replies;
    EXPECT_EQ(0u, QUILM6283_Send1(link.value, &requests, replies.get(), 3));
    CheckReply("identity 0", replies.value[0], 'Q', 'S', 'I', 'M', 0);
    CheckReply("identity 1", replies.value[1], '6', '2', '8', '3', 0);
    CheckReply("identity 2", replies.value[2], '0', '1', '0', '0', 0);
    EXPECT_TRUE(Guarded<ReplyBatch>::Poisoned(&replies.value[3], sizeof(Reply) * 125));
    EXPECT_TRUE(replies.GuardsIntact());

    struct Single {
        const char* name;
        Request request;
        uint32_t bytes[4];
    } const singles[] = {
        {"AIN0 1.2345", kAin0, {0x39, 0x30, 0x00, 0x04}},
        {"CNT0 4711", kCnt0, {0x67, 0x12, 0x00, 0x00}},
        {"DIN 0000A5F0", kDin, {0xF0, 0xA5, 0x00, 0x00}},
        {"DOUT 00000081", kDout, {0x81, 0x00, 0x00, 0x00}},
    };
    uint32_t sequence = 0;
    for (const Single& single : singles) {
        const SendResult sent = SendOne(link.value, single.request);
        EXPECT_EQ(0u, sent.result) << single.name;
        EXPECT_EQ(0u, sent.status) << single.name;
        CheckReply(single.name, sent.reply, single.bytes[0], single.bytes[1], single.bytes[2],
                   single.bytes[3], 0);
        // AuxOut runs 1, 2, 3, ... from the module's start.
        EXPECT_EQ(++sequence, sent.aux) << single.name;
    }
    // A request it does not know is still a Send, and counts.
    EXPECT_EQ(5u, SendOne(link.value, MakeRequest(9, 9, 9)).aux);

    EXPECT_EQ(std::string("OK (simulovany modul)"), TextOf(0));
    EXPECT_EQ(0u, QUILM6283_Done(link.get()));
    EXPECT_EQ(0u, link.value);
    EXPECT_TRUE(link.GuardsIntact());
}

TEST(Simulator, GetConfigBeforeSetConfigGivesTheDefaults) {
    FreshModule module;
    const LinkHandle link = OpenLink();
    int32_t settings[3] = {};
    EXPECT_EQ(0u, QUILM6283_GetConfig(link, &settings[0], &settings[1], &settings[2]));
    EXPECT_EQ(9600, settings[0]);
    EXPECT_EQ(100, settings[1]);
    EXPECT_EQ(2, settings[2]);
}

TEST(Simulator, SettingsAtTheirLimitsAreKeptPerLink) {
    FreshModule module;
    const LinkHandle low = OpenLink();
    const LinkHandle high = OpenLink();
    EXPECT_EQ(0u, QUILM6283_SetConfig(low, 1200, 1, 0));
    EXPECT_EQ(0u, QUILM6283_SetConfig(high, 115200, 10000, 10));
    int32_t s[3] = {};
    EXPECT_EQ(0u, QUILM6283_GetConfig(low, &s[0], &s[1], &s[2]));
    EXPECT_EQ(1200, s[0]);
    EXPECT_EQ(1, s[1]);
    EXPECT_EQ(0, s[2]);
    EXPECT_EQ(0u, QUILM6283_GetConfig(high, &s[0], &s[1], &s[2]));
    EXPECT_EQ(115200, s[0]);
    EXPECT_EQ(10000, s[1]);
    EXPECT_EQ(10, s[2]);
}

TEST(Simulator, EveryStandardRateIsAccepted) {
    const int32_t rates[] = {1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200};
    for (int32_t rate : rates) {
        FreshModule module;
        const LinkHandle link = OpenLink();
        EXPECT_EQ(0u, QUILM6283_SetConfig(link, rate, 100, 2)) << rate;
        int32_t s[3] = {};
        EXPECT_EQ(0u, QUILM6283_GetConfig(link, &s[0], &s[1], &s[2])) << rate;
        EXPECT_EQ(rate, s[0]);
        EXPECT_EQ(0u, SendOne(link, kAin0).result) << rate;
    }
}

TEST(Simulator, VersionAndErrorNeedNoLink) {
    FreshModule module;
    uint32_t version = 0;
    EXPECT_EQ(0u, QUILM6283_Version(&version));
    EXPECT_EQ(102u, version);
    EXPECT_EQ(std::string("Neznamy nebo uzavreny spoj"), TextOf(kSimUnknownLink));
}

// ---- Refusals: own code, nonempty text, nothing written ------------------

TEST(Simulator, InvalidSettingsAreRefusedAndNotApplied) {
    const struct {
        int32_t baud, timeout, retries;
    } cases[] = {
        {0, 100, 2},     {300, 100, 2},   {9601, 100, 2},  {230400, 100, 2}, {-9600, 100, 2},
        {28800, 100, 2}, {56001, 100, 2}, {115201, 100, 2},
        {INT_MIN, 100, 2}, {9600, 0, 2},  {9600, 10001, 2}, {9600, -1, 2},   {9600, 100, -1},
        {9600, 100, 11}, {9600, 100, INT_MAX},
    };
    for (const auto& c : cases) {
        FreshModule module;
        const LinkHandle link = OpenLink();
        const std::string label = std::to_string(c.baud) + "/" + std::to_string(c.timeout) + "/" +
                                  std::to_string(c.retries);
        EXPECT_EQ(static_cast<uint32_t>(kSimBadSetting),
                    QUILM6283_SetConfig(link, c.baud, c.timeout, c.retries)) << label;
        int32_t s[3] = {};
        EXPECT_EQ(0u, QUILM6283_GetConfig(link, &s[0], &s[1], &s[2]));
        EXPECT_EQ(9600, s[0]) << label;
        EXPECT_EQ(100, s[1]) << label;
        EXPECT_EQ(2, s[2]) << label;
        // Still not configured: a refused SetConfig does not count.
        EXPECT_EQ(static_cast<uint32_t>(kSimOutOfOrder), SendOne(link, kAin0).result) << label;
    }
}

namespace {

struct RefusalCase {
    const char* name;
    uint32_t expected;
    // Makes the call on a fresh module; reports whether all guarded
    // records it handed over are untouched.
    bool (*call)(uint32_t& result);
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

const RefusalCase kRefusalCases[] = {
    {"VersionNull", kSimNullAddress,
     [](uint32_t& r) { r = QUILM6283_Version(nullptr); return true; }},
    {"InitNullLink", kSimNullAddress,
     [](uint32_t& r) {
         InitParams params = {};
         r = QUILM6283_Init(nullptr, &params);
         return true;
     }},
    {"InitNullParams", kSimNullAddress,
     [](uint32_t& r) {
         Guarded<LinkHandle> link;
         r = QUILM6283_Init(link.get(), nullptr);
         return link.Untouched();
     }},
    {"SetConfigUnknownLink", kSimUnknownLink,
     [](uint32_t& r) {
         r = QUILM6283_SetConfig(0xDEAD0000u, 9600, 100, 2);
         return true;
     }},
    {"SetConfigLink0", kSimUnknownLink,
     [](uint32_t& r) {
         OpenLink();
         r = QUILM6283_SetConfig(0, 9600, 100, 2);
         return true;
     }},
    // The low byte of a handle is its slot plus one; there are 4 slots.
    // Slot byte 5 names the one just past the end, with the generation
    // of a link that is open.
    {"SetConfigSlotJustPastTheEnd", kSimUnknownLink,
     [](uint32_t& r) {
         r = QUILM6283_SetConfig((OpenLink() & ~0xFFu) | 5u, 9600, 100, 2);
         return true;
     }},
    {"GetConfigSlotJustPastTheEnd", kSimUnknownLink,
     [](uint32_t& r) {
         Guarded<int32_t> s1, s2, s3;
         r = QUILM6283_GetConfig((OpenLink() & ~0xFFu) | 5u, s1.get(), s2.get(), s3.get());
         return s1.Untouched() && s2.Untouched() && s3.Untouched();
     }},
    {"GetConfigNullSetting1", kSimNullAddress,
     [](uint32_t& r) {
         Guarded<int32_t> s2, s3;
         r = QUILM6283_GetConfig(OpenLink(), nullptr, s2.get(), s3.get());
         return s2.Untouched() && s3.Untouched();
     }},
    {"GetConfigNullSetting2", kSimNullAddress,
     [](uint32_t& r) {
         Guarded<int32_t> s1, s3;
         r = QUILM6283_GetConfig(OpenLink(), s1.get(), nullptr, s3.get());
         return s1.Untouched() && s3.Untouched();
     }},
    {"GetConfigNullSetting3", kSimNullAddress,
     [](uint32_t& r) {
         Guarded<int32_t> s1, s2;
         r = QUILM6283_GetConfig(OpenLink(), s1.get(), s2.get(), nullptr);
         return s1.Untouched() && s2.Untouched();
     }},
    {"GetConfigUnknownLink", kSimUnknownLink,
     [](uint32_t& r) {
         const LinkHandle link = OpenLink();
         Guarded<int32_t> s1, s2, s3;
         r = QUILM6283_GetConfig(link + 1, s1.get(), s2.get(), s3.get());
         return s1.Untouched() && s2.Untouched() && s3.Untouched();
     }},
    {"Send1NullRequests", kSimNullAddress,
     [](uint32_t& r) {
         Guarded<ReplyBatch> replies;
         r = QUILM6283_Send1(OpenConfiguredLink(), nullptr, replies.get(), 1);
         return replies.Untouched();
     }},
    {"Send1NullReplies", kSimNullAddress,
     [](uint32_t& r) {
         RequestBatch requests = {};
         requests[0] = kAin0;
         r = QUILM6283_Send1(OpenConfiguredLink(), &requests, nullptr, 1);
         return true;
     }},
    {"Send1UnknownLink", kSimUnknownLink,
     [](uint32_t& r) { return GuardedSend1(0x00000105u, 1, r); }},
    // The count is checked after the addresses and before the link.
    {"Send1NullRepliesAndCount0", kSimNullAddress,
     [](uint32_t& r) {
         RequestBatch requests = {};
         r = QUILM6283_Send1(OpenConfiguredLink(), &requests, nullptr, 0);
         return true;
     }},
    {"Send1Count0OnAnUnknownLink", kSimBadCount,
     [](uint32_t& r) { return GuardedSend1(0x00000105u, 0, r); }},
    {"Send1Count129BeforeSetConfig", kSimBadCount,
     [](uint32_t& r) { return GuardedSend1(OpenLink(), 129, r); }},
    {"Send1BeforeSetConfig", kSimOutOfOrder,
     [](uint32_t& r) { return GuardedSend1(OpenLink(), 1, r); }},
    {"SendNullRequests", kSimNullAddress,
     [](uint32_t& r) {
         Guarded<ReplyBatch> replies;
         Guarded<uint32_t> aux, status;
         r = QUILM6283_Send(OpenConfiguredLink(), nullptr, replies.get(), aux.get(), status.get());
         return replies.Untouched() && aux.Untouched() && status.Untouched();
     }},
    {"SendNullReplies", kSimNullAddress,
     [](uint32_t& r) {
         RequestBatch requests = {};
         requests[0] = kAin0;
         Guarded<uint32_t> aux, status;
         r = QUILM6283_Send(OpenConfiguredLink(), &requests, nullptr, aux.get(), status.get());
         return aux.Untouched() && status.Untouched();
     }},
    {"SendNullAux", kSimNullAddress,
     [](uint32_t& r) {
         RequestBatch requests = {};
         requests[0] = kAin0;
         Guarded<ReplyBatch> replies;
         Guarded<uint32_t> status;
         r = QUILM6283_Send(OpenConfiguredLink(), &requests, replies.get(), nullptr, status.get());
         return replies.Untouched() && status.Untouched();
     }},
    {"SendNullStatus", kSimNullAddress,
     [](uint32_t& r) {
         RequestBatch requests = {};
         requests[0] = kAin0;
         Guarded<ReplyBatch> replies;
         Guarded<uint32_t> aux;
         r = QUILM6283_Send(OpenConfiguredLink(), &requests, replies.get(), aux.get(), nullptr);
         return replies.Untouched() && aux.Untouched();
     }},
    {"SendUnknownLink", kSimUnknownLink,
     [](uint32_t& r) { return GuardedSend(0xFFFFFFFFu, kAin0, r); }},
    {"SendBeforeSetConfig", kSimOutOfOrder,
     [](uint32_t& r) { return GuardedSend(OpenLink(), kAin0, r); }},
    {"ErrorNullText", kSimNullAddress,
     [](uint32_t& r) { r = QUILM6283_Error(0, nullptr); return true; }},
    {"DoneNull", kSimNullAddress,
     [](uint32_t& r) { r = QUILM6283_Done(nullptr); return true; }},
    {"DoneUnknownLink", kSimUnknownLink,
     [](uint32_t& r) {
         Guarded<LinkHandle> link;
         link.value = OpenLink() + 0x100;  // the next generation of the slot
         Guarded<LinkHandle> expected = link;
         r = QUILM6283_Done(link.get());
         return std::memcmp(&link, &expected, sizeof link) == 0;
     }},
    {"DoneTwice", kSimUnknownLink,
     [](uint32_t& r) {
         LinkHandle link = OpenLink();
         const LinkHandle closed = link;
         EXPECT_EQ(0u, QUILM6283_Done(&link));
         link = closed;
         r = QUILM6283_Done(&link);
         return link == closed;
     }},
    {"ClosedLink", kSimUnknownLink,
     [](uint32_t& r) {
         LinkHandle link = OpenConfiguredLink();
         const LinkHandle closed = link;
         EXPECT_EQ(0u, QUILM6283_Done(&link));
         Guarded<int32_t> s1, s2, s3;
         r = QUILM6283_GetConfig(closed, s1.get(), s2.get(), s3.get());
         return s1.Untouched() && s2.Untouched() && s3.Untouched();
     }},
};

class SimulatorRefusal : public ::testing::TestWithParam<RefusalCase> {};

}  // namespace

TEST_P(SimulatorRefusal, HasItsOwnCodeAndWritesNothing) {
    const RefusalCase& c = GetParam();
    FreshModule module;
    uint32_t result = kPoison;
    const bool untouched = c.call(result);
    EXPECT_EQ(c.expected, result);
    EXPECT_TRUE(untouched);
    const std::string text = TextOf(result);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(std::string::npos, text.find(kSimUnknownCodePrefix)) << text;
}

INSTANTIATE_TEST_SUITE_P(Calls, SimulatorRefusal, ::testing::ValuesIn(kRefusalCases), RowName());

namespace {

// One word of the link parameters not zero.
struct InitParamsCase {
    const char* name;
    int word;
    int32_t value;
};

void PrintTo(const InitParamsCase& c, std::ostream* out) { *out << c.name; }

const InitParamsCase kInitParamsCases[] = {
    {"Word0One", 0, 1},   {"Word0MinusOne", 0, -1},     {"Word7Lowest", 7, INT_MIN},
    {"Word15One", 15, 1}, {"Word15Highest", 15, INT_MAX},
};

class SimulatorInitParams : public ::testing::TestWithParam<InitParamsCase> {};

}  // namespace

TEST_P(SimulatorInitParams, MustBeAllZero) {
    const InitParamsCase& c = GetParam();
    FreshModule module;
    InitParams params = {};
    params[c.word] = c.value;
    Guarded<LinkHandle> link;
    EXPECT_EQ(static_cast<uint32_t>(kSimBadInitParams), QUILM6283_Init(link.get(), &params));
    EXPECT_TRUE(link.Untouched());
    EXPECT_FALSE(TextOf(kSimBadInitParams).empty());
}

INSTANTIATE_TEST_SUITE_P(Words, SimulatorInitParams, ::testing::ValuesIn(kInitParamsCases), RowName());

TEST(Simulator, CountOutsideTheBatchIsRefused) {
    const int32_t counts[] = {0, -1, 129, INT_MIN, INT_MAX};
    for (int32_t count : counts) {
        FreshModule module;
        RequestBatch requests = {};
        for (Request& request : requests) request = kAin0;
        Guarded<ReplyBatch> replies;
        const std::string label = std::to_string(count);
        EXPECT_EQ(static_cast<uint32_t>(kSimBadCount),
                    QUILM6283_Send1(OpenConfiguredLink(), &requests, replies.get(), count)) << label;
        EXPECT_TRUE(replies.Untouched()) << label;
    }
}

TEST(Simulator, CodesAreDistinctAndTheirTextsShortAscii) {
    for (size_t i = 0; i < sizeof kSimCodeTexts / sizeof kSimCodeTexts[0]; ++i) {
        const SimCodeText& entry = kSimCodeTexts[i];
        const std::string label = std::to_string(entry.code);
        for (size_t j = 0; j < i; ++j) EXPECT_NE(kSimCodeTexts[j].code, entry.code) << "entries " << j << " and " << i;
        FreshModule module;
        const std::string text = TextOf(entry.code);
        EXPECT_EQ(std::string(entry.text), text) << label;
        EXPECT_TRUE(IsPrintableAscii(text)) << label << ": " << ::testing::PrintToString(text);
        EXPECT_FALSE(text.empty()) << label;
        EXPECT_LT(text.size(), 100u) << label;
    }
    EXPECT_THAT(TextOf(kSimOk), ::testing::HasSubstr("simulovany modul"));
}

TEST(Simulator, TooManyLinksThenASlotIsReusedWithANewHandle) {
    FreshModule module;
    LinkHandle links[4] = {};
    for (LinkHandle& link : links) link = OpenLink();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < i; ++j) EXPECT_NE(links[j], links[i]) << "links " << j << " and " << i;

    InitParams params = {};
    Guarded<LinkHandle> fifth;
    EXPECT_EQ(static_cast<uint32_t>(kSimTooManyLinks), QUILM6283_Init(fifth.get(), &params));
    EXPECT_TRUE(fifth.Untouched());

    const LinkHandle closed = links[2];
    EXPECT_EQ(0u, QUILM6283_Done(&links[2]));
    const LinkHandle reopened = OpenLink();
    EXPECT_NE(closed, reopened);
    EXPECT_EQ(static_cast<uint32_t>(kSimUnknownLink), QUILM6283_SetConfig(closed, 9600, 100, 2));
    EXPECT_EQ(0u, QUILM6283_SetConfig(reopened, 9600, 100, 2));
    EXPECT_EQ(0u, QUILM6283_SetConfig(links[3], 9600, 100, 2));
}

// ---- Requests --------------------------------------------------------------

TEST(Simulator, Send1CountOneWritesReplyZeroOnly) {
    FreshModule module;
    RequestBatch requests = {};
    for (int k = 0; k < 3; ++k) requests[k] = kIdentity[k];
    Guarded<ReplyBatch> replies;
    EXPECT_EQ(0u, QUILM6283_Send1(OpenConfiguredLink(), &requests, replies.get(), 1));
    CheckReply("reply 0", replies.value[0], 'Q', 'S', 'I', 'M', 0);
    EXPECT_TRUE(Guarded<ReplyBatch>::Poisoned(&replies.value[1], sizeof(Reply) * 127));
    EXPECT_TRUE(replies.GuardsIntact());
}

TEST(Simulator, Send1FullBatchStaysInsideTheRecords) {
    FreshModule module;
    RequestBatch requests = {};
    for (int k = 0; k < QUILM6283_BATCH_SIZE; ++k) requests[k] = k % 2 ? kDout : MakeRequest(7, 7, 7);
    Guarded<ReplyBatch> replies;
    EXPECT_EQ(0u, QUILM6283_Send1(OpenConfiguredLink(), &requests, replies.get(), QUILM6283_BATCH_SIZE));
    CheckReply("reply 127", replies.value[127], 0x81, 0, 0, 0, 0);
    CheckReply("reply 126", replies.value[126], 0, 0, 0, 0, kSimUnknownRequest);
    EXPECT_TRUE(replies.GuardsIntact());
}

TEST(Simulator, UnknownRequestsGetAStatusAndNoData) {
    const Request unknown[] = {
        MakeRequest(1, 200, 3),          // no identity part 3
        MakeRequest(2, 0, 0),            // another module address
        MakeRequest(0, 0, 0),            // all zero
        MakeRequest(1, 0, 0, 0, 0, 0, 0, 1),  // AIN0 with a stray last word
        MakeRequest(1, 1, 64),           // DOUT without its Word4
        MakeRequest(1, 0, 64, 0, 10),    // DIN with DOUT's Word4
        MakeRequest(-1, 200, 0),
    };
    for (const Request& request : unknown) {
        FreshModule module;
        const LinkHandle link = OpenConfiguredLink();
        const std::string label = std::to_string(request.Word0) + "," + std::to_string(request.Word1) +
                                  "," + std::to_string(request.Word2) + "," +
                                  std::to_string(request.Word4) + "," + std::to_string(request.Word7);
        const SendResult sent = SendOne(link, request);
        EXPECT_EQ(0u, sent.result) << label;
        EXPECT_EQ(static_cast<uint32_t>(kSimUnknownRequest), sent.status) << label;
        CheckReply(label, sent.reply, 0, 0, 0, 0, kSimUnknownRequest);

        RequestBatch requests = {};
        requests[0] = kIdentity[0];
        requests[1] = request;
        requests[2] = kIdentity[2];
        Guarded<ReplyBatch> replies;
        EXPECT_EQ(0u, QUILM6283_Send1(link, &requests, replies.get(), 3)) << label;
        EXPECT_EQ(0u, replies.value[0].Status) << label;
        CheckReply(label, replies.value[1], 0, 0, 0, 0, kSimUnknownRequest);
        EXPECT_EQ(0u, replies.value[2].Status) << label;
    }
}

// ---- Error texts -------------------------------------------------------------

TEST(Simulator, UnknownCodeTextNamesTheCode) {
    FreshModule module;
    EXPECT_EQ(std::string(kSimUnknownCodePrefix) + "12345", TextOf(12345));
    EXPECT_EQ(std::string(kSimUnknownCodePrefix) + "4294967295", TextOf(4294967295u));
}

TEST(Simulator, ErrorWritesTheWholeRecordAndNoMore) {
    FreshModule module;
    Guarded<ErrorText> text;
    EXPECT_EQ(0u, QUILM6283_Error(kSimNoAnswer, text.get()));
    const std::string expected = SimCodeTextFor(kSimNoAnswer);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(static_cast<uint32_t>(static_cast<unsigned char>(expected[i])),
                    text.value[i]) << std::to_string(i);
    bool restZero = true;
    for (size_t i = expected.size(); i < QUILM6283_ERROR_TEXT_WORDS; ++i) restZero = restZero && text.value[i] == 0;
    EXPECT_TRUE(restZero);
    EXPECT_TRUE(text.GuardsIntact());
}

// ---- The settings file -------------------------------------------------------

TEST(Simulator, SettingsKeysAreApplied) {
    FreshModule module(
        "version = 123455\n"
        "module_type = AB&DEFGH\n"
        "module_version = 0102\n"
        "ain0 = 0x39 0x30 0x80 3\n"
        "cnt0 = 0xFF 0xFF 0xFF 0xFF\n"
        "din = 0xFFFFFFFF 4294967295 0 0x1\n"
        "dout = 1 2 3 4\n"
        "aux = 77\n");
    uint32_t version = 0;
    EXPECT_EQ(0u, QUILM6283_Version(&version));
    EXPECT_EQ(123455u, version);

    const LinkHandle link = OpenConfiguredLink();
    RequestBatch requests = {};
    for (int k = 0; k < 3; ++k) requests[k] = kIdentity[k];
    ReplyBatch replies = {};
    EXPECT_EQ(0u, QUILM6283_Send1(link, &requests, &replies, 3));
    CheckReply("identity 0", replies[0], 'A', 'B', '&', 'D', 0);
    CheckReply("identity 1", replies[1], 'E', 'F', 'G', 'H', 0);
    CheckReply("identity 2", replies[2], '0', '1', '0', '2', 0);

    SendResult sent = SendOne(link, kAin0);
    CheckReply("ain0", sent.reply, 0x39, 0x30, 0x80, 3, 0);
    EXPECT_EQ(77u, sent.aux);
    sent = SendOne(link, kCnt0);
    CheckReply("cnt0", sent.reply, 0xFF, 0xFF, 0xFF, 0xFF, 0);
    EXPECT_EQ(77u, sent.aux);
    CheckReply("din", SendOne(link, kDin).reply, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 1, 0);
    CheckReply("dout", SendOne(link, kDout).reply, 1, 2, 3, 4, 0);
}

TEST(Simulator, RawIdentityWordsAndLaterLinesWin) {
    FreshModule module(
        "module_type = ABCDEFGH\n"
        "identity0 = 0x141 0 0x100 7\n"
        "version = 5\n"
        "version = 6\n");
    uint32_t version = 0;
    EXPECT_EQ(0u, QUILM6283_Version(&version));
    EXPECT_EQ(6u, version);
    RequestBatch requests = {};
    for (int k = 0; k < 3; ++k) requests[k] = kIdentity[k];
    ReplyBatch replies = {};
    EXPECT_EQ(0u, QUILM6283_Send1(OpenConfiguredLink(), &requests, &replies, 3));
    CheckReply("identity 0", replies[0], 0x141, 0, 0x100, 7, 0);
    CheckReply("identity 1", replies[1], 'E', 'F', 'G', 'H', 0);
}

TEST(Simulator, HighBytesOfTypeAndVersionComeBackAsBytes) {
    // Bytes 0x80 and above are not sign-extended: 0xC8 gives 0x000000C8.
    FreshModule module("module_type = \xC8\x80\xFF\x9A\x7F\x81\xFE\xA0\nmodule_version = \xE8\xF0\x80\xFF\n");
    RequestBatch requests = {};
    for (int k = 0; k < 3; ++k) requests[k] = kIdentity[k];
    ReplyBatch replies = {};
    EXPECT_EQ(0u, QUILM6283_Send1(OpenConfiguredLink(), &requests, &replies, 3));
    CheckReply("identity 0", replies[0], 0xC8, 0x80, 0xFF, 0x9A, 0);
    CheckReply("identity 1", replies[1], 0x7F, 0x81, 0xFE, 0xA0, 0);
    CheckReply("identity 2", replies[2], 0xE8, 0xF0, 0x80, 0xFF, 0);
}

TEST(Simulator, FileFormDetailsAreAccepted) {
    // Byte order mark, CRLF, blanks around keys and values, key case,
    // comments, a line without a final newline, a line of 100000 characters.
    const std::string text = "\xEF\xBB\xBFversion=7\r\n"
                             "  \tMODULE_VERSION\t =  9876  \r\n"
                             "; version = 8\r\n"
                             "   # version = 9\r\n"
                             "\r\n" +
                             std::string(100000, 'k') + " = 1 2 3 4\r\n" + "text.5 = " +
                             std::string(100000, 'x') + "\r\n" + "Fail.init = 0x2A";
    const SimSettings settings = Parsed(text);
    EXPECT_EQ(7u, settings.version);
    EXPECT_EQ(static_cast<uint32_t>('9'), settings.answers[kSimIdentity2][0]);
    EXPECT_EQ(static_cast<uint32_t>('6'), settings.answers[kSimIdentity2][3]);
    EXPECT_EQ(kSimMaxTextLength, settings.texts.at(5).size());
    EXPECT_EQ(42u, settings.steps[kSimStepInit].failCode);
}

TEST(Simulator, BadLinesAreIgnored) {
    const std::string lines[] = {
        "version = abc",        "version = -1",          "version = 4294967296",
        "version = 0x",         "version = 0x1G",        "version = 1 2",
        "version 5",            "version =",             "= 5",
        "version = 1a",         "version = 12x4",        "version = 0x1a2z",
        "aux = 7x",             "fail.Init = 3b",        "status.ain0 = 2b",
        "ain0 = 1 2 3 4a",      "text.5a = hi",
        "module_type = SHORT",  "module_type = NINECHARS", "module_version = 12345",
        "ain0 = 1 2 3",         "ain0 = 1 2 3 4 5",      "ain0 = 1 2 x 4",
        "din = 1 2 3 0x100000000", "aux = x",            "fail.Bogus = 5",
        "fail.Init = x",        "fail. = 5",             "fail = 5",
        "status.bogus = 3",     "status.ain0 = -3",      "fault.Init = maybe",
        "fault.Nothing = access", "text.x = hi",         "text. = hi",
        "raise.Init = x",       "raise.Bogus = 5",       "raise.Done = 0x100000000",
        "x87.Version = 0x10000", "x87.Nothing = 1",      "x87.Init = -1",
        "mxcsr.ain0 = 65536",   "mxcsr.Error = x",       "mxcsr = 0x1F80",
        "hang.Init = x",        "hang.Init = -1",        "hang.Bogus = 1",
        "hang = 1",             "hang. = 1",             "hang.Done = 0x100000000",
        "hang.cnt0 = yes",
        "unknown = 5",          "identity3 = 1 2 3 4",   "; version = 7",
        "# fail.Init = 7",      "   ",                   "\x01\x02\xFF = \xFE",
        std::string(5000, '='),         std::string(100000, '9') + " = 1 2 3 4",
        "version = " + std::string(100000, '1'),
    };
    const SimSettings defaults;
    for (const std::string& line : lines) {
        const std::string label = line.substr(0, 40);
        EXPECT_TRUE(SameSettings(defaults, Parsed(line))) << label;
        // A bad line among good ones spoils nothing.
        SimSettings expected;
        expected.version = 11;
        expected.aux = 12;
        expected.auxFixed = true;
        EXPECT_TRUE(SameSettings(expected, Parsed("version = 11\n" + line + "\naux = 12"))) << label;
    }
}

// Numbers are decimal or 0x hex, hex digits in either case, as a value, as
// a word of a reply and as the code of an injected failure.
namespace {

struct NumberCase {
    const char* name;
    const char* text;
    uint32_t value;
};

const NumberCase kNumberCases[] = {
    {"Decimal", "123455", 123455u},
    {"DecimalLargest", "4294967295", 4294967295u},
    {"HexLowerCase", "0xff", 0xFFu},
    {"HexUpperCase", "0xFF", 0xFFu},
    {"HexMixedCase", "0xfF", 0xFFu},
    {"HexEveryLowerCaseLetter", "0xabcdef", 0xABCDEFu},
    {"HexEveryUpperCaseLetter", "0xABCDEF", 0xABCDEFu},
    {"HexLargestMixedCase", "0xFfFfFfFf", 0xFFFFFFFFu},
    {"HexLeadingZeros", "0x00000000c0", 0xC0u},
};

void PrintTo(const NumberCase& c, std::ostream* out) { *out << c.name << " \"" << c.text << '"'; }

}  // namespace

class SettingsNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(SettingsNumber, IsReadWhereverANumberGoes) {
    const NumberCase& c = GetParam();
    const std::string text = c.text;
    EXPECT_EQ(c.value, Parsed("version = " + text).version);
    EXPECT_EQ(c.value, Parsed("din = 1 2 " + text + " 4").answers[kSimDin][2]);
    EXPECT_EQ(c.value, Parsed("fail.Init = " + text).steps[kSimStepInit].failCode);
}

INSTANTIATE_TEST_SUITE_P(Simulator, SettingsNumber, ::testing::ValuesIn(kNumberCases), RowName());

TEST(Simulator, InjectionKeysAreParsed) {
    const SimSettings settings = Parsed(
        "fail.Version = 1\nfail.Init = 2\nfail.SetConfig = 3\nfail.GetConfig = 4\n"
        "fail.Send1 = 5\nfail.ain0 = 6\nfail.cnt0 = 7\nfail.din = 8\nfail.dout = 0xFFFFFFFF\n"
        "status.identity0 = 10\nstatus.identity1 = 11\nstatus.identity2 = 12\n"
        "status.ain0 = 13\nstatus.cnt0 = 14\nstatus.din = 15\nstatus.dout = 16\n"
        "fail.Error = 9\nfail.Done = 10\n"
        "fault.Version = access\nfault.cnt0 = divide\nfault.dout = DIVIDE\n"
        "raise.Send1 = 0xE0001234\nfault.Error = access\nraise.Error = 0xE06D7363\n"
        "raise.Done = 0xE0001234\nraise.Done = 0\n"
        "x87.Version = 0x027F\nx87.Init = 0x1332\nmxcsr.ain0 = 0x7F80\nmxcsr.Done = 0xFFFF\n"
        "text.0 =\ntext.0x10 = hex ; # kept\ntext.4294967295 = \xE8\x9A\n");
    const uint32_t fails[kSimSteps] = {1, 2, 3, 4, 5, 6, 7, 8, 0xFFFFFFFFu, 9, 10};
    for (int step = 0; step < kSimSteps; ++step)
        EXPECT_EQ(fails[step], settings.steps[step].failCode) << std::to_string(step);
    for (int request = 0; request < kSimRequestKinds; ++request)
        EXPECT_EQ(static_cast<uint32_t>(10 + request),
                    settings.status[request]) << std::to_string(request);
    EXPECT_EQ(SimFault::AccessViolation, settings.steps[kSimStepVersion].fault);
    EXPECT_EQ(SimFault::DivideByZero, settings.steps[kSimStepCnt0].fault);
    EXPECT_EQ(SimFault::DivideByZero, settings.steps[kSimStepDout].fault);
    EXPECT_EQ(SimFault::None, settings.steps[kSimStepInit].fault);
    EXPECT_EQ(SimFault::Raise, settings.steps[kSimStepSend1].fault);
    EXPECT_EQ(0xE0001234u, settings.steps[kSimStepSend1].raiseCode);
    // fault and raise are one setting: the later line counts.
    EXPECT_EQ(SimFault::Raise, settings.steps[kSimStepError].fault);
    EXPECT_EQ(0xE06D7363u, settings.steps[kSimStepError].raiseCode);
    EXPECT_EQ(SimFault::None, settings.steps[kSimStepDone].fault);
    EXPECT_TRUE(settings.steps[kSimStepVersion].setsX87);
    EXPECT_EQ(0x027Fu, settings.steps[kSimStepVersion].x87ControlWord);
    EXPECT_EQ(0x1332u, settings.steps[kSimStepInit].x87ControlWord);
    EXPECT_FALSE(settings.steps[kSimStepInit].setsMxcsr);
    EXPECT_TRUE(settings.steps[kSimStepAin0].setsMxcsr);
    EXPECT_EQ(0x7F80u, settings.steps[kSimStepAin0].mxcsr);
    EXPECT_EQ(0xFFFFu, settings.steps[kSimStepDone].mxcsr);
    EXPECT_FALSE(settings.steps[kSimStepCnt0].setsX87);
    EXPECT_EQ(std::string(""), settings.texts.at(0));
    EXPECT_EQ(std::string("hex ; # kept"), settings.texts.at(16));
    EXPECT_EQ(std::string("\xE8\x9A"), settings.texts.at(4294967295u));
}

TEST(Simulator, InjectedFailureReturnsItsCodeAndWritesNothing) {
    struct Case {
        const char* settings;
        // Makes the step's call with guarded records; true when untouched.
        bool (*call)(uint32_t& result);
    };
    static const Case cases[] = {
        {"fail.Version = 4294967295",
         [](uint32_t& r) {
             Guarded<uint32_t> version;
             r = QUILM6283_Version(version.get());
             return version.Untouched();
         }},
        {"fail.Init = 4294967295",
         [](uint32_t& r) {
             InitParams params = {};
             Guarded<LinkHandle> link;
             r = QUILM6283_Init(link.get(), &params);
             return link.Untouched();
         }},
        {"fail.SetConfig = 4294967295",
         [](uint32_t& r) {
             const LinkHandle link = OpenLink();
             r = QUILM6283_SetConfig(link, 19200, 5, 1);
             int32_t s[3] = {};
             QUILM6283_GetConfig(link, &s[0], &s[1], &s[2]);
             return s[0] == 9600 && SendOne(link, kAin0).result == kSimOutOfOrder;
         }},
        {"fail.GetConfig = 4294967295",
         [](uint32_t& r) {
             Guarded<int32_t> s1, s2, s3;
             r = QUILM6283_GetConfig(OpenConfiguredLink(), s1.get(), s2.get(), s3.get());
             return s1.Untouched() && s2.Untouched() && s3.Untouched();
         }},
        {"fail.Send1 = 4294967295",
         [](uint32_t& r) {
             RequestBatch requests = {};
             for (int k = 0; k < 3; ++k) requests[k] = kIdentity[k];
             Guarded<ReplyBatch> replies;
             r = QUILM6283_Send1(OpenConfiguredLink(), &requests, replies.get(), 3);
             return replies.Untouched();
         }},
    };
    for (const Case& c : cases) {
        FreshModule module(c.settings);
        uint32_t result = 0;
        const bool untouched = c.call(result);
        EXPECT_EQ(4294967295u, result) << c.settings;
        EXPECT_TRUE(untouched) << c.settings;
    }
}

TEST(Simulator, InjectedFailureOfErrorAndDone) {
    FreshModule module("fail.Error = 77\nfail.Done = 78\n");
    ErrorText text;
    std::memset(text, kPoisonByte, sizeof text);
    EXPECT_EQ(77u, QUILM6283_Error(0, &text));
    EXPECT_TRUE(Guarded<ErrorText>::Poisoned(text, sizeof text));
    LinkHandle link = OpenConfiguredLink();
    const LinkHandle open = link;
    EXPECT_EQ(78u, QUILM6283_Done(&link));
    EXPECT_EQ(open, link);
    // The link is still open.
    EXPECT_EQ(0u, SendOne(link, kAin0).result);
}

// Each step leaves the state it is set to, after its argument checks, and
// only that step.
TEST(Simulator, InjectedFloatingPointStateIsLeftByItsStep) {
    FreshModule module("x87.Version = 0x027F\nmxcsr.Init = 0x7F80\n"
                       "x87.ain0 = 0x0F7F\nmxcsr.ain0 = 0x9FC0\n");
    LoadProgramFpuState();
    EXPECT_EQ(static_cast<uint32_t>(kSimNullAddress), QUILM6283_Version(nullptr));
    EXPECT_TRUE(HasProgramControlWords(CurrentFpuState())) << "refused Version";

    uint32_t version = 0;
    EXPECT_EQ(0u, QUILM6283_Version(&version));
    FpuState left = CurrentFpuState();
    LoadProgramFpuState();
    EXPECT_EQ(0x027Fu, left.x87Control);
    EXPECT_EQ(kProgramMxcsr, left.mxcsr & ~0x3Fu);

    const LinkHandle link = OpenLink();
    left = CurrentFpuState();
    LoadProgramFpuState();
    EXPECT_EQ(kProgramX87ControlWord, left.x87Control);
    EXPECT_EQ(0x7F80u, left.mxcsr & ~0x3Fu);

    EXPECT_EQ(0u, QUILM6283_SetConfig(link, 9600, 100, 2));
    EXPECT_EQ(0u, SendOne(link, kCnt0).result);
    EXPECT_TRUE(HasProgramControlWords(CurrentFpuState())) << "SetConfig and CNT0";

    EXPECT_EQ(0u, SendOne(link, kAin0).result);
    left = CurrentFpuState();
    LoadProgramFpuState();
    EXPECT_EQ(0x0F7Fu, left.x87Control);
    EXPECT_EQ(0x9FC0u, left.mxcsr & ~0x3Fu);
}

TEST(Simulator, InjectedSendFailureHitsOnlyItsRequest) {
    const struct {
        const char* settings;
        const Request* failing;
    } cases[] = {
        {"fail.ain0 = 1000", &kAin0},
        {"fail.cnt0 = 1000", &kCnt0},
        {"fail.din = 1000", &kDin},
        {"fail.dout = 1000", &kDout},
    };
    const Request* all[] = {&kAin0, &kCnt0, &kDin, &kDout};
    for (const auto& c : cases) {
        FreshModule module(c.settings);
        const LinkHandle link = OpenConfiguredLink();
        for (const Request* request : all) {
            uint32_t result = kPoison;
            const bool untouched = GuardedSend(link, *request, result);
            const std::string label = std::string(c.settings) + " / " + std::to_string(request->Word2);
            EXPECT_EQ(request == c.failing ? 1000u : 0u, result) << label;
            EXPECT_EQ(request == c.failing, untouched) << label;
        }
        // The batch of Send1 is not a QUILM6283_Send step.
        RequestBatch requests = {};
        requests[0] = *c.failing;
        ReplyBatch replies = {};
        EXPECT_EQ(0u, QUILM6283_Send1(link, &requests, &replies, 1)) << c.settings;
        EXPECT_EQ(0u, replies[0].Status) << c.settings;
    }
}

TEST(Simulator, InjectedStatusRidesOnTheReply) {
    FreshModule module("status.identity1 = 7\nstatus.cnt0 = 2\n");
    const LinkHandle link = OpenConfiguredLink();
    RequestBatch requests = {};
    for (int k = 0; k < 3; ++k) requests[k] = kIdentity[k];
    ReplyBatch replies = {};
    EXPECT_EQ(0u, QUILM6283_Send1(link, &requests, &replies, 3));
    CheckReply("identity 0", replies[0], 'Q', 'S', 'I', 'M', 0);
    CheckReply("identity 1", replies[1], 0, 0, 0, 0, 7);
    CheckReply("identity 2", replies[2], '0', '1', '0', '0', 0);

    EXPECT_EQ(0u, SendOne(link, kAin0).status);
    const SendResult cnt0 = SendOne(link, kCnt0);
    EXPECT_EQ(0u, cnt0.result);
    EXPECT_EQ(2u, cnt0.status);
    CheckReply("cnt0", cnt0.reply, 0, 0, 0, 0, 2);
}

TEST(Simulator, InjectedTextsReplaceTheBuiltInOnes) {
    const std::string longText(2000, 'L');
    FreshModule module(("text.0 =\ntext.3 = Spoj ; zavren # 3\ntext.7 = \xE8\n"
                        "text.1 = " + longText + "\n").c_str());
    ErrorText text;
    std::memset(text, kPoisonByte, sizeof text);
    EXPECT_EQ(0u, QUILM6283_Error(0, &text));
    bool allZero = true;
    for (uint32_t word : text) allZero = allZero && word == 0;
    EXPECT_TRUE(allZero);

    EXPECT_EQ(std::string("Spoj ; zavren # 3"), TextOf(3));
    EXPECT_EQ(0u, QUILM6283_Error(7, &text));
    EXPECT_EQ(0xE8u, text[0]);
    EXPECT_EQ(0u, text[1]);
    EXPECT_EQ(longText.substr(0, 1023), TextOf(1));
    EXPECT_EQ(std::string(SimCodeTextFor(kSimBadCount)), TextOf(kSimBadCount));
}

TEST(Simulator, HangKeysAreParsedPerStep) {
    const char* const steps[kSimSteps] = {"Version", "Init", "SetConfig", "GetConfig", "Send1", "ain0",
                                          "cnt0",    "din",  "dout",      "Error",     "Done"};
    for (int step = 0; step < kSimSteps; ++step) {
        const SimSettings settings = Parsed(std::string("HANG.") + steps[step] + " = 1\n");
        for (int other = 0; other < kSimSteps; ++other)
            EXPECT_EQ(other == step, settings.steps[other].hangs) << steps[step] << " / " << steps[other];
    }
    const SimSettings settings = Parsed("hang.cnt0 = 0x10\nhang.Done = 1\nhang.Done = 0\n");
    EXPECT_TRUE(settings.steps[kSimStepCnt0].hangs);
    EXPECT_FALSE(settings.steps[kSimStepDone].hangs);
}

// ---- Calls that never return --------------------------------------------------

namespace {

struct CallOutcome {
    bool returned = false;
    uint32_t result = 0;
};

// Makes the call on a thread of its own and waits for it at most `wait`. A
// call that does not return is left behind, asleep inside the module; the
// process ends all the same. The call keeps its records on its own stack.
CallOutcome CallOnThread(uint32_t (*call)(LinkHandle), LinkHandle link, std::chrono::milliseconds wait) {
    struct Shared {
        std::mutex lock;
        std::condition_variable changed;
        CallOutcome outcome;
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, call, link] {
        const uint32_t result = call(link);
        std::lock_guard<std::mutex> hold(shared->lock);
        shared->outcome.returned = true;
        shared->outcome.result = result;
        shared->changed.notify_all();
    }).detach();
    std::unique_lock<std::mutex> hold(shared->lock);
    shared->changed.wait_for(hold, wait, [&] { return shared->outcome.returned; });
    return shared->outcome;
}

uint32_t SendRequest(LinkHandle link, const Request& request, bool withStatus) {
    RequestBatch requests = {};
    requests[0] = request;
    ReplyBatch replies = {};
    uint32_t aux = 0, status = 0;
    return QUILM6283_Send(link, &requests, &replies, &aux, withStatus ? &status : nullptr);
}

struct HangCase {
    const char* name;
    const char* settings;
    uint32_t (*call)(LinkHandle configuredLink);
    bool hangs;
    uint32_t result;  // when it returns
};

void PrintTo(const HangCase& c, std::ostream* out) { *out << c.name; }

const HangCase kHangCases[] = {
    {"Cnt0SetToHang", "hang.cnt0 = 1", [](LinkHandle link) { return SendRequest(link, kCnt0, true); }, true, 0},
    {"Ain0BesideAHangingCnt0", "hang.cnt0 = 1",
     [](LinkHandle link) { return SendRequest(link, kAin0, true); }, false, 0},
    // The arguments are checked first: a refused call still returns.
    {"Cnt0RefusedBeforeItHangs", "hang.cnt0 = 1",
     [](LinkHandle link) { return SendRequest(link, kCnt0, false); }, false, kSimNullAddress},
    {"VersionSetToHang", "hang.Version = 1",
     [](LinkHandle) {
         uint32_t version = 0;
         return QUILM6283_Version(&version);
     },
     true, 0},
    {"VersionHangCleared", "hang.Version = 1\nhang.Version = 0",
     [](LinkHandle) {
         uint32_t version = 0;
         return QUILM6283_Version(&version);
     },
     false, 0},
    // The hang comes before the injected failure.
    {"DoneHangsBeforeItFails", "hang.Done = 7\nfail.Done = 9",
     [](LinkHandle link) { return QUILM6283_Done(&link); }, true, 0},
    // The configured link's Init started run 1; another Init starts run 2.
    {"Cnt0HangsInItsRun", "hang.cnt0 = 1 runs 1",
     [](LinkHandle link) { return SendRequest(link, kCnt0, true); }, true, 0},
    {"Cnt0ReturnsBeforeItsRun", "hang.cnt0 = 1 runs 2",
     [](LinkHandle link) { return SendRequest(link, kCnt0, true); }, false, 0},
    {"Cnt0HangsInTheSecondRun", "hang.cnt0 = 1 every 2",
     [](LinkHandle) { return SendRequest(OpenConfiguredLink(), kCnt0, true); }, true, 0},
    {"Cnt0ReturnsAfterItsRuns", "hang.cnt0 = 1 runs 1",
     [](LinkHandle) { return SendRequest(OpenConfiguredLink(), kCnt0, true); }, false, 0},
};

class SimulatorHang : public ::testing::TestWithParam<HangCase> {};

TEST_P(SimulatorHang, OnlyTheCallSetToHangDoesNotReturn) {
    const HangCase& c = GetParam();
    FreshModule module(c.settings);
    const LinkHandle link = OpenConfiguredLink();
    // Long enough for any call that returns; a hanging one is given 300 ms.
    const CallOutcome outcome =
        CallOnThread(c.call, link, c.hangs ? std::chrono::milliseconds(300) : std::chrono::milliseconds(10000));
    EXPECT_EQ(!c.hangs, outcome.returned);
    if (!c.hangs) {
        EXPECT_EQ(c.result, outcome.result);
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, SimulatorHang, ::testing::ValuesIn(kHangCases),
                         [](const ::testing::TestParamInfo<HangCase>& row) { return std::string(row.param.name); });

}  // namespace

#ifdef _WIN32
// ---- A raised exception that returns --------------------------------------------

namespace {

// Under Wine a vectored handler may continue even a non-continuable
// exception, and RaiseException then returns (Windows raises
// STATUS_NONCONTINUABLE_EXCEPTION instead); mingw-w64's thread library does
// so for 0x406D1388, the thread-naming code. This handler continues one code
// of its own and notes how it was raised.
constexpr DWORD kContinuedCode = 0xE0C0FFEE;

struct ContinuedRaises {
    int count = 0;
    DWORD flags = 0;
};
ContinuedRaises g_continued;

LONG CALLBACK ContinueOurCode(EXCEPTION_POINTERS* info) {
    if (info->ExceptionRecord->ExceptionCode != kContinuedCode) return EXCEPTION_CONTINUE_SEARCH;
    ++g_continued.count;
    g_continued.flags = info->ExceptionRecord->ExceptionFlags;
    return EXCEPTION_CONTINUE_EXECUTION;
}

struct RaiseCase {
    const char* name;
    std::string settings;   // with kContinuedCode raised in the step
    std::string (*call)();  // what the call returned and wrote
    std::string expected;
};

void PrintTo(const RaiseCase& c, std::ostream* out) { *out << c.name; }

std::string VersionCall() {
    uint32_t version = 0;
    const uint32_t result = QUILM6283_Version(&version);
    return "result " + std::to_string(result) + " version " + std::to_string(version);
}

std::string InitCall() {
    InitParams params = {};
    LinkHandle link = 0;
    const uint32_t result = QUILM6283_Init(&link, &params);
    return "result " + std::to_string(result) + (link != 0 ? " opened" : " no link");
}

std::string Cnt0Call() {
    const SendResult sent = SendOne(OpenConfiguredLink(), kCnt0);
    return "result " + std::to_string(sent.result) + " status " + std::to_string(sent.status) + " bytes " +
           std::to_string(sent.reply.Byte0) + " " + std::to_string(sent.reply.Byte1);
}

std::string ErrorCall() { return "text \"" + TextOf(5) + "\""; }

std::string RaiseIn(const char* step) { return std::string("raise.") + step + " = 0xE0C0FFEE\n"; }

const RaiseCase kRaiseCases[] = {
    {"VersionWorks", RaiseIn("Version"), VersionCall, "result 0 version 102"},
    {"VersionFails", RaiseIn("Version") + "fail.Version = 77", VersionCall, "result 77 version 0"},
    {"InitOpensALink", RaiseIn("Init"), InitCall, "result 0 opened"},
    {"Cnt0Answers", RaiseIn("cnt0") + "cnt0 = 42 7 0 0", Cnt0Call, "result 0 status 0 bytes 42 7"},
    {"Cnt0CarriesItsStatus", RaiseIn("cnt0") + "status.cnt0 = 9", Cnt0Call, "result 0 status 9 bytes 0 0"},
    {"ErrorWritesItsText", RaiseIn("Error") + "text.5 = Pet", ErrorCall, "text \"Pet\""},
    {"ErrorFails", RaiseIn("Error") + "fail.Error = 78", ErrorCall, "text \"<Error refused>\""},
};

class SimulatorRaiseReturns : public ::testing::TestWithParam<RaiseCase> {};

TEST_P(SimulatorRaiseReturns, TheStepGoesOnAsItsOtherSettingsSay) {
    const RaiseCase& c = GetParam();
    FreshModule module(c.settings.c_str());
    g_continued = ContinuedRaises{};
    void* handler = AddVectoredExceptionHandler(1, ContinueOurCode);
    ASSERT_NE(nullptr, handler);
    const std::string seen = c.call();
    RemoveVectoredExceptionHandler(handler);
    EXPECT_EQ(c.expected, seen);
    EXPECT_EQ(1, g_continued.count);
    EXPECT_EQ(static_cast<DWORD>(EXCEPTION_NONCONTINUABLE), g_continued.flags);
}

INSTANTIATE_TEST_SUITE_P(Steps, SimulatorRaiseReturns, ::testing::ValuesIn(kRaiseCases),
                         [](const ::testing::TestParamInfo<RaiseCase>& row) { return std::string(row.param.name); });

}  // namespace
#endif
