// A scripted stand-in for the eight library operations, linked in place of
// Quilm6283.dll. It answers from a script and records every call with its
// arguments.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "binding/Quilm6283.h"
#include "probe/operations.h"

using probe::Operation;

// "Version", "Init", ...
inline const char* OperationName(Operation operation) { return probe::Info(operation).shortName; }

struct RecordedCall {
    Operation operation;
    LinkHandle link = 0;          // the link passed by value; for Done the handle at the address
    int32_t settings[3] = {};     // SetConfig values
    int32_t count = 0;            // Send1 count
    uint32_t code = 0;            // Error code
    bool initParamsAllZero = false;
    int32_t initParams[QUILM6283_INIT_PARAM_WORDS] = {};  // Init's words as passed
    Request requests[3] = {};     // elements 0..2 of the request batch as passed
    bool nullArgument = false;    // some address argument was null
};

// What an operation does after its work, before it returns: leave the x87
// unit and SSE with a state of its own, and raise an exception.
struct Misbehaviour {
    bool setsX87 = false;
    uint16_t x87ControlWord = 0;
    bool pendingX87 = false;  // an x87 division by zero flagged first, while masked
    bool setsMxcsr = false;
    uint32_t mxcsr = 0;
    // Values left on the x87 register stack (8: full).
    int x87Pushes = 0;
    // Nonzero: on 32-bit Windows RaiseException with this code; elsewhere,
    // where there are no structured exceptions, StructuredException is thrown.
    uint32_t raiseCode = 0;
    // Raised with two parameters, as Wine's stub for a missing export raises
    // 0x80000100: the DLL's and the function's names. Natively the message
    // is the one the fault guard makes of them.
    const char* missingExport[2] = {nullptr, nullptr};
};

struct LibraryScript {
    uint32_t version = 105;
    LinkHandle link = 0x2A;
    int32_t readBack[3] = {9600, 100, 2};

    uint32_t versionResult = 0;
    uint32_t initResult = 0;
    uint32_t setConfigResult = 0;
    uint32_t getConfigResult = 0;
    uint32_t send1Result = 0;
    uint32_t doneResult = 0;
    // For the 1st..4th call of QUILM6283_Send (AIN0, CNT0, DIN, DOUT).
    uint32_t sendResult[4] = {};
    uint32_t sendStatus[4] = {};
    uint32_t sendAux[4] = {};
    // Send1 and Send write their replies, AuxOut and Status even when they
    // return a nonzero code, as a library may.
    bool writeOnFailure = false;

    // Replies written by Send1 (elements 0..2) and by each Send (element 0).
    Reply identity[3] = {};
    Reply single[4] = {};

    // Texts by code; a code without text gets "text <code>". When rawText is
    // not empty its words are copied into the ErrorText instead, for any code.
    std::map<uint32_t, std::string> texts;
    std::vector<uint32_t> rawText;

    // Error writes `words` words from word `offset` of its text on, after
    // the text: past its end (offset 1024) or before its start (-1).
    struct StrayWrite {
        int offset;
        int words;
    };
    std::optional<StrayWrite> errorTextStray;

    // By operation, in the order of Operation.
    Misbehaviour misbehaviour[probe::kOperationCount];
    // Set: only the run's Send of this index (0: AIN0 ... 3: DOUT) does
    // what Send's misbehaviour says.
    std::optional<int> raiseInSend;

    // Called as each QUILM6283_Init starts, with the run it begins (from 1),
    // so that a script can change from run to run.
    std::function<void(LibraryScript& script, int run)> eachRun;

    // Every call sleeps this long before it does anything else.
    uint32_t delayMs = 0;
    // How long each operation's calls take on the double's own clock
    // (ScriptedClock), by operation; it moves only as a call runs.
    uint32_t callMicroseconds[probe::kOperationCount] = {};
    // The call that does not return until ReleaseHungCall() (or, so that a
    // test cannot hang, kHangBoundMs): the `occurrence`-th call (from 0) of
    // `operation`. It has been recorded when it starts to wait.
    struct HangingCall {
        Operation operation;
        int occurrence;
    };
    std::optional<HangingCall> hang;
};

const uint32_t kHangBoundMs = 20000;

// The double's clock: each call moves it on by its callMicroseconds.
std::chrono::steady_clock::time_point ScriptedClock();

// Clears the record and puts a fresh script in place.
LibraryScript& ResetLibraryDouble();
// The same, scripted as a module that answers every step: library version
// 105, identity "ABCD" "EFGH" "0102", AIN0 12.345, CNT0 305419896,
// DIN 0000A5F0h, DOUT FFFFFFFFh. Texts and the link are the fresh script's.
LibraryScript& ResetToHealthyModule();
LibraryScript& Script();
const std::vector<RecordedCall>& RecordedCalls();

// True while the scripted hanging call waits. Safe to ask from any thread:
// what the waiting call's thread did before it began to wait is then seen.
bool CallIsHanging();
// Lets the hanging call go on (now, or as it gets there); it then does what
// the rest of the script says. ResetLibraryDouble takes the release back.
void ReleaseHungCall();
// True when the hanging call waited kHangBoundMs without a release.
bool HangWasBounded();

// Data words of a reply.
Reply ReplyOf(uint32_t byte0, uint32_t byte1, uint32_t byte2, uint32_t byte3, uint32_t status = 0);
