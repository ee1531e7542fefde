// Quilm6283.dll as a program binds it: by import library, from bin/.
//
// The settings file is read once per process from the DLL's own folder, so
// each settings scenario copies this program and the DLL into a private
// temporary folder, writes Quilm6283.ini there and runs the copy with
// "--scenario <name>"; the copy's exit code is its verdict.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "binding/Quilm6283.h"
#include <gtest/gtest.h>
#include "probe/fpu.h"
#include "tests/fpu_state.h"
#include "tests/row_name.h"
#include "tests/simulator_runs.h"
#include "simulator/sim_codes.h"

using probe::LoadProgramFpuState;
using probe::kProgramX87ControlWord;
using sim::SimCodeTextFor;
using sim::kSimBadCount;
using sim::kSimBadInitParams;
using sim::kSimNullAddress;
using sim::kSimOk;
using sim::kSimOutOfOrder;
using sim::kSimUnknownCodePrefix;
using sim::kSimUnknownLink;
using sim::kSimUnknownRequest;

namespace {

const wchar_t kDllName[] = L"Quilm6283.dll";

// The fourth word and the last three are fixed at zero; `w4` is given only for kDout.
Request MakeRequest(int32_t w0, int32_t w1, int32_t w2, int32_t w4 = 0) {
    return Request{w0, w1, w2, 0, w4, 0, 0, 0};
}

// Sent as one batch. The first two replies carry the eight characters of the module type, four
// each, and the third the module version: AB&DEFGH and 0102 in the values scenario.
const Request kIdentity[3] = {MakeRequest(1, 200, 0), MakeRequest(1, 200, 1), MakeRequest(1, 200, 2)};
const Request kAin0 = MakeRequest(1, 0, 0);
const Request kCnt0 = MakeRequest(1, 0, 80);
const Request kDin = MakeRequest(1, 0, 64);
const Request kDout = MakeRequest(1, 1, 64, 10);

// Returns marker strings for a refused call or a missing terminator, so that either shows up as a
// mismatch in the caller's comparison.
std::string TextOf(uint32_t code) {
    ErrorText text;
    // The nonzero fill means that a zero word found below was written by the DLL and was not there
    // before.
    std::memset(text, 0xA5, sizeof text);
    if (QUILM6283_Error(code, &text) != 0) return "<Error refused>";
    std::string out;
    for (size_t i = 0; i < QUILM6283_ERROR_TEXT_WORDS; ++i) {
        if (text[i] == 0) return out;
        // Each word holds one character. Keeping the low byte leaves a code page 1252 character
        // such as 0xED whole.
        out += static_cast<char>(text[i] & 0xFF);
    }
    return "<no zero word>";
}

// Gives the four data values in hexadecimal without leading zeros and the status in decimal, so
// 0x39, 0x30, 0, 4 with status 0 read "39 30 0 4 / 0". Expected strings must be written the same
// way, without padding to two digits.
std::string DataOf(const Reply& reply) {
    // Four values of up to 8 hexadecimal digits, a status of up to 10 decimal digits and the
    // separators come to 48 characters plus the terminator.
    char buffer[80];
    std::snprintf(buffer, sizeof buffer, "%lX %lX %lX %lX / %lu",
                  static_cast<unsigned long>(reply.Byte0), static_cast<unsigned long>(reply.Byte1),
                  static_cast<unsigned long>(reply.Byte2), static_cast<unsigned long>(reply.Byte3),
                  static_cast<unsigned long>(reply.Status));
    return buffer;
}

// A link opened at 9600 baud, 100 ms, 2 retries, and the identity batch it
// was sent; the link is left open.
struct IdentitySession {
    LinkHandle link = 0;
    RequestBatch requests = {};
    ReplyBatch replies = {};
};

// A failed EXPECT is recorded and the steps go on, so the session is returned in any case and the
// caller's own checks add to the verdict.
IdentitySession OpenAndSendIdentity() {
    IdentitySession session;
    InitParams params = {};
    EXPECT_EQ(0u, QUILM6283_Init(&session.link, &params));
    EXPECT_EQ(0u, QUILM6283_SetConfig(session.link, 9600, 100, 2));
    for (int k = 0; k < 3; ++k) session.requests[k] = kIdentity[k];
    // SetConfig has to come first: on an open link without settings Send1 answers kSimOutOfOrder.
    EXPECT_EQ(0u, QUILM6283_Send1(session.link, &session.requests, &session.replies, 3));
    return session;
}

// What a whole session with the DLL should give; CheckSession walks through the session and
// compares each step with it.
struct Answers {
    uint32_t version;
    std::string identity[3];  // DataOf each reply
    // Replies to the four single requests, also in the form of DataOf.
    std::string ain0, cnt0, din, dout;
    uint32_t aux;  // expected AuxOut of every Send, or 0 for "any"
};

// Version, open, settings, the identity batch and the four single requests,
// each compared with `expected`; the link is closed at the end.
void CheckSession(const Answers& expected) {
    uint32_t version = 0;
    EXPECT_EQ(0u, QUILM6283_Version(&version));
    EXPECT_EQ(expected.version, version);

    InitParams params = {};
    LinkHandle link = 0;
    EXPECT_EQ(0u, QUILM6283_Init(&link, &params));
    // Zero is the value Done leaves in a closed handle, so an open link must have another one.
    EXPECT_NE(0u, link);
    EXPECT_EQ(0u, QUILM6283_SetConfig(link, 9600, 100, 2));
    // Reading the three settings back shows that the link kept them in the order they were given.
    int32_t s1 = 0, s2 = 0, s3 = 0;
    EXPECT_EQ(0u, QUILM6283_GetConfig(link, &s1, &s2, &s3));
    EXPECT_EQ(9600, s1);
    EXPECT_EQ(100, s2);
    EXPECT_EQ(2, s3);

    RequestBatch requests = {};
    for (int k = 0; k < 3; ++k) requests[k] = kIdentity[k];
    ReplyBatch replies = {};
    EXPECT_EQ(0u, QUILM6283_Send1(link, &requests, &replies, 3));
    for (int k = 0; k < 3; ++k) EXPECT_EQ(expected.identity[k], DataOf(replies[k])) << std::to_string(k);
    // Three requests were sent, so the fourth reply must still hold the zeros it started with.
    EXPECT_EQ(std::string("0 0 0 0 / 0"), DataOf(replies[3]));

    // The rows only point at requests and answers. Both outlive the loop: the requests are globals
    // and `expected` belongs to the caller.
    const struct {
        const Request* request;
        const std::string* data;
    } singles[] = {{&kAin0, &expected.ain0}, {&kCnt0, &expected.cnt0}, {&kDin, &expected.din},
                   {&kDout, &expected.dout}};
    for (const auto& single : singles) {
        // The single request goes into the first entry; entries 1 and 2 still hold identity
        // requests, and only the first reply is looked at.
        requests[0] = *single.request;
        // The status starts from a pattern because most successful sends report 0, which an output
        // left unwritten could otherwise pass for.
        uint32_t aux = 0, status = 0xA5A5A5A5u;
        EXPECT_EQ(0u, QUILM6283_Send(link, &requests, &replies, &aux, &status)) << *single.data;
        EXPECT_EQ(*single.data, DataOf(replies[0])) << *single.data;
        // The DLL reports the status twice, in the reply and through the last argument, and the
        // two must agree.
        EXPECT_EQ(replies[0].Status, status) << *single.data;
        // With kDefaults this check is skipped; the values scenario sets 77 and expects it from
        // all four sends.
        if (expected.aux != 0) {
            EXPECT_EQ(expected.aux, aux) << *single.data;
        }
    }
    EXPECT_EQ(0u, QUILM6283_Done(&link));
    EXPECT_EQ(0u, link);
}

// Answers of the DLL when the settings file is missing, empty or has no usable line. The aux value
// stays open here.
const Answers kDefaults = {
    102,
    {"51 53 49 4D / 0", "36 32 38 33 / 0", "30 31 30 30 / 0"},  // QSIM 6283 0100
    "39 30 0 4 / 0",
    "67 12 0 0 / 0",
    "F0 A5 0 0 / 0",
    "81 0 0 0 / 0",
    0,
};

// ---- Scenarios, run in a copy of this program beside a copy of the DLL ----

enum ScenarioExit : DWORD {
    // Codes 0 to 2 tell how an ordinary scenario ended or that its name was not found. Those from
    // 100 on come from the exception handlers, or from a scenario whose expected fault did not
    // happen.
    kExitPassed = 0,
    kExitFailed = 1,
    kExitUnknownScenario = 2,
    kExitAccessViolationInDll = 100,
    kExitDivideByZeroInDll = 101,
    // An exception of the wrong kind, from the wrong place or with the wrong details, or one that
    // nothing handled.
    kExitOtherFault = 102,
    // The call that should have faulted came back.
    kExitNoFault = 103,
    kExitRaisedE0001234 = 104,
};

// Finds the module that contains the address and compares handles. An address in no module makes
// the lookup fail and counts as outside. The reference count is left alone, so there is nothing to
// free.
bool InsideTheDll(const void* address) {
    HMODULE module = nullptr;
    return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                  GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCWSTR>(address), &module) &&
           module == GetModuleHandleW(kDllName);
}

// Turns the expected fault into an exit code: an access violation must be a
// write of address 0, both must happen inside the DLL.
LONG CALLBACK OnFault(EXCEPTION_POINTERS* info) {
    // As a vectored handler this runs before frame-based handlers see the exception. It ends the
    // process on the spot, so EXPECT failures recorded earlier do not reach the exit code;
    // scenarios that use it must check for them beforehand.
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    const bool inDll = InsideTheDll(record->ExceptionAddress);
    // For an access violation the first information word is 1 for a write and the second is the
    // address touched. The parameter count is checked before either is read.
    if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION)
        ExitProcess(inDll && record->NumberParameters >= 2 && record->ExceptionInformation[0] == 1 &&
                            record->ExceptionInformation[1] == 0
                        ? kExitAccessViolationInDll
                        : kExitOtherFault);
    // A division has no address operand to compare, so the place of the faulting instruction is
    // the whole test.
    if (record->ExceptionCode == EXCEPTION_INT_DIVIDE_BY_ZERO)
        ExitProcess(inDll ? kExitDivideByZeroInDll : kExitOtherFault);
    // Raised through RaiseException, which lies outside the DLL.
    if (record->ExceptionCode == 0xE0001234)
        ExitProcess(record->ExceptionFlags & EXCEPTION_NONCONTINUABLE ? kExitRaisedE0001234
                                                                       : kExitOtherFault);
    // Other codes go on to the next handler; one that nobody handles ends in OnUnhandled.
    return EXCEPTION_CONTINUE_SEARCH;
}

// ExitProcess does not return, so no value is needed. Without this filter the parent would get the
// exception's own code as the exit code.
LONG WINAPI OnUnhandled(EXCEPTION_POINTERS*) { ExitProcess(kExitOtherFault); }

// The 0x12345678 in `din` shows that a data field takes a full 32-bit value and is not cut to a
// byte.
void ScenarioValues() {
    Answers expected = {
        123455,
        {"41 42 26 44 / 0", "45 46 47 48 / 0", "30 31 30 32 / 0"},  // AB&D EFGH 0102
        "39 30 80 3 / 0",
        "FF FF FF FF / 0",
        "12345678 0 0 0 / 0",
        "1 2 3 4 / 0",
        77,
    };
    CheckSession(expected);
}

// Version must still succeed while Init is set to fail, so a failure stays with the operation it
// is set for.
void ScenarioFailures() {
    uint32_t version = 0;
    EXPECT_EQ(0u, QUILM6283_Version(&version));
    InitParams params = {};
    // A failing Init must not touch the caller's handle; the pattern makes any write visible.
    LinkHandle link = 0x5A5A5A5Au;
    EXPECT_EQ(4294967295u, QUILM6283_Init(&link, &params));
    EXPECT_EQ(0x5A5A5A5Au, link);
    EXPECT_EQ(std::string("Selhani inicializace"), TextOf(4294967295u));
    EXPECT_EQ(std::string(""), TextOf(0));
}

// Tells a status from a failure. With a status the call returns 0 and the reply carries the
// number; with a failure the call itself returns the number and fills in nothing the test can see.
void ScenarioStatuses() {
    IdentitySession session = OpenAndSendIdentity();
    const LinkHandle link = session.link;
    RequestBatch& requests = session.requests;
    ReplyBatch& replies = session.replies;
    EXPECT_EQ(std::string("51 53 49 4D / 0"), DataOf(replies[0]));
    // The settings count the identity requests from zero, so identity1 is the second. Its reply
    // has status 7 and no data, while its neighbour keeps its data.
    EXPECT_EQ(std::string("0 0 0 0 / 7"), DataOf(replies[1]));

    // Both outputs start from a pattern, because the failing Send below has to leave them as they
    // are.
    uint32_t aux = 0x5A5A5A5Au, status = 0x5A5A5A5Au;
    requests[0] = kCnt0;
    EXPECT_EQ(42u, QUILM6283_Send(link, &requests, &replies, &aux, &status));
    EXPECT_EQ(0x5A5A5A5Au, aux);
    EXPECT_EQ(0x5A5A5A5Au, status);
    // The link goes on working after the failed call, and this time the status arrives although
    // the call returns 0.
    requests[0] = kDout;
    EXPECT_EQ(0u, QUILM6283_Send(link, &requests, &replies, &aux, &status));
    EXPECT_EQ(2u, status);
}

// Runs in copies with a missing, empty or junk settings file and also directly in the test
// process. There it holds only if no settings file beside the loaded DLL changes these answers.
void ScenarioDefaults() {
    CheckSession(kDefaults);
    EXPECT_EQ(std::string(SimCodeTextFor(kSimOk)), TextOf(0));
}

// The number tells which file was read: 777 is in the DLL's folder, 1 in the program's folder and
// 2 in the current directory.
void ScenarioDllFolder() {
    uint32_t version = 0;
    EXPECT_EQ(0u, QUILM6283_Version(&version));
    EXPECT_EQ(777u, version);
}

void ScenarioFaultInVersion() {
    // The handler has to be in place before the call, since it delivers the verdict; the 1 puts it
    // first in the list.
    AddVectoredExceptionHandler(1, OnFault);
    uint32_t version = 0;
    QUILM6283_Version(&version);
    ExitProcess(kExitNoFault);
}

void ScenarioFaultInCnt0() {
    AddVectoredExceptionHandler(1, OnFault);
    InitParams params = {};
    LinkHandle link = 0;
    RequestBatch requests = {};
    ReplyBatch replies = {};
    uint32_t aux = 0, status = 0;
    // AIN0 goes through first, which shows that the fault belongs to CNT0 and not to sending as
    // such.
    requests[0] = kAin0;
    // Plain comparisons instead of EXPECT: this scenario always leaves through ExitProcess, where
    // a recorded failure would be lost.
    if (QUILM6283_Init(&link, &params) != 0 || QUILM6283_SetConfig(link, 9600, 100, 2) != 0 ||
        QUILM6283_Send(link, &requests, &replies, &aux, &status) != 0)
        ExitProcess(kExitFailed);
    requests[0] = kCnt0;
    QUILM6283_Send(link, &requests, &replies, &aux, &status);
    ExitProcess(kExitNoFault);
}

// The floating-point state each step is set to leave, then the raise.
void ScenarioMisbehaviour() {
    AddVectoredExceptionHandler(1, OnFault);
    // A known starting state, so that a difference read after the call is the DLL's doing.
    LoadProgramFpuState();
    uint32_t version = 0;
    EXPECT_EQ(0u, QUILM6283_Version(&version));
    // Captured before the program's state is loaded again and checked after that, so the checks
    // themselves run in the program's own state.
    const FpuState afterVersion = CurrentFpuState();
    LoadProgramFpuState();
    EXPECT_EQ(0x027Fu, afterVersion.x87Control);
    InitParams params = {};
    LinkHandle link = 0;
    EXPECT_EQ(0u, QUILM6283_Init(&link, &params));
    const FpuState afterInit = CurrentFpuState();
    LoadProgramFpuState();
    // The low six bits of MXCSR are sticky exception flags that ordinary arithmetic can set, so
    // only the control bits are compared with the 0x7F80 from the settings.
    EXPECT_EQ(0x7F80u, afterInit.mxcsr & ~0x3Fu);
    // The settings change only MXCSR for Init, so the x87 control word must still be the one
    // loaded before the call.
    EXPECT_EQ(kProgramX87ControlWord, afterInit.x87Control);
    EXPECT_EQ(0u, QUILM6283_SetConfig(link, 9600, 100, 2));
    // Send1 is set to raise and OnFault then ends the process, so this is the last point at which
    // the failures recorded above can become the exit code.
    if (::testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed()) ExitProcess(kExitFailed);
    RequestBatch requests = {};
    for (int k = 0; k < 3; ++k) requests[k] = kIdentity[k];
    ReplyBatch replies = {};
    QUILM6283_Send1(link, &requests, &replies, 3);
    ExitProcess(kExitNoFault);
}

// Texts and the module type written in UTF-8 or in code page 1252 come back
// in code page 1252 (the test runs with LANG=C.UTF-8): "Č", which it lacks,
// as "?".
void ScenarioEncoding() {
    // The bytes expected below hold only in code page 1252; on a system with another one the cause
    // shows here first.
    EXPECT_EQ(1252u, GetACP());
    // The literal is split after \xED because a hexadecimal escape takes in all hexadecimal digits
    // that follow, and the next letter, d, is one.
    EXPECT_EQ(std::string("Modul neodpov\xED" "d\xE1 ?\xEDta?"), TextOf(9));
    EXPECT_EQ(std::string("Modul neodpov\xED" "d\xE1"), TextOf(10));
    const IdentitySession session = OpenAndSendIdentity();
    // The module type has to be exactly eight characters. In UTF-8 this one takes 11 bytes, so it
    // fits only because its length is judged after the conversion: ?ÍTA?-01, four characters to a
    // reply.
    EXPECT_EQ(std::string("3F CD 54 41 / 0"), DataOf(session.replies[0]));  // ?ÍTA
    EXPECT_EQ(std::string("3F 2D 30 31 / 0"), DataOf(session.replies[1]));  // ?-01
}

// Continues the thread-naming code as mingw-w64's thread library does;
// under Wine RaiseException then returns, non-continuable as it is.
int g_threadNamingRaises = 0;

LONG CALLBACK ContinueThreadNaming(EXCEPTION_POINTERS* info) {
    if (info->ExceptionRecord->ExceptionCode != 0x406D1388) return EXCEPTION_CONTINUE_SEARCH;
    // The count shows that the raise took place and was not merely skipped. It covers the whole
    // process, so it starts at 0 in each child.
    ++g_threadNamingRaises;
    return EXCEPTION_CONTINUE_EXECUTION;
}

// The steps go on as their other settings say.
void ScenarioRaiseReturns() {
    AddVectoredExceptionHandler(1, ContinueThreadNaming);
    uint32_t version = 0;
    EXPECT_EQ(0u, QUILM6283_Version(&version));
    EXPECT_EQ(102u, version);
    InitParams params = {};
    LinkHandle link = 0x5A5A5A5Au;
    // Init is set both to raise and to fail with 6. After the raise returns the failure still
    // applies, and the handle stays unwritten.
    EXPECT_EQ(6u, QUILM6283_Init(&link, &params));
    EXPECT_EQ(0x5A5A5A5Au, link);
    // One raise came from Version and one from Init.
    EXPECT_EQ(2, g_threadNamingRaises);
}

// One Send handed over to another thread: the link and the request go in, the return value comes
// out.
struct PendingSend {
    LinkHandle link;
    Request request;
    // To be read only after the thread has ended; until then it holds the starting pattern.
    uint32_t result;
};

// The batches are on this thread's own stack, so a call that hangs does not hold on to buffers of
// a caller that has moved on.
DWORD WINAPI SendOnThread(void* param) {
    PendingSend* send = static_cast<PendingSend*>(param);
    RequestBatch requests = {};
    requests[0] = send->request;
    ReplyBatch replies = {};
    uint32_t aux = 0, status = 0;
    send->result = QUILM6283_Send(send->link, &requests, &replies, &aux, &status);
    return 0;
}

// True when QUILM6283_Send of the request returned within `waitMs`; a call
// that did not is left behind, with its record, asleep in the DLL.
bool SendReturnsWithin(LinkHandle link, const Request& request, DWORD waitMs) {
    // On the heap because a thread still in the call uses the record after this function has
    // returned. It is deleted only once the thread has ended.
    PendingSend* send = new PendingSend{link, request, 0xA5A5A5A5u};
    HANDLE thread = CreateThread(nullptr, 0, SendOnThread, send, 0, nullptr);
    if (!thread) return false;
    const bool returned = WaitForSingleObject(thread, waitMs) == WAIT_OBJECT_0;
    // This gives up the handle only; a thread that is still running is not stopped by it.
    CloseHandle(thread);
    if (returned) {
        // The wait has seen the thread end, so its write to `result` is complete.
        EXPECT_EQ(0u, send->result);
        delete send;
    }
    return returned;
}

void ScenarioHang() {
    InitParams params = {};
    LinkHandle link = 0;
    EXPECT_EQ(0u, QUILM6283_Init(&link, &params));
    EXPECT_EQ(0u, QUILM6283_SetConfig(link, 9600, 100, 2));
    // The 10 seconds are only a ceiling, as the wait ends when the call returns. The 300 ms for
    // CNT0 are waited out in full each time the test passes.
    EXPECT_TRUE(SendReturnsWithin(link, kAin0, 10000)) << "AIN0";
    EXPECT_FALSE(SendReturnsWithin(link, kCnt0, 300)) << "CNT0";
}

// ---- Runs: each Init starts the next one ------------------------------------

void ScenarioRunsEverySeventh() {
    const std::vector<ProbeRun> runs = ProbeRuns(1000);
    // The expected text names the step that failed and the code it returned, as set by `fail.cnt0
    // = 5 every 7`.
    EXPECT_EQ("", FailureMismatches(runs, [](int r) { return std::string(r % 7 == 0 ? "cnt0 5" : ""); }));
    // Runs count from 1, so the failing ones are 7, 14 and so on up to 994, which is 142 of them.
    EXPECT_EQ(142, FailedRuns(runs));
}

// A failed Init counts as a run.
void ScenarioRunsRangeAndInit() {
    const std::vector<ProbeRun> runs = ProbeRuns(30);
    // Init is tested first because a run whose Init fails gets no further: runs 12, 16 and 20 lie
    // in the range for `din` too but must report Init.
    EXPECT_EQ("", FailureMismatches(runs, [](int r) {
                  return std::string(r % 4 == 0 ? "Init 6" : r >= 10 && r <= 20 ? "status din 9" : "");
              }));
    // Seven runs fail in Init (4, 8, up to 28) and eleven lie in 10 to 20; three are in both, so 7
    // + 11 - 3 = 15.
    EXPECT_EQ(15, FailedRuns(runs));
}

void ScenarioRunsValues() {
    const std::vector<ProbeRun> runs = ProbeRuns(4);
    // One row for each run: three identity replies, then ain0, cnt0, din and dout. Read low byte
    // first, ain0 goes 12345, 12340, 12335 by its step of -5 and starts again in run 4 by its
    // cycle of 3. cnt0 grows by 1, din switches 0xF0 on and off, and the step of 0x100 in dout
    // raises its second byte.
    const char* const expected[4][7] = {
        {"51 53 49 4D", "36 32 38 33", "30 31 30 30", "39 30 0 4", "67 12 0 0", "F0 A5 0 0", "81 0 0 0"},
        {"51 53 49 4D", "36 32 38 33", "30 31 30 30", "34 30 0 4", "68 12 0 0", "0 A5 0 0", "81 1 0 0"},
        {"51 53 49 4D", "36 32 38 33", "30 31 30 30", "2F 30 0 4", "69 12 0 0", "F0 A5 0 0", "81 2 0 0"},
        {"51 53 49 4D", "36 32 38 33", "30 31 30 30", "39 30 0 4", "6A 12 0 0", "0 A5 0 0", "81 3 0 0"},
    };
    for (int r = 0; r < 4; ++r) {
        // The index starts at 0, so the message adds 1 to give the run number as the settings
        // count it.
        EXPECT_EQ("", runs[r].failure) << "run " << r + 1;
        for (int k = 0; k < 7; ++k) EXPECT_EQ(expected[r][k], runs[r].data[k]) << "run " << r + 1 << " request " << k;
    }
}

// Runs 1 and 2 go through; run 3's CNT0 faults.
void ScenarioRunsFault() {
    AddVectoredExceptionHandler(1, OnFault);
    // These two runs bring the count to the third, which is the one set to fault. A failure in
    // them must be turned into the exit code here, before the handler can end the process.
    if (FailedRuns(ProbeRuns(2)) != 0) ExitProcess(kExitFailed);
    ProbeOnce();
    ExitProcess(kExitNoFault);
}

void ScenarioRunsRaise() {
    AddVectoredExceptionHandler(1, ContinueThreadNaming);
    const std::vector<ProbeRun> runs = ProbeRuns(6);
    // In each even run Init raises, the handler lets it return, and the failure with 6 then ends
    // the run in the ordinary way.
    EXPECT_EQ("", FailureMismatches(runs, [](int r) { return std::string(r % 2 == 0 ? "Init 6" : ""); }));
    // Runs 2, 4 and 6 raise once each.
    EXPECT_EQ(3, g_threadNamingRaises);
}

// Run 1 goes through; in run 2 CNT0 never returns, AIN0 does.
void ScenarioRunsHang() {
    // Uses up run 1; the Init below begins run 2, for which the hang is set.
    EXPECT_EQ(0, FailedRuns(ProbeRuns(1)));
    InitParams params = {};
    LinkHandle link = 0;
    EXPECT_EQ(0u, QUILM6283_Init(&link, &params));
    EXPECT_EQ(0u, QUILM6283_SetConfig(link, 9600, 100, 2));
    EXPECT_TRUE(SendReturnsWithin(link, kAin0, 10000)) << "AIN0";
    EXPECT_FALSE(SendReturnsWithin(link, kCnt0, 300)) << "CNT0";
}

// Marks on stderr around the calls, so that the parent sees when the DLL
// wrote what it ignored.
void MarkOnStderr(const char* text) {
    // Writes straight to the process's handle, as WriteToStandardError does. A buffered stream
    // could put the marks out of order with the DLL's lines.
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

// The parent expects the DLL's lines between the first two marks. The calls after the second mark
// are there to show that nothing is written again.
void ScenarioIgnoredLines() {
    MarkOnStderr("before the first call\n");
    uint32_t version = 0;
    EXPECT_EQ(0u, QUILM6283_Version(&version));
    // Each settings text used with this scenario has `version = 7`, so the good lines must count
    // although others are ignored.
    EXPECT_EQ(7u, version);
    MarkOnStderr("after the first call\n");
    EXPECT_EQ(0u, QUILM6283_Version(&version));
    InitParams params = {};
    LinkHandle link = 0;
    EXPECT_EQ(0u, QUILM6283_Init(&link, &params));
    EXPECT_EQ(0u, QUILM6283_Done(&link));
    MarkOnStderr("after the other calls\n");
}

// Ties the name on the command line to its function. The function either returns, and the recorded
// failures decide, or ends the process with its own verdict.
struct Scenario {
    const char* name;
    void (*run)();
};

// The tests repeat these names as strings. A name changed on one side only ends in
// kExitUnknownScenario.
const Scenario kScenarios[] = {
    {"values", ScenarioValues},         {"failures", ScenarioFailures},
    {"statuses", ScenarioStatuses},     {"defaults", ScenarioDefaults},
    {"dll_folder", ScenarioDllFolder},  {"fault_version", ScenarioFaultInVersion},
    {"fault_cnt0", ScenarioFaultInCnt0}, {"misbehaviour", ScenarioMisbehaviour},
    {"encoding", ScenarioEncoding},     {"raise_returns", ScenarioRaiseReturns},
    {"hang", ScenarioHang},
    {"runs_every_seventh", ScenarioRunsEverySeventh},
    {"runs_range_and_init", ScenarioRunsRangeAndInit},
    {"runs_values", ScenarioRunsValues},
    {"runs_fault", ScenarioRunsFault},
    {"runs_raise", ScenarioRunsRaise},
    {"runs_hang", ScenarioRunsHang},
    {"ignored_lines", ScenarioIgnoredLines},
};

// Runs in the child without RUN_ALL_TESTS. GoogleTest keeps EXPECT failures made outside a test in
// its ad hoc result, which is why the verdict is read from there.
int RunScenario(const char* name) {
    // Keeps the system from showing an error dialog, which would leave the child waiting until the
    // parent's time limit.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(OnUnhandled);
    for (const Scenario& scenario : kScenarios) {
        if (std::strcmp(scenario.name, name) != 0) continue;
        scenario.run();
        std::fflush(stdout);
        return ::testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed() ? kExitFailed : kExitPassed;
    }
    return kExitUnknownScenario;
}

// ---- The parent side: private folders and child processes ------------------

std::wstring ModuleFile(HMODULE module) {
    // A null module means the program itself. When the path does not fit, the returned length
    // equals the buffer size, so only a shorter, nonzero length is accepted; otherwise the result
    // is empty and the callers check for that.
    wchar_t path[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(module, path, sizeof path / sizeof path[0]);
    return length > 0 && length < sizeof path / sizeof path[0] ? std::wstring(path, length) : L"";
}

// Without a separator the search gives npos, and npos + 1 wraps round to 0, so the whole name is
// returned.
std::wstring FileName(const std::wstring& path) { return path.substr(path.find_last_of(L"\\/") + 1); }

// A fresh folder under the temporary folder, removed with what the test put
// into it.
class ScratchFolder {
public:
    // CreateDirectoryW fails for a name that exists, so success means the folder is new and
    // belongs to this object. Up to 100 names are tried; if none works, `root_` stays empty and
    // ok() is false.
    ScratchFolder() {
        wchar_t temp[MAX_PATH + 1];
        const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
        for (unsigned attempt = 0; length > 0 && attempt < 100 && root_.empty(); ++attempt) {
            const std::wstring candidate = std::wstring(temp, length) + L"qsim-" +
                                           std::to_wstring(GetCurrentProcessId()) + L"-" +
                                           std::to_wstring(GetTickCount() + attempt);
            // The backslash is stored with the root, so Path can append a relative name directly
            // and Path(L"") gives the folder itself.
            if (CreateDirectoryW(candidate.c_str(), nullptr)) root_ = candidate + L"\\";
        }
    }
    // Only an empty folder can be removed, so files go first, then the folders from last to first,
    // then the root. A file that a child creates on its own is not in the lists and would keep its
    // folder in place.
    ~ScratchFolder() {
        for (auto it = files_.rbegin(); it != files_.rend(); ++it) DeleteFileW(it->c_str());
        for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) RemoveDirectoryW(it->c_str());
        if (!root_.empty()) RemoveDirectoryW(root_.c_str());
    }
    // A copy would delete the same files when it is destroyed, while the other object may still
    // need them.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool ok() const { return !root_.empty(); }
    std::wstring Path(const std::wstring& relative) const { return root_ + relative; }

    bool Folder(const std::wstring& relative) {
        folders_.push_back(Path(relative));
        return CreateDirectoryW(folders_.back().c_str(), nullptr) != 0;
    }
    bool Copy(const std::wstring& from, const std::wstring& relative) {
        // Recorded before the attempt, so that a file left behind by a failed copy is removed as
        // well.
        files_.push_back(Path(relative));
        // The TRUE makes the copy fail if the target is already there.
        return CopyFileW(from.c_str(), files_.back().c_str(), TRUE) != 0;
    }
    bool Write(const std::wstring& relative, const std::string& content) {
        files_.push_back(Path(relative));
        // CREATE_NEW refuses an existing file. Share mode 0 keeps others out until the handle is
        // closed, which happens before a child is started.
        HANDLE file = CreateFileW(files_.back().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        DWORD written = 0;
        // A write that stores fewer bytes than asked counts as a failure, so a scenario does not
        // run with half its settings.
        const bool ok = WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written,
                                  nullptr) &&
                        written == content.size();
        CloseHandle(file);
        return ok;
    }

private:
    // Ends in a backslash; empty when no folder could be made.
    std::wstring root_;
    std::vector<std::wstring> files_;
    std::vector<std::wstring> folders_;
};

// Stands for a child that could not be prepared, could not be started or did not finish in time.
// It equals none of the ScenarioExit values, so the comparison in the test fails.
constexpr DWORD kNotRun = 0xFFFFFFFFu;

// Runs `exe` with "--scenario <name>" in `folder` and waits for its exit
// code; its stderr goes to `error`, if not null, otherwise to this one's.
DWORD RunChild(const std::wstring& exe, const char* scenario, const std::wstring& folder,
               HANDLE error = nullptr) {
    // The path is quoted because it may contain spaces. Scenario names are plain ASCII, so
    // widening them character by character is enough.
    std::wstring command = L"\"" + exe + L"\" --scenario ";
    for (const char* c = scenario; *c; ++c) command += static_cast<wchar_t>(*c);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = error ? error : GetStdHandle(STD_ERROR_HANDLE);
    // The child receives only handles marked as inheritable, so the two output handles are marked
    // before it is created.
    for (HANDLE handle : {startup.hStdOutput, startup.hStdError})
        SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    PROCESS_INFORMATION process = {};
    // Puts out this process's buffered text first, so that it comes before the child's output in a
    // shared stdout.
    std::fflush(stdout);
    // CreateProcessW may write into the command line, so it gets the string's own buffer. The
    // environment is passed on unchanged, and `folder` becomes the current directory.
    if (!CreateProcessW(exe.c_str(), &command[0], nullptr, nullptr, TRUE, 0, nullptr,
                        folder.c_str(), &startup, &process))
        return kNotRun;
    DWORD exitCode = kNotRun;
    // The wait is limited to two minutes. A child that is still running then is ended, and kNotRun
    // is returned.
    if (WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &exitCode);
    else
        TerminateProcess(process.hProcess, kNotRun);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return exitCode;
}

// This program and the DLL side by side in a scratch folder with `settings`
// as Quilm6283.ini (none for nullptr); returns the scenario's exit code.
DWORD RunBesideSettings(const char* scenario, const char* settings) {
    // Lives until the child has ended, so the files are deleted only after the last use.
    ScratchFolder scratch;
    const std::wstring exe = ModuleFile(nullptr);
    const std::wstring dll = ModuleFile(GetModuleHandleW(kDllName));
    // The steps run from left to right and stop at the first that fails. The settings are a C
    // string, so a zero byte would end the file's content early.
    if (!scratch.ok() || exe.empty() || dll.empty() || !scratch.Copy(exe, FileName(exe)) ||
        !scratch.Copy(dll, kDllName) || (settings && !scratch.Write(L"Quilm6283.ini", settings)))
        return kNotRun;
    return RunChild(scratch.Path(FileName(exe)), scenario, scratch.Path(L""));
}

// The same, with the scenario's stderr kept in `error`.
DWORD RunBesideSettingsKeepingStderr(const char* scenario, const std::string& settings, std::string& error) {
    ScratchFolder scratch;
    const std::wstring exe = ModuleFile(nullptr);
    const std::wstring dll = ModuleFile(GetModuleHandleW(kDllName));
    // The stderr file is created through Write, so that the scratch folder knows of it and removes
    // it.
    if (!scratch.ok() || exe.empty() || dll.empty() || !scratch.Copy(exe, FileName(exe)) ||
        !scratch.Copy(dll, kDllName) || !scratch.Write(L"Quilm6283.ini", settings) || !scratch.Write(L"stderr.txt", ""))
        return kNotRun;
    // Makes the handle opened below inheritable, as the child is to write through it.
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE file = CreateFileW(scratch.Path(L"stderr.txt").c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return kNotRun;
    const DWORD exitCode = RunChild(scratch.Path(FileName(exe)), scenario, scratch.Path(L""), file);
    error.clear();
    char chunk[4096];
    DWORD got = 0;
    // The inherited handle shares its file position with this one. After the child's output it
    // stands at the end, so without the move back nothing would be read.
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) error.append(chunk, got);
    // Has to be closed before `scratch` goes out of scope: the file was opened without sharing for
    // deletion, so DeleteFileW would fail.
    CloseHandle(file);
    return exitCode;
}

// Adds no line end of its own; with '\n' as the character it gives that many empty lines.
std::string LongLine(char c, size_t length) { return std::string(length, c); }

}  // namespace

// The program's import address table slots for the eight operations, which
// the loader fills from the DLL's exports. Calls go through them by the
// import library's thunks.
#define QPROBE_IMPORT_SLOT(name, decorated) \
    extern "C" const void* const name __asm__("__imp__" decorated)
// The number after @ is the size of the arguments in bytes under stdcall: 4 for the one pointer of
// Version, 20 for the five arguments of Send.
QPROBE_IMPORT_SLOT(gImportedVersion, "QUILM6283_Version@4");
QPROBE_IMPORT_SLOT(gImportedInit, "QUILM6283_Init@8");
QPROBE_IMPORT_SLOT(gImportedSetConfig, "QUILM6283_SetConfig@16");
QPROBE_IMPORT_SLOT(gImportedGetConfig, "QUILM6283_GetConfig@16");
QPROBE_IMPORT_SLOT(gImportedSend1, "QUILM6283_Send1@16");
QPROBE_IMPORT_SLOT(gImportedSend, "QUILM6283_Send@20");
QPROBE_IMPORT_SLOT(gImportedError, "QUILM6283_Error@8");
QPROBE_IMPORT_SLOT(gImportedDone, "QUILM6283_Done@4");
#undef QPROBE_IMPORT_SLOT

// ---- Tests -----------------------------------------------------------------

TEST(SimulatorDll, ExportsArePlainNames) {
    // The program imports the DLL, so it is loaded already and this takes no further reference.
    HMODULE dll = GetModuleHandleW(kDllName);
    EXPECT_NE(nullptr, dll);
    if (!dll) return;
    const struct {
        const char* plain;
        const char* decorated;
        const void* imported;
    } exports[] = {
        {"QUILM6283_Version", "QUILM6283_Version@4", gImportedVersion},
        {"QUILM6283_Init", "QUILM6283_Init@8", gImportedInit},
        {"QUILM6283_SetConfig", "QUILM6283_SetConfig@16", gImportedSetConfig},
        {"QUILM6283_GetConfig", "QUILM6283_GetConfig@16", gImportedGetConfig},
        {"QUILM6283_Send1", "QUILM6283_Send1@16", gImportedSend1},
        {"QUILM6283_Send", "QUILM6283_Send@20", gImportedSend},
        {"QUILM6283_Error", "QUILM6283_Error@8", gImportedError},
        {"QUILM6283_Done", "QUILM6283_Done@4", gImportedDone},
    };
    for (const auto& e : exports) {
        const FARPROC plain = GetProcAddress(dll, e.plain);
        EXPECT_NE(nullptr, reinterpret_cast<const void*>(plain)) << e.plain;
        // The import library binds the program to the same entry points.
        EXPECT_EQ(e.imported, reinterpret_cast<const void*>(plain)) << e.plain;
        // GetProcAddress gives null for a name that is not exported. Both decorated spellings are
        // tried, without and with the leading underscore.
        EXPECT_EQ(nullptr, reinterpret_cast<const void*>(GetProcAddress(dll, e.decorated))) << e.decorated;
        EXPECT_EQ(nullptr, reinterpret_cast<const void*>(
                               GetProcAddress(dll, (std::string("_") + e.decorated).c_str())))
            << "_" << e.decorated;
    }
}

TEST(SimulatorDll, DefaultSessionThroughTheDll) { ScenarioDefaults(); }

TEST(SimulatorDll, RefusalsThroughTheDll) {
    EXPECT_EQ(static_cast<uint32_t>(kSimNullAddress), QUILM6283_Version(nullptr));
    LinkHandle link = 0;
    InitParams params = {};
    // One nonzero element is enough for Init to refuse the parameters, and the handle must stay 0.
    params[0] = 1;
    EXPECT_EQ(static_cast<uint32_t>(kSimBadInitParams), QUILM6283_Init(&link, &params));
    EXPECT_EQ(0u, link);
    EXPECT_EQ(static_cast<uint32_t>(kSimUnknownLink), QUILM6283_SetConfig(0xDEAD0000u, 9600, 100, 2));
    params[0] = 0;
    EXPECT_EQ(0u, QUILM6283_Init(&link, &params));
    // Slot byte 5 names the slot just past the last of the 4.
    EXPECT_EQ(static_cast<uint32_t>(kSimUnknownLink),
              QUILM6283_SetConfig((link & ~0xFFu) | 5u, 9600, 100, 2));
    RequestBatch requests = {};
    ReplyBatch replies = {};
    // The link is open but has no settings yet. After the SetConfig below a send of the same
    // request is accepted.
    EXPECT_EQ(static_cast<uint32_t>(kSimOutOfOrder), QUILM6283_Send1(link, &requests, &replies, 1));
    EXPECT_EQ(0u, QUILM6283_SetConfig(link, 9600, 100, 2));
    EXPECT_EQ(static_cast<uint32_t>(kSimBadCount), QUILM6283_Send1(link, &requests, &replies, 129));
    // The request is all zeros, which the DLL does not know, yet the call returns 0: an unknown
    // request is reported in its reply, whereas a wrong count makes the whole call fail.
    EXPECT_EQ(0u, QUILM6283_Send1(link, &requests, &replies, 1));
    EXPECT_EQ(static_cast<uint32_t>(kSimUnknownRequest), replies[0].Status);
    EXPECT_EQ(0u, QUILM6283_Done(&link));
    EXPECT_EQ(std::string(SimCodeTextFor(kSimUnknownLink)), TextOf(kSimUnknownLink));
    // A code without a text of its own gives the prefix followed by the code in decimal.
    EXPECT_EQ(std::string(kSimUnknownCodePrefix) + "4294967295", TextOf(4294967295u));
}

TEST(SimulatorDll, SettingsFileValues) {
    // Mixes a byte-order mark, a comment, decimal and hexadecimal numbers, an overlong line and a
    // last line without a line end. The scenario expects version 123455, so the later `version =
    // bogus` must not undo the earlier value.
    const std::string settings = "\xEF\xBB\xBF; values chosen by the test\r\n"
                                 "version = 123455\r\n"
                                 "module_type = AB&DEFGH\r\n"
                                 "module_version = 0102\r\n"
                                 "ain0 = 0x39 0x30 0x80 3\r\n"
                                 "cnt0 = 0xFF 0xFF 0xFF 0xFF\r\n"
                                 "din = 0x12345678 0 0 0\r\n"
                                 "dout = 1 2 3 4\r\n"
                                 "aux = 77\r\n"
                                 "version = bogus\r\n" +
                                 LongLine('x', 200000) + " = 5\r\n" + "\r\n# end";
    EXPECT_EQ(static_cast<DWORD>(kExitPassed), RunBesideSettings("values", settings.c_str()));
}

TEST(SimulatorDll, SettingsFileFailuresAndTexts) {
    // 4294967295 is the largest 32-bit value; it has to survive both as a return code and as part
    // of a key.
    EXPECT_EQ(static_cast<DWORD>(kExitPassed),
             RunBesideSettings("failures",
                               "fail.Init = 4294967295\ntext.4294967295 = Selhani inicializace\n"
                               "text.0 =\n"));
    EXPECT_EQ(static_cast<DWORD>(kExitPassed),
             RunBesideSettings("statuses", "status.identity1 = 7\nfail.cnt0 = 42\nstatus.dout = 2\n"));
}

TEST(SimulatorDll, MissingEmptyOrJunkSettingsFileGivesTheDefaults) {
    // A null pointer writes no file at all, while the next call writes an empty one.
    EXPECT_EQ(static_cast<DWORD>(kExitPassed), RunBesideSettings("defaults", nullptr));
    EXPECT_EQ(static_cast<DWORD>(kExitPassed), RunBesideSettings("defaults", ""));
    // No line here is usable: 99999999999 is past 32 bits, 123 is not eight characters and the
    // others have no known key. The bytes 0xFF and 0xFE also make the text invalid UTF-8, so it
    // reaches the parser unconverted.
    const std::string junk = LongLine('=', 100000) + "\n\x01\x02\xFF\xFE\n" + LongLine('\n', 1000) +
                             "version = 99999999999\nmodule_type = 123\n" + LongLine('v', 300000);
    EXPECT_EQ(static_cast<DWORD>(kExitPassed), RunBesideSettings("defaults", junk.c_str()));
}

// The file beside the DLL counts, not the one beside the program nor the one
// in the current directory: the DLL sits in a folder of its own on PATH.
TEST(SimulatorDll, SettingsFileIsTheOneBesideTheDll) {
    // The program is in the root, the only DLL copy in lib, and the child starts in work. Each of
    // the three folders has a settings file with its own version number.
    ScratchFolder scratch;
    const std::wstring exe = ModuleFile(nullptr);
    const std::wstring dll = ModuleFile(GetModuleHandleW(kDllName));
    EXPECT_TRUE(scratch.ok());
    EXPECT_FALSE(exe.empty());
    EXPECT_FALSE(dll.empty());
    EXPECT_TRUE(scratch.Folder(L"lib"));
    EXPECT_TRUE(scratch.Folder(L"work"));
    EXPECT_TRUE(scratch.Copy(exe, FileName(exe)));
    EXPECT_TRUE(scratch.Copy(dll, L"lib\\Quilm6283.dll"));
    EXPECT_TRUE(scratch.Write(L"Quilm6283.ini", "version = 1\n"));
    EXPECT_TRUE(scratch.Write(L"work\\Quilm6283.ini", "version = 2\n"));
    EXPECT_TRUE(scratch.Write(L"lib\\Quilm6283.ini", "version = 777\n"));

    wchar_t oldPath[32768];
    const DWORD oldLength = GetEnvironmentVariableW(L"PATH", oldPath, 32768);
    // lib goes in front, so that this copy of the DLL is found before others on the old PATH.
    const std::wstring path = scratch.Path(L"lib") + (oldLength ? L";" + std::wstring(oldPath) : L"");
    // RunChild passes its own environment on, so PATH is changed in this process for the length of
    // that call.
    SetEnvironmentVariableW(L"PATH", path.c_str());
    const DWORD exitCode = RunChild(scratch.Path(FileName(exe)), "dll_folder", scratch.Path(L"work"));
    // Restored before the check; the null pointer removes the variable again if it had no value
    // before.
    SetEnvironmentVariableW(L"PATH", oldLength ? oldPath : nullptr);
    EXPECT_EQ(static_cast<DWORD>(kExitPassed), exitCode);
}

TEST(SimulatorDll, InjectedFaultsAreRealFaultsInsideTheDll) {
    // OnFault gives these codes only when the faulting instruction lies in the DLL. An exception
    // merely raised with the same code through RaiseException would end as kExitOtherFault.
    EXPECT_EQ(static_cast<DWORD>(kExitAccessViolationInDll),
             RunBesideSettings("fault_version", "fault.Version = access\n"));
    EXPECT_EQ(static_cast<DWORD>(kExitDivideByZeroInDll),
             RunBesideSettings("fault_cnt0", "fault.cnt0 = divide\n"));
}

TEST(SimulatorDll, InjectedFloatingPointStateAndRaisedException) {
    // This exit code also vouches for the floating-point checks, since the scenario leaves with
    // kExitFailed before Send1 if one of them failed.
    EXPECT_EQ(static_cast<DWORD>(kExitRaisedE0001234),
              RunBesideSettings("misbehaviour", "x87.Version = 0x027F\nmxcsr.Init = 0x7F80\n"
                                                "raise.Send1 = 0xE0001234\n"));
}

// UTF-8, with or without a byte-order mark, and code page 1252 give the
// same texts.
TEST(SimulatorDll, SettingsFileInUtf8OrTheCodePage) {
    const std::string utf8 = "text.9 = Modul neodpov\xC3\xAD" "d\xC3\xA1 \xC4\x8C\xC3\xADta\xC4\x8D\r\n"
                             "text.10 = Modul neodpov\xC3\xAD" "d\xC3\xA1\r\n"
                             "module_type = \xC4\x8C\xC3\x8DTA\xC4\x8C-01\r\n";
    // The same scenario judges all three files, so three passes mean the same texts each time.
    EXPECT_EQ(static_cast<DWORD>(kExitPassed), RunBesideSettings("encoding", utf8.c_str())) << "UTF-8";
    EXPECT_EQ(static_cast<DWORD>(kExitPassed), RunBesideSettings("encoding", ("\xEF\xBB\xBF" + utf8).c_str()))
        << "UTF-8 with a byte-order mark";
    // What the code page lacks cannot be written in it: "?" stands for it.
    const std::string codePage = "text.9 = Modul neodpov\xED" "d\xE1 ?\xEDta?\n"
                                 "text.10 = Modul neodpov\xED" "d\xE1\n"
                                 "module_type = ?\xCDTA?-01\n";
    // In this text 0xED is followed by d and not by a continuation byte, so it is not UTF-8 and is
    // taken as code page text.
    EXPECT_EQ(static_cast<DWORD>(kExitPassed), RunBesideSettings("encoding", codePage.c_str())) << "code page 1252";
}

TEST(SimulatorDll, RaisedExceptionThatReturnsLetsTheStepGoOn) {
    EXPECT_EQ(static_cast<DWORD>(kExitPassed),
              RunBesideSettings("raise_returns", "raise.Version = 0x406D1388\nraise.Init = 0x406D1388\n"
                                                 "fail.Init = 6\n"));
}

// Each line the DLL ignores, with its number and why, on stderr once, as
// the first call reads the file; a file it reads whole adds nothing there.
TEST(SimulatorDll, IgnoredSettingsLinesOnStderrAtTheFirstCall) {
    const struct {
        const char* settings;
        const char* ignored;
    } rows[] = {
        {"; test\r\nversion = 7\r\nstatus.din = 9 ; comment\r\n\r\nbogus = 1\r\nfail.cnt0 = x runs 2\r\n",
         "Quilm6283.dll: Quilm6283.ini line 3 ignored: status.din: \"; comment\" after the value is not a run "
         "condition (every K, every K from R, runs A, runs A-B); a comment needs a line of its own\n"
         "Quilm6283.dll: Quilm6283.ini line 5 ignored: unknown key \"bogus\"\n"
         "Quilm6283.dll: Quilm6283.ini line 6 ignored: fail.cnt0: \"x\" is not a number 0..4294967295\n"},
        {"\xEF\xBB\xBFversion = 7\nmodule_type = ABC\n\x01 = 1",
         "Quilm6283.dll: Quilm6283.ini line 2 ignored: module_type: \"ABC\" is not exactly 8 characters\n"
         "Quilm6283.dll: Quilm6283.ini line 3 ignored: unknown key \"\\x01\"\n"},
        {"version = 7\nstatus.din = 9 runs 10-20\n; status.din = 9 ; comment\n", ""},
    };
    for (const auto& row : rows) {
        std::string error;
        EXPECT_EQ(static_cast<DWORD>(kExitPassed), RunBesideSettingsKeepingStderr("ignored_lines", row.settings, error))
            << row.settings;
        // The whole text is compared, so a repeated or additional line fails the test just as a
        // missing one does.
        EXPECT_EQ(std::string("before the first call\n") + row.ignored + "after the first call\nafter the other calls\n",
                  error)
            << row.settings;
    }
}

TEST(SimulatorDll, HangingCallDoesNotReturn) {
    // The stuck thread belongs to the child and ends with it, so none is left in the test process.
    EXPECT_EQ(static_cast<DWORD>(kExitPassed), RunBesideSettings("hang", "hang.cnt0 = 1\n"));
}

namespace {

// One case of settings that depend on the run number, with the scenario that checks them and the
// exit code it should end with.
struct RunsCase {
    const char* name;
    const char* scenario;
    const char* settings;
    DWORD exitCode;
};

// GoogleTest finds this by argument type and prints the case's name; without it the bytes of the
// struct would be shown.
void PrintTo(const RunsCase& c, std::ostream* out) { *out << c.name; }

// Only FaultInTheThirdRun expects something other than kExitPassed, as its scenario ends in
// OnFault.
const RunsCase kRunsCases[] = {
    {"FailureEverySeventhOf1000Runs", "runs_every_seventh", "fail.cnt0 = 5 every 7\n", kExitPassed},
    {"StatusInARangeInitEveryFourth", "runs_range_and_init", "status.din = 9 runs 10-20\r\nfail.Init = 6 every 4\r\n",
     kExitPassed},
    {"ValuesStepToggleAndCycle", "runs_values",
     "cnt0.step = 1\nain0.step = -5\nain0.cycle = 3\ndin.toggle = 0xF0\ndout.step = 0x100\n", kExitPassed},
    {"FaultInTheThirdRun", "runs_fault", "fault.cnt0 = access runs 3\n", kExitAccessViolationInDll},
    {"RaiseThatReturnsEverySecondRun", "runs_raise", "raise.Init = 0x406D1388 every 2\nfail.Init = 6 every 2\n",
     kExitPassed},
    {"HangInTheSecondRun", "runs_hang", "hang.cnt0 = 1 runs 2\n", kExitPassed},
};

class SimulatorDllRuns : public ::testing::TestWithParam<RunsCase> {};

TEST_P(SimulatorDllRuns, TheScenarioEndsAsItsSettingsSay) {
    const RunsCase& c = GetParam();
    // Each case gets a child of its own, so the DLL counts runs from 1 whatever the other tests
    // have done.
    EXPECT_EQ(c.exitCode, RunBesideSettings(c.scenario, c.settings));
}

INSTANTIATE_TEST_SUITE_P(SimulatorDll, SimulatorDllRuns, ::testing::ValuesIn(kRunsCases), RowName());

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The program serves as test runner and as scenario child. InitGoogleTest has already taken
    // its own flags out of `argv`, so exactly three arguments remain for a child: program, switch
    // and scenario name.
    if (argc == 3 && std::strcmp(argv[1], "--scenario") == 0) return RunScenario(argv[2]);
    return RUN_ALL_TESTS();
}
