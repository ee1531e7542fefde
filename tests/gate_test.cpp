// The library gate against a misbehaving double. Whatever floating-point
// state a call leaves, and whether it returns or raises, the program's own
// state is back once the wrapper is left; an exception raised inside a call
// comes out of the wrapper as LibraryCallError with the operation, the code
// and its message. Natively the double throws instead of raising (no structured
// exceptions there), which still shows the state restored on the way out.
// On 32-bit Windows, callees that read or write a word past a guarded
// record's end are named for what they did.
#include <cstdint>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "probe/containment.h"
#include "probe/fpu.h"
#include "probe/guarded_records.h"
#include "probe/records.h"
#include "tests/fpu_state.h"
#include "tests/library_double.h"
#include "probe/library_gate.h"
#include "probe/library_call_error.h"

namespace gate = probe::gate;
using probe::LibraryCallError;
using probe::LoadProgramFpuState;

namespace {

constexpr int kOperations = probe::kOperationCount;

// Working storage for one call of any operation.
struct Storage {
    LinkHandle link = 0x2A;
    int32_t settings[3] = {};
    uint32_t version = 0;
    uint32_t auxOut = 0;
    uint32_t status = 0;
    InitParams initParams = {};
    RequestBatch requests = {};
    ReplyBatch replies = {};
    ErrorText errorText = {};
};

uint32_t CallThroughGate(Operation operation, Storage& s) {
    switch (operation) {
    case Operation::Version: return gate::Version(&s.version);
    case Operation::Init: return gate::Init(&s.link, &s.initParams);
    case Operation::SetConfig: return gate::SetConfig(s.link, 9600, 100, 2);
    case Operation::GetConfig:
        return gate::GetConfig(s.link, &s.settings[0], &s.settings[1], &s.settings[2]);
    case Operation::Send1: return gate::Send1(s.link, &s.requests, &s.replies, 3);
    case Operation::Send:
        return gate::Send(s.link, &s.requests, &s.replies, &s.auxOut, &s.status);
    case Operation::Error: return gate::Error(7, &s.errorText);
    case Operation::Done: return gate::Done(&s.link);
    }
    return 0xFFFFFFFFu;
}

Misbehaviour LeavesX87(uint16_t controlWord, bool pending = false) {
    Misbehaviour m;
    m.setsX87 = true;
    m.x87ControlWord = controlWord;
    m.pendingX87 = pending;
    return m;
}

Misbehaviour LeavesMxcsr(uint32_t mxcsr, Misbehaviour m = Misbehaviour()) {
    m.setsMxcsr = true;
    m.mxcsr = mxcsr;
    return m;
}

Misbehaviour LeavesOnX87Stack(int values) {
    Misbehaviour m;
    m.x87Pushes = values;
    return m;
}

Misbehaviour Raises(uint32_t code, Misbehaviour m = Misbehaviour()) {
    m.raiseCode = code;
    return m;
}

struct Case {
    const char* name;
    Misbehaviour misbehaviour;
    const char* message;  // of the exception the wrapper throws; nullptr: none
};

const Case kCases[] = {
    {"X87DoublePrecision", LeavesX87(0x027F), nullptr},
    {"X87RoundTowardZero", LeavesX87(0x0F7F), nullptr},
    // The unmasked division by zero is pending: the next waiting x87
    // instruction would fault.
    {"X87UnmaskedWithPendingException", LeavesX87(0x1332, true), nullptr},
    {"MxcsrRoundTowardZero", LeavesMxcsr(0x7F80), nullptr},
    {"MxcsrFlushToZeroDenormalsAreZero", LeavesMxcsr(0x9FC0), nullptr},
    {"MxcsrAllUnmasked", LeavesMxcsr(0x0000), nullptr},
    {"X87StackFull", LeavesOnX87Stack(8), nullptr},
    {"X87OneValueOnTheStack", LeavesOnX87Stack(1), nullptr},
    {"RaisesWithTheX87StackFull", Raises(0xE0001234, LeavesOnX87Stack(8)), "External exception E0001234"},
    {"RaisesItsOwnCode", Raises(0xE0001234), "External exception E0001234"},
    {"RaisesForeignCppException", Raises(0xE06D7363), "External exception E06D7363"},
    {"RaisesAfterChangingBothStates",
     Raises(0xE0001234, LeavesMxcsr(0x7F80, LeavesX87(0x027F))), "External exception E0001234"},
    {"RaisesWithPendingUnmaskedException",
     Raises(0xE0001234, LeavesMxcsr(0x0000, LeavesX87(0x1332, true))),
     "External exception E0001234"},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class GateMisbehaviour : public ::testing::TestWithParam<Case> {};

TEST_P(GateMisbehaviour, ProgramStateIsBackAfterEveryOperation) {
    const Case& c = GetParam();
    for (int index = 0; index < kOperations; ++index) {
        const Operation operation = static_cast<Operation>(index);
        const std::string label = OperationName(operation);
        ResetLibraryDouble().misbehaviour[index] = c.misbehaviour;
        LoadProgramFpuState();
        Storage storage;

        std::string thrown;
        std::string thrownIn;
        uint32_t code = 0;
        try {
            CallThroughGate(operation, storage);
        } catch (const LibraryCallError& error) {
            thrown = error.what();
            thrownIn = error.Operation();
            code = error.Code().value_or(0);
        }
        const FpuState after = CurrentFpuState();

        EXPECT_TRUE(HasProgramControlWords(after)) << label << ": " << Show(after);
        EXPECT_TRUE(NoX87ExceptionFlags(after)) << label << ": " << Show(after);
        EXPECT_TRUE(X87StackEmpty(after)) << label << ": " << Show(after);
        EXPECT_EQ(c.message ? c.message : "", thrown) << label;
        EXPECT_EQ(c.misbehaviour.raiseCode, code) << label;
        EXPECT_EQ(c.message ? "QUILM6283_" + label : "", thrownIn);
        ASSERT_EQ(1u, RecordedCalls().size()) << label;
        EXPECT_EQ(operation, RecordedCalls()[0].operation) << label;
    }
}

INSTANTIATE_TEST_SUITE_P(Gate, GateMisbehaviour, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& row) {
                             return std::string(row.param.name);
                         });

// The wrapper hands the library's arguments through and its result back.
TEST(Gate, ArgumentsAndResultsPassThrough) {
    LibraryScript& script = ResetLibraryDouble();
    script.version = 102435;
    script.link = 0x5A17;
    script.getConfigResult = 4294967295u;
    Storage storage;
    storage.link = 0;
    EXPECT_EQ(0u, gate::Version(&storage.version));
    EXPECT_EQ(102435u, storage.version);
    EXPECT_EQ(0u, gate::Init(&storage.link, &storage.initParams));
    EXPECT_EQ(0x5A17u, storage.link);
    EXPECT_EQ(0u, gate::SetConfig(storage.link, 9600, 100, 2));
    EXPECT_EQ(4294967295u, gate::GetConfig(storage.link, &storage.settings[0],
                                           &storage.settings[1], &storage.settings[2]));
    ASSERT_EQ(4u, RecordedCalls().size());
    EXPECT_EQ(0x5A17u, RecordedCalls()[2].link);
    EXPECT_EQ(9600, RecordedCalls()[2].settings[0]);
    EXPECT_EQ(100, RecordedCalls()[2].settings[1]);
    EXPECT_EQ(2, RecordedCalls()[2].settings[2]);
}

// Each setting the library reads back arrives at its own address.
TEST(Gate, GetConfigWritesEachSettingToItsOwnAddress) {
    LibraryScript& script = ResetLibraryDouble();
    script.readBack[0] = 19200;
    script.readBack[1] = 250;
    script.readBack[2] = 7;
    int32_t baudRate = -1;
    int32_t timeoutMs = -2;
    int32_t retries = -3;
    EXPECT_EQ(0u, gate::GetConfig(0x2A, &baudRate, &timeoutMs, &retries));
    EXPECT_EQ(19200, baudRate);
    EXPECT_EQ(250, timeoutMs);
    EXPECT_EQ(7, retries);
    ASSERT_EQ(1u, RecordedCalls().size());
    EXPECT_EQ(0x2Au, RecordedCalls()[0].link);
}

// What the interceptors' exception says of the library's attempt to end the
// process or the probe's thread.
struct EndingCase {
    const char* name;
    uint32_t code;
    std::vector<uintptr_t> parameters;
    const char* message;  // nullptr: not an attempt
};

void PrintTo(const EndingCase& c, std::ostream* out) { *out << c.name; }

const EndingCase kEndingCases[] = {
    {"EndsTheProcess", probe::kEndingAttemptCode, {probe::kEndsProcess, 0},
     "QUILM6283_Init tried to end the process with exit code 0"},
    {"EndsTheProcessWithAllBitsSet", probe::kEndingAttemptCode, {probe::kEndsProcess, 0xFFFFFFFF},
     "QUILM6283_Init tried to end the process with exit code 4294967295"},
    {"EndsTheThread", probe::kEndingAttemptCode, {probe::kEndsThread, 7},
     "QUILM6283_Init tried to end the probe's thread with exit code 7"},
    {"Aborts", probe::kEndingAttemptCode, {probe::kAborts, 3}, "QUILM6283_Init tried to abort the process"},
    {"UnknownKind", probe::kEndingAttemptCode, {3, 0}, nullptr},
    {"OneParameter", probe::kEndingAttemptCode, {probe::kEndsProcess}, nullptr},
    {"AnotherCode", 0xE0514559, {probe::kEndsProcess, 0}, nullptr},
};

class EndingAttempt : public ::testing::TestWithParam<EndingCase> {};

TEST_P(EndingAttempt, IsNamedWithItsOperation) {
    const EndingCase& c = GetParam();
    EXPECT_EQ(c.message ? std::optional<std::string>(c.message) : std::nullopt,
              probe::EndingAttempt("QUILM6283_Init", c.code, c.parameters));
}

INSTANTIATE_TEST_SUITE_P(Gate, EndingAttempt, ::testing::ValuesIn(kEndingCases),
                         [](const ::testing::TestParamInfo<EndingCase>& row) {
                             return std::string(row.param.name);
                         });

#if defined(_WIN32) && defined(__i386__)

// A library that takes a record's size to be one word more than it is:
// __stdcall, the record and the words it reads or writes.
__attribute__((noinline)) uint32_t __stdcall ReadsWords(const volatile uint32_t* record, uint32_t words) {
    uint32_t sum = 0;
    for (uint32_t word = 0; word < words; ++word) sum += record[word];
    return sum;
}

__attribute__((noinline)) uint32_t __stdcall WritesWords(volatile uint32_t* record, uint32_t words) {
    for (uint32_t word = 0; word < words; ++word) record[word] = 0x5354;
    return 0;
}

struct PastEndCase {
    const char* name;
    const void* function;
    size_t record;  // of kPastEndLayouts
    const char* message;
};

void PrintTo(const PastEndCase& c, std::ostream* out) { *out << c.name; }

const probe::GuardedRecordLayout kPastEndLayouts[] = {
    {"its version word", 4},
    {"its 1024-word text", 4096},
};

const PastEndCase kPastEndCases[] = {
    {"ReadsPastTheText", reinterpret_cast<const void*>(&ReadsWords), 1,
     "QUILM6283_Error read past the end of its 1024-word text"},
    {"WritesPastTheText", reinterpret_cast<const void*>(&WritesWords), 1,
     "QUILM6283_Error wrote past the end of its 1024-word text"},
    {"ReadsPastTheVersionWord", reinterpret_cast<const void*>(&ReadsWords), 0,
     "QUILM6283_Error read past the end of its version word"},
    {"WritesPastTheVersionWord", reinterpret_cast<const void*>(&WritesWords), 0,
     "QUILM6283_Error wrote past the end of its version word"},
};

class GatePastEnd : public ::testing::TestWithParam<PastEndCase> {};

TEST_P(GatePastEnd, SaysWhetherItReadOrWrote) {
    const PastEndCase& c = GetParam();
    const probe::GuardedRecords records(kPastEndLayouts, 2);
    const uint32_t words[] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(records.At(c.record))),
                              static_cast<uint32_t>(kPastEndLayouts[c.record].size / 4 + 1)};
    std::string message = "<no exception>";
    std::optional<uint32_t> code;
    try {
        gate::CallChecked("QUILM6283_Error", c.function, words, 2);
    } catch (const LibraryCallError& error) {
        message = error.what();
        code = error.Code();
    }
    EXPECT_EQ(c.message, message);
    EXPECT_EQ(std::optional<uint32_t>(0xC0000005), code);
}

INSTANTIATE_TEST_SUITE_P(Gate, GatePastEnd, ::testing::ValuesIn(kPastEndCases),
                         [](const ::testing::TestParamInfo<PastEndCase>& row) {
                             return std::string(row.param.name);
                         });

#endif

// After a call the gate checks the records that call was given, not the
// others: a check value changed in front of a record the call was not
// passed is no fault of that call.
TEST(GateRecords, ChecksTheRecordsTheCallWasGiven) {
    ResetToHealthyModule();
    const probe::GuardedRecords records(probe::kRecordLayouts, probe::kRecordCount);
    static_cast<uint8_t*>(records.At(probe::kErrorTextRecord))[-1] = 0;
    auto* version = static_cast<uint32_t*>(records.At(probe::kVersionRecord));
    std::string versionMessage = "<no exception>";
    try {
        gate::Version(version);
    } catch (const LibraryCallError& error) {
        versionMessage = error.what();
    }
    EXPECT_EQ("<no exception>", versionMessage);
    std::string errorMessage = "<no exception>";
    try {
        gate::Error(0, static_cast<ErrorText*>(records.At(probe::kErrorTextRecord)));
    } catch (const LibraryCallError& error) {
        errorMessage = error.what();
    }
    EXPECT_EQ("QUILM6283_Error wrote before the start of its 1024-word text", errorMessage);
}

}  // namespace
