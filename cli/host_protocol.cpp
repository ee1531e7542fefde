/*
 * Fills, checks and reads the shared block for both processes. A request is written by
 * WriteLoadRequest or WriteCallRequest and checked by RequestProblem; CallInRecords then rebuilds
 * a call on the host's own buffers, and WriteRecordsBack and ReadCallRecords bring the records
 * home. A record's address never crosses: the block holds 1 or 0 in its place, and the bytes
 * travel in the record's slot.
 */
#include "cli/host_protocol.h"

#include <cstring>

#include "text/fixed_text.h"

namespace cli {

namespace {

using probe::ArgumentKind;
using probe::Operation;
using probe::gate::GateCall;

// Slots lie end to end without padding, so a record may start unaligned; copy with memcpy, not
// through a cast pointer.
uint8_t* Slot(HostBlock& block, probe::Record record) { return block.records + RecordOffset(record); }
const uint8_t* Slot(const HostBlock& block, probe::Record record) { return block.records + RecordOffset(record); }
size_t SizeOf(probe::Record record) { return probe::kRecordLayouts[record].size; }

}  // namespace

void InitializeHostBlock(HostBlock& block, uint32_t consoleProcessId) {
    // Zeroing also sets request and reply to None and clears the fatal and fault fields, which the
    // console program reads even when the host never wrote them.
    std::memset(&block, 0, sizeof block);
    block.magic = kHostMagic;
    block.layout = kHostLayout;
    block.blockBytes = sizeof(HostBlock);
    block.consoleProcessId = consoleProcessId;
}

std::optional<std::string> BlockProblem(const HostBlock& block, uint32_t consoleProcessId) {
    // The size comparison catches a HostBlock of another size even when magic and layout agree.
    if (block.magic != kHostMagic || block.layout != kHostLayout || block.blockBytes != sizeof(HostBlock))
        return "the shared block is not one of this program's";
    if (block.consoleProcessId != consoleProcessId) return "the shared block is another process's";
    return std::nullopt;
}

std::optional<std::string> RequestProblem(const HostBlock& block) {
    switch (block.request) {
    case HostRequest::Load:
        if (block.pathUnits == 0 || block.pathUnits >= kHostPathUnits) return "the path's length is out of range";
        for (uint32_t unit = 0; unit < block.pathUnits; ++unit)
            if (block.path[unit] == 0) return "the path holds a NUL character";
        return std::nullopt;
    case HostRequest::Call: {
        // Compared before the cast, because Info and Argument are asked about the result below.
        if (block.operation >= static_cast<uint32_t>(probe::kOperationCount)) return "no such operation";
        const Operation operation = static_cast<Operation>(block.operation);
        for (int position = 0; position < 5; ++position) {
            // For an operation of two words, arguments[2] to arguments[4] must be 0.
            if (position >= probe::Info(operation).words) {
                if (block.arguments[position] != 0) return "an argument beyond the operation's";
                continue;
            }
            if (probe::Argument(operation, position).kind != ArgumentKind::Value && block.arguments[position] > 1)
                return "an address argument that is neither a record nor null";
        }
        return std::nullopt;
    }
    case HostRequest::None: break;
    }
    return "no such request";
}

void WriteCallRequest(HostBlock& block, const GateCall& call, uint32_t number) {
    const Operation operation = call.operation;
    block.operation = static_cast<uint32_t>(operation);
    for (int position = 0; position < 5; ++position) {
        block.arguments[position] = 0;
        if (position >= probe::Info(operation).words) continue;
        const std::optional<probe::Record> record = probe::RecordOf(operation, position);
        if (!record) {
            block.arguments[position] = static_cast<uint32_t>(call.arguments[position]);
            continue;
        }
        // A null address keeps the 0 set above, and the slot keeps whatever an earlier call put
        // there.
        if (call.arguments[position] == 0) continue;
        block.arguments[position] = 1;
        std::memcpy(Slot(block, *record), reinterpret_cast<const void*>(call.arguments[position]), SizeOf(*record));
    }
    block.pathUnits = 0;
    block.requestNumber = number;
    block.request = HostRequest::Call;
}

// The destinations come from the caller's own arguments, not from the block, so they must still
// point to full-size records when the reply arrives.
void ReadCallRecords(const HostBlock& block, const GateCall& call) {
    for (int position = 0; position < probe::Info(call.operation).words; ++position) {
        const std::optional<probe::Record> record = probe::RecordOf(call.operation, position);
        if (!record || call.arguments[position] == 0) continue;
        std::memcpy(reinterpret_cast<void*>(call.arguments[position]), Slot(block, *record), SizeOf(*record));
    }
}

bool WriteLoadRequest(HostBlock& block, const std::u16string& path, uint32_t number) {
    // The longest path is 32767 units, which leaves one for the NUL; a refusal leaves the block
    // untouched.
    if (path.empty() || path.size() >= kHostPathUnits) return false;
    for (size_t unit = 0; unit < path.size(); ++unit) block.path[unit] = static_cast<uint16_t>(path[unit]);
    block.path[path.size()] = 0;
    block.pathUnits = static_cast<uint32_t>(path.size());
    block.requestNumber = number;
    block.request = HostRequest::Load;
    return true;
}

// Needs a block that RequestProblem has accepted, since the operation is cast unchecked. `records`
// is indexed by the Record value, not by the argument's position.
GateCall CallInRecords(const HostBlock& block, void* const* records) {
    GateCall call{static_cast<Operation>(block.operation), {}};
    for (int position = 0; position < probe::Info(call.operation).words; ++position) {
        const std::optional<probe::Record> record = probe::RecordOf(call.operation, position);
        if (!record) {
            call.arguments[position] = block.arguments[position];
            continue;
        }
        if (block.arguments[position] == 0) continue;
        std::memcpy(records[*record], Slot(block, *record), SizeOf(*record));
        call.arguments[position] = reinterpret_cast<uintptr_t>(records[*record]);
    }
    return call;
}

// The call's arguments only tell null from passed here; the bytes come from `records`.
void WriteRecordsBack(HostBlock& block, const GateCall& call, void* const* records) {
    for (int position = 0; position < probe::Info(call.operation).words; ++position) {
        const std::optional<probe::Record> record = probe::RecordOf(call.operation, position);
        if (!record || call.arguments[position] == 0) continue;
        std::memcpy(Slot(block, *record), records[*record], SizeOf(*record));
    }
}

void CopyText(char* field, size_t size, const char* text) {
    text::FixedText(field, size).Append(text ? text : "");
}

}  // namespace cli
