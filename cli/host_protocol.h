// What the console program and its library host exchange: one block of
// shared memory that both map. The console program writes a request and
// signals; the host checks it, makes it and writes the reply. The host's
// last words, should the library end it, and the faults it saw on the
// library's threads are in the block as well. Fixed size, no pointers:
// every address in it is the host's, put there by the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "probe/library_gate.h"
#include "probe/records.h"

namespace cli {

constexpr uint32_t kHostMagic = 0x514C4854;  // "THLQ"
constexpr uint32_t kHostLayout = 1;
constexpr size_t kHostPathUnits = 32768;   // UTF-16 units of the library's full path, with its NUL
constexpr size_t kHostMessageBytes = 2048;  // an exception's message, ANSI, with its NUL
constexpr size_t kHostLoadTextBytes = 512;
constexpr size_t kHostOperationBytes = 64;

// Where each record lies in the block's record area.
constexpr size_t RecordOffset(probe::Record record) {
    size_t offset = 0;
    for (size_t index = 0; index < record; ++index) offset += probe::kRecordLayouts[index].size;
    return offset;
}
constexpr size_t kHostRecordBytes = RecordOffset(probe::kRecordCount);

enum class HostRequest : uint32_t { None = 0, Load = 1, Call = 2 };
enum class HostReply : uint32_t { None = 0, Loaded = 1, Returned = 2, Raised = 3, Refused = 4 };

struct HostBlock {
    // Set by the console program before the host starts.
    uint32_t magic;
    uint32_t layout;
    uint32_t blockBytes;
    uint32_t consoleProcessId;

    // The request.
    HostRequest request;
    uint32_t requestNumber;
    uint32_t operation;    // probe::Operation
    uint32_t arguments[5];  // values; for an address, 1 when a record is passed, 0 for a null address
    uint32_t pathUnits;     // Load: the path's length in UTF-16 units, without the NUL
    uint16_t path[kHostPathUnits];
    uint8_t records[kHostRecordBytes];  // the records in, and out again after the call

    // The reply.
    HostReply reply;
    uint32_t replyNumber;
    uint32_t result;
    uint32_t leftArguments;
    uint32_t x87Control, x87Tag, mxcsr;  // what the library left
    uint32_t hasCode, code;
    char message[kHostMessageBytes];     // Raised, Refused
    uint32_t loaded, loadError;          // Loaded
    char loadText[kHostLoadTextBytes];
    uint32_t resolved[probe::kOperationCount];

    // At any time, from the host.
    uint32_t callRunning;  // 1 + the operation while a call runs, 0 otherwise
    uint32_t fatalSet;     // 1 once the fields below hold what ended the host
    uint32_t fatalHasCode, fatalCode;
    uint32_t fatalLibraryThread;  // a fault on a thread of the library's own
    uint32_t fatalThreadEnded;    // the calling thread ended inside a call
    char fatalOperation[kHostOperationBytes];
    char fatalMessage[kHostMessageBytes];
    uint32_t libraryFaultSeen;  // a processor fault on a thread other than the calling one
    uint32_t libraryFaultCode;
};

// A new block as the console program fills it in.
void InitializeHostBlock(HostBlock& block, uint32_t consoleProcessId);

// Why the host refuses a block or a request; none when it may go on.
std::optional<std::string> BlockProblem(const HostBlock& block, uint32_t consoleProcessId);
std::optional<std::string> RequestProblem(const HostBlock& block);

// The console program's side of a call: the request, with the records the
// call's arguments point to copied in.
void WriteCallRequest(HostBlock& block, const probe::gate::GateCall& call, uint32_t number);
// After the reply: the records copied back to where the call's arguments point.
void ReadCallRecords(const HostBlock& block, const probe::gate::GateCall& call);
// The path to load: false when it does not fit.
bool WriteLoadRequest(HostBlock& block, const std::u16string& path, uint32_t number);

// The host's side: the call with the addresses of `records` (laid out as
// probe::kRecordLayouts) in place of the console program's, their contents
// copied in from the block; after it, copied back.
probe::gate::GateCall CallInRecords(const HostBlock& block, void* const* records);
void WriteRecordsBack(HostBlock& block, const probe::gate::GateCall& call, void* const* records);

// Copies a text into a fixed field, cut to fit, always NUL-terminated;
// without allocating (the host's fatal path uses it).
void CopyText(char* field, size_t size, const char* text);

}  // namespace cli
