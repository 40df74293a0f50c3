#include "foundation/ZlibInflate.h"

#include <zlib.h>

#include <limits>

#include "foundation/Adler32.h"

namespace {

// uncompress itself, for what the one-call path does not take.
bool Uncompress(const uint8_t* stored, size_t storedSize, uint8_t* out, size_t size) {
    uLongf length = static_cast<uLongf>(size);
    return uncompress(out, &length, stored, static_cast<uLong>(storedSize)) == Z_OK && length == size;
}

}  // namespace

bool ZInflateZlibStream(const uint8_t* stored, size_t storedSize, uint8_t* out, size_t size) {
    // An empty destination: uncompress inflates into a byte of its own then
    // and has rules of its own for what fits. Sizes beyond zlib's 32-bit
    // counts take its loop. Neither comes with a stream's sections.
    constexpr size_t kMaxCount = std::numeric_limits<uInt>::max();
    if (size == 0 || size > kMaxCount || storedSize > kMaxCount)
        return Uncompress(stored, storedSize, out, size);

    // The header: compression method 8 (deflate), a window of at most 2^15
    // bytes, the check bits making it a multiple of 31, and no preset
    // dictionary (uncompress has none to give).
    if (storedSize < 2) return false;
    const uint32_t cmf = stored[0];
    const uint32_t flg = stored[1];
    if ((cmf & 0x0F) != Z_DEFLATED || (cmf >> 4) > 7 || ((cmf << 8) | flg) % 31 != 0 || (flg & 0x20) != 0)
        return false;

    // The deflate data, raw, in one call: with Z_FINISH and room for all of
    // the output zlib neither allocates nor fills its window.
    z_stream z{};
    z.next_in = const_cast<Bytef*>(stored + 2);
    z.avail_in = static_cast<uInt>(storedSize - 2);
    z.next_out = out;
    z.avail_out = static_cast<uInt>(size);
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    const int result = inflate(&z, Z_FINISH);
    const size_t inflated = z.total_out;
    const uint8_t* trailer = z.next_in;
    const size_t left = z.avail_in;
    inflateEnd(&z);
    if (result != Z_STREAM_END || inflated != size || left < 4) return false;

    // The trailer: the inflated bytes' Adler-32, most significant byte first.
    const uint32_t expected = uint32_t{trailer[0]} << 24 | uint32_t{trailer[1]} << 16 |
                              uint32_t{trailer[2]} << 8 | uint32_t{trailer[3]};
    return ZAdler32(kAdler32Start, out, size) == expected;
}
