// The records the probe passes the library by address: one table of their
// names and sizes, and which argument of which operation each one is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "binding/Quilm6283.h"
#include "probe/guarded_records.h"
#include "probe/operations.h"

namespace probe {

enum Record : size_t {
    kVersionRecord,
    kLinkRecord,
    kSetting1Record,
    kSetting2Record,
    kSetting3Record,
    kInitParamsRecord,
    kRequestsRecord,
    kRepliesRecord,
    kAuxOutRecord,
    kStatusRecord,
    kErrorTextRecord,
    kRecordCount,
};

inline constexpr GuardedRecordLayout kRecordLayouts[kRecordCount] = {
    {"its version word", sizeof(uint32_t)},
    {"its link handle", sizeof(LinkHandle)},
    {"its setting1 word", sizeof(int32_t)},
    {"its setting2 word", sizeof(int32_t)},
    {"its setting3 word", sizeof(int32_t)},
    {"its 16-word InitParams", sizeof(InitParams)},
    {"its 128-request batch", sizeof(RequestBatch)},
    {"its 128-reply batch", sizeof(ReplyBatch)},
    {"its AuxOut word", sizeof(uint32_t)},
    {"its Status word", sizeof(uint32_t)},
    {"its 1024-word text", sizeof(ErrorText)},
};

// The record passed as argument `position` of `operation`; none for an
// argument passed by value.
constexpr std::optional<Record> RecordOf(Operation operation, int position) {
    switch (operation) {
    case Operation::Version: return position == 0 ? std::optional<Record>(kVersionRecord) : std::nullopt;
    case Operation::Init:
        if (position == 0) return kLinkRecord;
        if (position == 1) return kInitParamsRecord;
        return std::nullopt;
    case Operation::GetConfig:
        if (position == 1) return kSetting1Record;
        if (position == 2) return kSetting2Record;
        if (position == 3) return kSetting3Record;
        return std::nullopt;
    case Operation::Send1:
    case Operation::Send:
        if (position == 1) return kRequestsRecord;
        if (position == 2) return kRepliesRecord;
        if (operation == Operation::Send && position == 3) return kAuxOutRecord;
        if (operation == Operation::Send && position == 4) return kStatusRecord;
        return std::nullopt;
    case Operation::Error: return position == 1 ? std::optional<Record>(kErrorTextRecord) : std::nullopt;
    case Operation::Done: return position == 0 ? std::optional<Record>(kLinkRecord) : std::nullopt;
    case Operation::SetConfig: return std::nullopt;
    }
    return std::nullopt;
}

// Every argument the binding passes by address has its record, of its size.
constexpr bool RecordsMatchArguments() {
    for (const ArgumentInfo& argument : kArguments) {
        const std::optional<Record> record = RecordOf(argument.operation, argument.position);
        if ((argument.kind == ArgumentKind::Value) != !record.has_value()) return false;
        if (record && kRecordLayouts[*record].size != argument.bytes) return false;
    }
    return true;
}
static_assert(RecordsMatchArguments(), "RecordOf names a record of the argument's size for each address");

}  // namespace probe
