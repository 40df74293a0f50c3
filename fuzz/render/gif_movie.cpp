// Arbitrary GIF bytes through the GIF movie buffer: decoded, composed
// (placement, transparency, disposal) and stretched into frames, then every
// frame selected by time.
#include "render/media/MovieBuffer_GIF.h"

#include <cmath>
#include <span>

namespace {

// The screen and image areas a GIF declares, summed by walking its blocks.
// Areas up to the limits are legal but slow to fill under the sanitizer and
// the frame cap is unit-tested, so inputs that declare much are skipped.
int64_t DeclaredArea(const uint8_t* d, size_t n) {
    if (n < 13) return 0;
    int64_t area = int64_t{d[6] | d[7] << 8} * (d[8] | d[9] << 8);
    size_t p = 13 + ((d[10] & 0x80) ? 3u << ((d[10] & 7) + 1) : 0);
    int64_t images = 0;
    const auto skipSubBlocks = [&] {
        while (p < n && d[p] != 0) p += size_t{d[p]} + 1;
        ++p;
    };
    while (p < n) {
        const uint8_t block = d[p++];
        if (block == ';') break;
        if (block == '!') {
            ++p;
            skipSubBlocks();
        } else if (block == ',' && p + 9 <= n) {
            area += int64_t{d[p + 4] | d[p + 5] << 8} * (d[p + 6] | d[p + 7] << 8);
            ++images;
            const uint8_t fields = d[p + 8];
            p += 9 + ((fields & 0x80) ? 3u << ((fields & 7) + 1) : 0) + 1;
            skipSubBlocks();
        }
    }
    // Each image also becomes a whole composed frame of the screen's size.
    return area + images * (int64_t{d[6] | d[7] << 8} * (d[8] | d[9] << 8));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (DeclaredArea(data, size) > (int64_t{1} << 20)) return 0;
    CZMovieBuffer_GIF buffer;
    if (buffer.OpenFromBytes(std::span<const uint8_t>(data, size)) != 7) return 0;
    const float duration = buffer.GetDuration();
    const size_t frameBytes = size_t(buffer.GetTextureWidth()) * size_t(buffer.GetTextureHeight()) * 3;
    unsigned sum = 0;
    for (int32_t i = 0; i <= 8; ++i) {
        buffer.SetTime(duration * static_cast<float>(i) / 8.0f);
        const uint8_t* bits = buffer.GetFrameBits();
        if (!bits) __builtin_trap();
        sum += bits[0] + bits[frameBytes - 1];
    }
    buffer.SetTime(NAN);
    buffer.Close();
    return static_cast<int>(sum & 0);
}
