#pragma once
// Reading the item counts of the behaviour records: a count that is
// negative, or larger than the bytes left could hold, fails with -4 before
// any list grows.
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"

#include <cstdint>

[[nodiscard]] inline int32_t ZReadItemCount(CZIStream& stream, int32_t minItemBytes, int32_t& count) {
    count = 0;
    int32_t n = 0;
    const int32_t r = stream.ReadLong(n);
    if (r < 0) return r;
    if (n < 0 || int64_t{n} * minItemBytes > stream.BytesRemaining()) return zr::kReadFail;
    count = n;
    return zr::kOk;
}
