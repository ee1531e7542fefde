// What the simulated module answers and which failures it injects, as read
// from the settings file Quilm6283.ini.
//
//   version = <uint32>                    library version x100
//   module_type = <exactly 8 characters>  identity parts 0 and 1
//   module_version = <exactly 4 chars>    identity part 2
//   identity0 | identity1 | identity2 | ain0 | cnt0 | din | dout = <w0> <w1> <w2> <w3>
//                                         the four data words of that reply
//   <value>.step = [-]<uint32>            the value changes by this from run
//                                         to run (AIN0: in units of its last
//                                         decimal, at most 8388607 either way)
//   <value>.toggle = <mask>               even runs XOR the value's bytes with
//                                         the mask (AIN0: Byte0..Byte2 only)
//   <value>.cycle = <runs>                the step starts over after this many
//                                         runs (0: never)
//   aux = <uint32>                        AuxOut written by Send
//   fail.<step> = <code> [<runs>]         that step's call returns the code (0: none)
//   status.<request> = <status> [<runs>]  that request's reply carries the status
//   fault.<step> = access | divide [<runs>]
//                                         that step's call raises a fault
//   raise.<step> = <code> [<runs>]        that step's call raises an exception
//                                         with the code (RaiseException; 0: none)
//   hang.<step> = <number> [<runs>]       that step's call never returns (0: it does)
//   x87.<step> = <control word> [<runs>]  that step's call leaves this x87
//                                         control word (0..0xFFFF)
//   mxcsr.<step> = <value> [<runs>]       that step's call leaves this MXCSR
//                                         (0..0xFFFF)
//   text.<code> = <text>                  the text for that code
//
// Each QUILM6283_Init call starts the next run (sim_runs.h), a refused one
// too; calls before the first Init are in run 0. <runs> limits a setting to
// some runs; without it the setting holds in every run, run 0 too:
//   every <k>                             runs k, 2k, 3k, ...
//   every <k> from <r>                    runs r, r + k, r + 2k, ...
//   runs <a>                              run a alone
//   runs <a>-<b>                          runs a to b
// with k, r and a at least 1 and b at least a; a line whose <runs> does not
// parse is ignored. Run r of a value has the index k = r - 1, or
// (r - 1) mod cycle: it answers the value set plus k * step, toggled in
// even runs (details in sim_runs.h).
//
// Steps: Version Init SetConfig GetConfig Send1 ain0 cnt0 din dout Error Done
// (ain0..dout name the QUILM6283_Send carrying that request); fault and
// raise are one setting of the step. Requests: identity0..2, ain0, cnt0,
// din, dout; values: ain0, cnt0, din, dout. Numbers are decimal or 0x hex.
// Keys and the words of <runs> are matched without regard to case; blanks
// around keys and values are dropped. Lines starting with ';' or '#' are
// comments (a value has no trailing comment); lines that do not parse are
// ignored, each said with why; a later line overrides an earlier one, its
// runs too.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "simulator/sim_requests.h"
#include "simulator/sim_runs.h"

namespace sim {

enum SimStep {
    kSimStepVersion,
    kSimStepInit,
    kSimStepSetConfig,
    kSimStepGetConfig,
    kSimStepSend1,
    kSimStepAin0,  // QUILM6283_Send with the AIN0 request, and so on
    kSimStepCnt0,
    kSimStepDin,
    kSimStepDout,
    kSimStepError,
    kSimStepDone,
    kSimSteps,
};

// Raise: RaiseException with SimStepInjection::raiseCode.
enum class SimFault { None, AccessViolation, DivideByZero, Raise };

// Each injection with the runs it holds in.
struct SimStepInjection {
    uint32_t failCode = 0;  // returned instead of doing the step; 0 for none
    SimRuns failRuns;
    SimFault fault = SimFault::None;
    uint32_t raiseCode = 0;
    SimRuns faultRuns;  // of the fault or the raise
    bool hangs = false;  // the call never returns
    SimRuns hangRuns;
    // The floating-point state the step leaves, where set.
    bool setsX87 = false;
    uint16_t x87ControlWord = 0;
    SimRuns x87Runs;
    bool setsMxcsr = false;
    uint32_t mxcsr = 0;
    SimRuns mxcsrRuns;
};

struct SimSettings {
    uint32_t version = 102;
    // Byte0..Byte3 of the reply to each known request.
    uint32_t answers[kSimRequestKinds][4] = {
        {'Q', 'S', 'I', 'M'},    // identity part 0: module type, first half
        {'6', '2', '8', '3'},    // identity part 1: module type, second half
        {'0', '1', '0', '0'},    // identity part 2: module version
        {0x39, 0x30, 0x00, 4},   // AIN0: 12345 with 4 decimals, 1.2345
        {0x67, 0x12, 0x00, 0},   // CNT0: 4711
        {0xF0, 0xA5, 0x00, 0},   // DIN0-DIN31: 0x0000A5F0
        {0x81, 0x00, 0x00, 0},   // DOUT0-DOUT31: 0x00000081
    };
    uint32_t status[kSimRequestKinds] = {};
    SimRuns statusRuns[kSimRequestKinds];
    // Set for AIN0, CNT0, DIN and DOUT only: the identity stays as set.
    SimVariation variations[kSimRequestKinds];
    bool auxFixed = false;  // otherwise AuxOut is a running sequence number
    uint32_t aux = 0;
    SimStepInjection steps[kSimSteps];
    std::map<uint32_t, std::string> texts;  // replace the built-in texts
};

// The longest text a code can have: ErrorText less its zero word.
constexpr size_t kSimMaxTextLength = QUILM6283_ERROR_TEXT_WORDS - 1;

// Every key as the documents name it: "version", "fail.<step>",
// "<value>.step", each request's name for its data words, ...
std::vector<std::string> SettingsKeyForms();

// A line of the settings file that was ignored: its number, from 1, and
// why ("unknown key \"fail.Bogus\""); comments and blank lines are not.
struct IgnoredLine {
    size_t number;
    std::string why;
};

// Applies the lines of a settings file to `settings`; returns the lines it
// ignored, in their order.
std::vector<IgnoredLine> ApplySettingsText(std::string_view text, SimSettings& settings);

// A line for stderr for each: "Quilm6283.dll: Quilm6283.ini line 3 ignored:
// <why>\n"; "" for none.
std::string IgnoredLinesText(const std::vector<IgnoredLine>& lines);

}  // namespace sim
