// Library results and replies for the library double, taken from fuzz input.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>

#include "tests/library_double.h"

// A result or status code: mostly success, so that runs get deep into the
// sequence.
inline uint32_t FuzzCode(FuzzedDataProvider& data) {
    return data.ConsumeIntegralInRange<uint8_t>(0, 7) == 0 ? data.ConsumeIntegral<uint32_t>() : 0;
}

// A reply's four data words, then its status.
inline Reply FuzzReply(FuzzedDataProvider& data) {
    Reply reply = ReplyOf(data.ConsumeIntegral<uint32_t>(), data.ConsumeIntegral<uint32_t>(),
                          data.ConsumeIntegral<uint32_t>(), data.ConsumeIntegral<uint32_t>());
    reply.Status = FuzzCode(data);
    return reply;
}
