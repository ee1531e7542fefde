// The library's operations as the program's code names them, from the one
// table in binding/Quilm6283_operations.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "binding/Quilm6283_operations.h"

namespace probe {

enum class Operation {
#define QPROBE_OPERATION_ENUMERATOR(name, words, needsLink) name,
    QUILM6283_OPERATIONS(QPROBE_OPERATION_ENUMERATOR)
#undef QPROBE_OPERATION_ENUMERATOR
};

enum class ArgumentKind {
    Value,   // the word itself
    Word,    // the address of one word
    Record,  // the address of a record
};

struct OperationInfo {
    const char* name;       // "QUILM6283_Version"
    const char* shortName;  // "Version"
    int words;              // argument words
    uint32_t argumentBytes; // on the 32-bit binding's stack: 4 a word
    bool needsLink;
};

struct ArgumentInfo {
    Operation operation;
    int position;
    const char* name;  // "version", "requests"
    ArgumentKind kind;
    size_t bytes;      // of the word or the record
    bool isSigned;     // a word of a signed type (the settings, Send1's count)
};

inline constexpr OperationInfo kOperations[] = {
#define QPROBE_OPERATION_INFO(name, words, needsLink) \
    {"QUILM6283_" #name, #name, words, 4 * (words), (needsLink) != 0},
    QUILM6283_OPERATIONS(QPROBE_OPERATION_INFO)
#undef QPROBE_OPERATION_INFO
};

inline constexpr int kOperationCount = static_cast<int>(sizeof kOperations / sizeof kOperations[0]);

namespace operations_detail {
constexpr ArgumentKind VALUE = ArgumentKind::Value;
constexpr ArgumentKind WORD = ArgumentKind::Word;
constexpr ArgumentKind RECORD = ArgumentKind::Record;
}  // namespace operations_detail

inline constexpr ArgumentInfo kArguments[] = {
#define QPROBE_ARGUMENT_INFO(operation, position, name, kind, type) \
    {Operation::operation, position, #name, operations_detail::kind, sizeof(type), std::is_signed_v<type>},
    QUILM6283_ARGUMENTS(QPROBE_ARGUMENT_INFO)
#undef QPROBE_ARGUMENT_INFO
};

constexpr const OperationInfo& Info(Operation operation) {
    return kOperations[static_cast<int>(operation)];
}

// The operation's argument `position`, from kArguments.
constexpr const ArgumentInfo& Argument(Operation operation, int position) {
    for (const ArgumentInfo& argument : kArguments)
        if (argument.operation == operation && argument.position == position) return argument;
    return kArguments[0];  // not reached for a position below Info(operation).words
}

// The table's arguments agree with its words: each operation has exactly
// positions 0 .. words - 1, in order.
constexpr bool ArgumentsMatchWords() {
    size_t next = 0;
    for (int operation = 0; operation < kOperationCount; ++operation)
        for (int position = 0; position < kOperations[operation].words; ++position, ++next)
            if (next >= sizeof kArguments / sizeof kArguments[0] ||
                static_cast<int>(kArguments[next].operation) != operation ||
                kArguments[next].position != position)
                return false;
    return next == sizeof kArguments / sizeof kArguments[0];
}
static_assert(ArgumentsMatchWords(), "QUILM6283_ARGUMENTS lists each operation's words in order");

}  // namespace probe
