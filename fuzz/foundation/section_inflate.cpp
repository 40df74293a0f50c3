// Arbitrary stored section bytes through the section inflater, against
// zlib's own uncompress given the same bytes and the same destination size:
// the two must agree on success, and on the bytes when they succeed. The
// first three bytes state the inflated size (up to 1 MiB), as a section
// table would; sections larger than that take the same paths.
#include "foundation/streams/ZlibInflate.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    // Most inputs state small sizes; a large one costs only its zeroing.
    const size_t inflated =
        ((size_t{data[0]} | size_t{data[1]} << 8 | size_t{data[2]} << 16) & 0xFFFFF) >> (data[0] & 7);
    const uint8_t* stored = data + 3;
    const size_t storedSize = size - 3;
    std::vector<uint8_t> ours(inflated + 1), theirs(inflated + 1);
    const bool ok = ZInflateZlibStream(stored, storedSize, ours.data(), inflated);
    uLongf length = static_cast<uLongf>(inflated);
    uLong sourceLength = static_cast<uLong>(storedSize);
    const int z = uncompress2(theirs.data(), &length, stored, &sourceLength);
    const bool zlibOk = z == Z_OK && length == inflated;
    if (ok != zlibOk) __builtin_trap();
    if (ok && inflated && std::memcmp(ours.data(), theirs.data(), inflated) != 0) __builtin_trap();
    return 0;
}
