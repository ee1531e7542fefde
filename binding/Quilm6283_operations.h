/* Quilm6283_operations.h - the library's eight operations, once, for C and
 * C++ alike: each place that lists them (the gate, the probe, the library
 * check, the trace, the test libraries) takes what it needs from here.
 *
 * QUILM6283_OPERATIONS(X) calls X(name, words, needsLink) for each, in
 * binding order: the name without "QUILM6283_", its argument words (one
 * 4-byte stack slot each on 32-bit Windows: the N of a __stdcall name's @N is
 * 4 * words), and 1 when it works on an open link.
 *
 * QUILM6283_ARGUMENTS(A) calls A(operation, position, name, kind, type) for
 * each argument, in order: kind is VALUE (the word itself), WORD (the address
 * of one word) or RECORD (the address of a record), and type the word's or
 * the record's type in Quilm6283.h.
 *
 * Quilm6283.h declares the operations as these say, and Quilm6283.def
 * exports them so: the C++ check below and the binding test hold them to it.
 */
#ifndef QUILM6283_OPERATIONS_H
#define QUILM6283_OPERATIONS_H

#include "binding/Quilm6283.h"

#define QUILM6283_OPERATIONS(X) \
    X(Version, 1, 0)            \
    X(Init, 2, 0)               \
    X(SetConfig, 4, 1)          \
    X(GetConfig, 4, 1)          \
    X(Send1, 4, 1)              \
    X(Send, 5, 1)               \
    X(Error, 2, 0)              \
    X(Done, 1, 1)

#define QUILM6283_ARGUMENTS(A)                       \
    A(Version, 0, version, WORD, uint32_t)           \
    A(Init, 0, link, WORD, LinkHandle)               \
    A(Init, 1, params, RECORD, InitParams)           \
    A(SetConfig, 0, link, VALUE, LinkHandle)         \
    A(SetConfig, 1, setting1, VALUE, int32_t)        \
    A(SetConfig, 2, setting2, VALUE, int32_t)        \
    A(SetConfig, 3, setting3, VALUE, int32_t)        \
    A(GetConfig, 0, link, VALUE, LinkHandle)         \
    A(GetConfig, 1, setting1, WORD, int32_t)         \
    A(GetConfig, 2, setting2, WORD, int32_t)         \
    A(GetConfig, 3, setting3, WORD, int32_t)         \
    A(Send1, 0, link, VALUE, LinkHandle)             \
    A(Send1, 1, requests, RECORD, RequestBatch)      \
    A(Send1, 2, replies, RECORD, ReplyBatch)         \
    A(Send1, 3, count, VALUE, int32_t)               \
    A(Send, 0, link, VALUE, LinkHandle)              \
    A(Send, 1, requests, RECORD, RequestBatch)       \
    A(Send, 2, replies, RECORD, ReplyBatch)          \
    A(Send, 3, auxOut, WORD, uint32_t)               \
    A(Send, 4, status, WORD, uint32_t)               \
    A(Error, 0, code, VALUE, uint32_t)               \
    A(Error, 1, text, RECORD, ErrorText)             \
    A(Done, 0, link, WORD, LinkHandle)

#ifdef __cplusplus
#include <cstddef>
#include <tuple>
#include <type_traits>

namespace quilm6283_binding_check {

template <typename Function>
struct Parameters;
template <typename Result, typename... Arguments>
struct Parameters<Result(QUILM6283_CALL*)(Arguments...)> {
    using Result_ = Result;
    using List = std::tuple<Arguments...>;
    static constexpr std::size_t kCount = sizeof...(Arguments);
};

template <typename Type> using VALUE = Type;
template <typename Type> using WORD = Type*;
template <typename Type> using RECORD = Type*;

#define QUILM6283_CHECK_OPERATION(name, words, needsLink)                                         \
    static_assert(Parameters<decltype(&QUILM6283_##name)>::kCount == (words),                    \
                  "QUILM6283_" #name " takes as many arguments as QUILM6283_OPERATIONS says");    \
    static_assert(std::is_same_v<Parameters<decltype(&QUILM6283_##name)>::Result_, uint32_t>,    \
                  "QUILM6283_" #name " returns a 32-bit code");
QUILM6283_OPERATIONS(QUILM6283_CHECK_OPERATION)
#undef QUILM6283_CHECK_OPERATION

#define QUILM6283_CHECK_ARGUMENT(operation, position, name, kind, type)                           \
    static_assert(std::is_same_v<std::tuple_element_t<(position),                                 \
                                                      Parameters<decltype(&QUILM6283_##operation)>::List>, \
                                 kind<type>>,                                                     \
                  "argument " #name " of QUILM6283_" #operation " is as QUILM6283_ARGUMENTS says");
QUILM6283_ARGUMENTS(QUILM6283_CHECK_ARGUMENT)
#undef QUILM6283_CHECK_ARGUMENT

}  // namespace quilm6283_binding_check
#endif

#endif /* QUILM6283_OPERATIONS_H */
