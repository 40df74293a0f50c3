#include "foundation/streams/ZlibInflate.h"

#include <zlib.h>

#include <limits>

#include "foundation/streams/Adler32.h"

namespace {

// Output inflated and summed at a time: well within the second-level cache.
constexpr size_t kSliceBytes = size_t{256} << 10;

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

    // The deflate data, raw, a slice of output at a time, each slice summed
    // right after it is inflated: a large section would otherwise be read
    // back for its checksum from beyond the caches it was written through.
    z_stream z{};
    z.next_in = const_cast<Bytef*>(stored + 2);
    z.avail_in = static_cast<uInt>(storedSize - 2);
    z.next_out = out;
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    uint32_t sum = kAdler32Start;
    int result = Z_OK;
    while (result == Z_OK) {
        const size_t room = size - z.total_out;
        const uint8_t* slice = z.next_out;
        z.avail_out = static_cast<uInt>(room < kSliceBytes ? room : kSliceBytes);
        // Z_FINISH on the last slice: with all of the output's room in one
        // call zlib neither allocates nor fills its window.
        result = inflate(&z, room <= kSliceBytes ? Z_FINISH : Z_NO_FLUSH);
        sum = ZAdler32(sum, slice, static_cast<size_t>(z.next_out - slice));
        if (result == Z_OK && z.avail_out != 0) break;     // the input ended early
        if (result == Z_OK && z.total_out == size) break;  // output full, stream not ended
    }
    const size_t inflated = z.total_out;
    const uint8_t* trailer = z.next_in;
    const size_t left = z.avail_in;
    inflateEnd(&z);
    if (result != Z_STREAM_END || inflated != size || left < 4) return false;

    // The trailer: the inflated bytes' Adler-32, most significant byte first.
    const uint32_t expected = uint32_t{trailer[0]} << 24 | uint32_t{trailer[1]} << 16 |
                              uint32_t{trailer[2]} << 8 | uint32_t{trailer[3]};
    return sum == expected;
}
