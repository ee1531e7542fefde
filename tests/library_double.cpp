/*
 * Plays the library's part in tests: the C entry points at the end answer from one script and
 * leave a record of each call. A call goes through Record, which notes it, moves the clock and may
 * wait; it then copies its arguments into that record, writes the scripted outputs and returns
 * through Finish, which applies the scripted misbehaviour. A null address argument returns 1
 * before Finish is reached. Script, record and clock are plain globals and the mutex covers just
 * the hang flags, so another thread should read the rest only once CallIsHanging has returned true
 * or the call has ended.
 */
#include "tests/library_double.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#if defined(_WIN32) && defined(__i386__)
#include <windows.h>
#endif

#include "probe/fault_guard.h"

using probe::StructuredException;

namespace {

LibraryScript g_script;
int g_runs = 0;  // QUILM6283_Init calls since the reset
std::vector<RecordedCall> g_calls;
// Sends since the last Init or reset; picks the element of the script's four-element Send arrays.
int g_sendCalls = 0;
// ResetLibraryDouble leaves the clock where it is, so a test should compare differences, not
// absolute times.
std::chrono::steady_clock::time_point g_clock;

// The hanging call's hand-over between threads.
std::mutex g_hangMutex;
std::condition_variable g_hangReleased;
bool g_hanging = false;
bool g_released = false;
bool g_hangBounded = false;

// Waits when this is the scripted hanging call.
void HangIfScripted(Operation operation) {
    if (!g_script.hang || g_script.hang->operation != operation) return;
    const auto calls = std::count_if(g_calls.begin(), g_calls.end(),
                                     [operation](const RecordedCall& c) { return c.operation == operation; });
    // Record has already added the current call, so its index from 0 is the count less one: the
    // first call of an operation gives 1 - 1 = 0.
    if (calls - 1 != g_script.hang->occurrence) return;
    std::unique_lock<std::mutex> lock(g_hangMutex);
    // Set under the lock, which wait_for gives up while it waits; that is when CallIsHanging can
    // see the flag.
    g_hanging = true;
    // The wait returns the predicate's last value, so false means the time ran out with no
    // release. A release made before this point ends the wait at once.
    g_hangBounded = !g_hangReleased.wait_for(lock, std::chrono::milliseconds(kHangBoundMs),
                                             [] { return g_released; });
    g_hanging = false;
}

// Records the call, then waits as the script says.
RecordedCall& Record(Operation operation) {
    // Added before the sleep and the hang, so that a call still waiting is already in the record.
    g_calls.push_back(RecordedCall{});
    g_calls.back().operation = operation;
    g_clock += std::chrono::microseconds(g_script.callMicroseconds[static_cast<int>(operation)]);
    if (g_script.delayMs) std::this_thread::sleep_for(std::chrono::milliseconds(g_script.delayMs));
    HangIfScripted(operation);
    // The reference points into the vector and holds only until the next call is recorded.
    return g_calls.back();
}

// Copies elements 0..2 whatever count the caller gave, so the batch must hold at least three. A
// null batch is only flagged here; the caller turns the flag into the return value 1.
void CopyRequests(RecordedCall& call, const RequestBatch* requests) {
    if (!requests) {
        call.nullArgument = true;
        return;
    }
    std::copy(*requests, *requests + 3, call.requests);
}

// Leaves the operation's floating-point state and raises its exception, if
// the script says so; otherwise returns `result`.
uint32_t Finish(Operation operation, uint32_t result) {
    // The order matters: the floating-point state is set first and the exception raised last, so
    // whoever catches it meets that state. The entry point has written its outputs by then.
    const Misbehaviour& m = g_script.misbehaviour[static_cast<int>(operation)];
#if (defined(__i386__) || defined(__x86_64__)) && defined(__GNUC__)
    // The volatile operands keep the division from being worked out at compile time; it must run
    // to set the x87 zero-divide flag. It comes before the control word is loaded: if that word
    // unmasks the exception, the flag is pending and fires at a later x87 instruction.
    if (m.pendingX87) {
        volatile long double zero = 0;
        volatile long double quotient = 1 / zero;
        (void)quotient;
    }
    if (m.setsX87) __asm__ __volatile__("fldcw %0" : : "m"(m.x87ControlWord));
    // The compiler isn't told of these pushes, so the values stay on the register stack after the
    // return.
    for (int push = 0; push < m.x87Pushes; ++push) __asm__ __volatile__("fldpi");
#if defined(__SSE__)
    // The value must leave MXCSR's reserved bits clear, or the load itself faults.
    if (m.setsMxcsr) __asm__ __volatile__("ldmxcsr %0" : : "m"(m.mxcsr));
#endif
#endif
    if (m.raiseCode != 0) {
        // The first name decides, but both are then used, so a script must set the two together.
        const bool named = m.missingExport[0] != nullptr;
#if defined(_WIN32) && defined(__i386__)
        const ULONG_PTR names[2] = {reinterpret_cast<ULONG_PTR>(m.missingExport[0]),
                                    reinterpret_cast<ULONG_PTR>(m.missingExport[1])};
        // Without names the parameter count is 0 and the array is ignored.
        RaiseException(m.raiseCode, EXCEPTION_NONCONTINUABLE, named ? 2 : 0, names);
#else
        // The text takes 19 characters, 8 hex digits and the closing zero, 28 in all.
        char message[40];
        std::snprintf(message, sizeof message, "External exception %08X", m.raiseCode);
        throw StructuredException(m.raiseCode, named ? std::string(m.missingExport[0]) +
                                                           " lacks the operation " +
                                                           m.missingExport[1]
                                                     : std::string(message));
#endif
    }
    return result;
}

}  // namespace

// Assigns into the one global script, so references handed out earlier stay valid and show the
// fresh values. Call it while no library call is running: only the release flags change under the
// mutex.
LibraryScript& ResetLibraryDouble() {
    g_script = LibraryScript{};
    g_calls.clear();
    g_sendCalls = 0;
    g_runs = 0;
    const std::lock_guard<std::mutex> lock(g_hangMutex);
    g_released = false;
    g_hangBounded = false;
    return g_script;
}

LibraryScript& ResetToHealthyModule() {
    LibraryScript& script = ResetLibraryDouble();
    script.version = 105;
    script.identity[0] = ReplyOf('A', 'B', 'C', 'D');
    script.identity[1] = ReplyOf('E', 'F', 'G', 'H');
    script.identity[2] = ReplyOf('0', '1', '0', '2');
    // Low byte first: 0x39 + 0x30 * 256 = 12345, and the 3 in the last word goes with the three
    // decimals.
    script.single[0] = ReplyOf(0x39, 0x30, 0, 3);        // 12.345
    // Low byte first again: 0x12345678 = 305419896.
    script.single[1] = ReplyOf(0x78, 0x56, 0x34, 0x12);  // 305419896
    script.single[2] = ReplyOf(0xF0, 0xA5, 0x00, 0x00);  // 0000A5F0h
    script.single[3] = ReplyOf(0xFF, 0xFF, 0xFF, 0xFF);  // FFFFFFFFh
    return script;
}

bool CallIsHanging() {
    const std::lock_guard<std::mutex> lock(g_hangMutex);
    return g_hanging;
}

void ReleaseHungCall() {
    {
        const std::lock_guard<std::mutex> lock(g_hangMutex);
        // Changed under the mutex, so the release can't slip in between the waiter's check of the
        // flag and its going to sleep.
        g_released = true;
    }
    g_hangReleased.notify_all();
}

bool HangWasBounded() {
    const std::lock_guard<std::mutex> lock(g_hangMutex);
    return g_hangBounded;
}

LibraryScript& Script() { return g_script; }

std::chrono::steady_clock::time_point ScriptedClock() { return g_clock; }

// This is the live vector: a later call may move its elements, so copy what must outlast it.
const std::vector<RecordedCall>& RecordedCalls() { return g_calls; }

Reply ReplyOf(uint32_t byte0, uint32_t byte1, uint32_t byte2, uint32_t byte3, uint32_t status) {
    Reply reply{};
    reply.Byte0 = byte0;
    reply.Byte1 = byte1;
    reply.Byte2 = byte2;
    reply.Byte3 = byte3;
    reply.Status = status;
    return reply;
}

extern "C" {

uint32_t QUILM6283_CALL QUILM6283_Version(uint32_t* version) {
    RecordedCall& call = Record(Operation::Version);
    if (!version) {
        call.nullArgument = true;
        return 1;
    }
    // A failing call leaves the caller's variable as it was.
    if (g_script.versionResult == 0) *version = g_script.version;
    return Finish(Operation::Version, g_script.versionResult);
}

uint32_t QUILM6283_CALL QUILM6283_Init(LinkHandle* link, InitParams* params) {
    // Runs before anything else, so changes to delays, results or the hang already apply to this
    // Init. The run number goes up only while a callback is set.
    if (g_script.eachRun) g_script.eachRun(g_script, ++g_runs);
    g_sendCalls = 0;  // each run's Sends are AIN0, CNT0, DIN and DOUT again
    RecordedCall& call = Record(Operation::Init);
    if (!link || !params) {
        call.nullArgument = true;
        return 1;
    }
    call.initParamsAllZero =
        std::all_of(*params, *params + QUILM6283_INIT_PARAM_WORDS, [](int32_t w) { return w == 0; });
    std::copy(*params, *params + QUILM6283_INIT_PARAM_WORDS, call.initParams);
    if (g_script.initResult == 0) *link = g_script.link;
    return Finish(Operation::Init, g_script.initResult);
}

uint32_t QUILM6283_CALL QUILM6283_SetConfig(LinkHandle link, int32_t setting1, int32_t setting2,
                                            int32_t setting3) {
    RecordedCall& call = Record(Operation::SetConfig);
    call.link = link;
    call.settings[0] = setting1;
    call.settings[1] = setting2;
    call.settings[2] = setting3;
    return Finish(Operation::SetConfig, g_script.setConfigResult);
}

uint32_t QUILM6283_CALL QUILM6283_GetConfig(LinkHandle link, int32_t* setting1, int32_t* setting2,
                                            int32_t* setting3) {
    RecordedCall& call = Record(Operation::GetConfig);
    call.link = link;
    if (!setting1 || !setting2 || !setting3) {
        call.nullArgument = true;
        return 1;
    }
    // All three values are written or none.
    if (g_script.getConfigResult == 0) {
        *setting1 = g_script.readBack[0];
        *setting2 = g_script.readBack[1];
        *setting3 = g_script.readBack[2];
    }
    return Finish(Operation::GetConfig, g_script.getConfigResult);
}

uint32_t QUILM6283_CALL QUILM6283_Send1(LinkHandle link, RequestBatch* requests,
                                        ReplyBatch* replies, int32_t count) {
    RecordedCall& call = Record(Operation::Send1);
    call.link = link;
    call.count = count;
    CopyRequests(call, requests);
    if (!replies) call.nullArgument = true;
    // A null reply address is checked after the requests are copied, so the record still shows
    // what was sent.
    if (call.nullArgument) return 1;
    if (g_script.send1Result == 0 || g_script.writeOnFailure) {
        // The script holds three identity replies: a count of 5 writes three, a count of 0 or less
        // none.
        for (int32_t i = 0; i < std::min<int32_t>(count, 3); ++i) (*replies)[i] = g_script.identity[i];
    }
    return Finish(Operation::Send1, g_script.send1Result);
}

uint32_t QUILM6283_CALL QUILM6283_Send(LinkHandle link, RequestBatch* requests, ReplyBatch* replies,
                                       uint32_t* auxOut, uint32_t* status) {
    RecordedCall& call = Record(Operation::Send);
    call.link = link;
    CopyRequests(call, requests);
    if (!replies || !auxOut || !status) call.nullArgument = true;
    if (call.nullArgument) return 1;
    // The first four Sends take 0 to 3 and later ones stay at 3. A call with a null argument has
    // returned above and isn't counted.
    const int index = std::min(g_sendCalls++, 3);
    if (g_script.sendResult[index] == 0 || g_script.writeOnFailure) {
        (*replies)[0] = g_script.single[index];
        *auxOut = g_script.sendAux[index];
        *status = g_script.sendStatus[index];
    }
    // The other Sends skip Finish altogether, so they leave the floating-point state alone too.
    if (g_script.raiseInSend && *g_script.raiseInSend != index) return g_script.sendResult[index];
    return Finish(Operation::Send, g_script.sendResult[index]);
}

uint32_t QUILM6283_CALL QUILM6283_Error(uint32_t code, ErrorText* text) {
    RecordedCall& call = Record(Operation::Error);
    call.code = code;
    if (!text) {
        call.nullArgument = true;
        return 1;
    }
    // Clearing the whole buffer first means that a shorter text is followed by zeros.
    std::fill(*text, *text + QUILM6283_ERROR_TEXT_WORDS, 0u);
    if (!g_script.rawText.empty()) {
        // Raw words may fill the buffer to its last word and leave no closing zero. This path
        // returns before the stray write below.
        const size_t words = std::min<size_t>(g_script.rawText.size(), QUILM6283_ERROR_TEXT_WORDS);
        std::copy(g_script.rawText.begin(), g_script.rawText.begin() + words, *text);
        return Finish(Operation::Error, 0);
    }
    auto found = g_script.texts.find(code);
    const std::string message =
        found != g_script.texts.end() ? found->second : "text " + std::to_string(code);
    // One character to a word, with the last word kept zero. The cast keeps a byte such as 0xC4
    // from being sign-extended to 0xFFFFFFC4.
    for (size_t i = 0; i < message.size() && i + 1 < QUILM6283_ERROR_TEXT_WORDS; ++i)
        (*text)[i] = static_cast<unsigned char>(message[i]);
    if (const auto& stray = g_script.errorTextStray) {
        // Volatile makes the compiler carry out each write although it may lie outside the array.
        // Offset -1 with 2 words writes the word before the text and then its first word.
        volatile uint32_t* const first = *text;
        for (int word = 0; word < stray->words; ++word) first[stray->offset + word] = 0x5354;
    }
    return Finish(Operation::Error, 0);
}

uint32_t QUILM6283_CALL QUILM6283_Done(LinkHandle* link) {
    RecordedCall& call = Record(Operation::Done);
    if (!link) {
        call.nullArgument = true;
        return 1;
    }
    // The handle is only read; the caller's variable keeps its value.
    call.link = *link;
    return Finish(Operation::Done, g_script.doneResult);
}

}  // extern "C"
