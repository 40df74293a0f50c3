#include "foundation/streams/ZlibInflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <limits>
#include <memory>

namespace {

// uncompress itself, for what the one-call path does not take.
bool Uncompress(const uint8_t* stored, size_t storedSize, uint8_t* out, size_t size) {
    uLongf length = static_cast<uLongf>(size);
    return uncompress(out, &length, stored, static_cast<uLong>(storedSize)) == Z_OK && length == size;
}

struct ZDecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// One decompressor per thread, made on first use and kept: it holds only
// its decoding tables (a few KiB), which every call rebuilds anyway.
libdeflate_decompressor* ThreadDecompressor() {
    thread_local std::unique_ptr<libdeflate_decompressor, ZDecompressorFree> decompressor(
        libdeflate_alloc_decompressor());
    return decompressor.get();
}

}  // namespace

bool ZInflateZlibStream(const uint8_t* stored, size_t storedSize, uint8_t* out, size_t size) {
    // An empty destination: uncompress inflates into a byte of its own then
    // and has rules of its own for what fits. Sizes beyond zlib's 32-bit
    // counts take its loop. Neither comes with a stream's sections.
    constexpr size_t kMaxCount = std::numeric_limits<uInt>::max();
    if (size == 0 || size > kMaxCount || storedSize > kMaxCount)
        return Uncompress(stored, storedSize, out, size);

    // The whole stream in one call: libdeflate checks the same header
    // (deflate, a window of at most 32 KiB, the check bits, no preset
    // dictionary) and the Adler-32 trailer, and refuses a stream that
    // inflates to more than size; one that inflates to fewer is refused
    // here. It is about twice as fast as zlib on the same data.
    if (libdeflate_decompressor* d = ThreadDecompressor()) {
        size_t inflated = 0;
        if (libdeflate_zlib_decompress(d, stored, storedSize, out, size, &inflated) == LIBDEFLATE_SUCCESS &&
            inflated == size)
            return true;
    }
    // Refused (or no decompressor): zlib decides, so that every stream
    // uncompress takes is taken whatever libdeflate thinks of it, and a
    // damaged one is refused by both. Only failures come this way, and
    // their speed does not matter.
    return Uncompress(stored, storedSize, out, size);
}
