// Arbitrary GIF bytes through the image decoding entry (the first frame) and
// the GIF decoder's memory entry (every frame, drawn into a small surface).
#include "fuzz/ImageFuzz.h"
#include "render/media/GifFile.h"

#include <vector>

namespace {

// The screen and image areas a GIF declares, summed by walking its blocks as
// the decoder does. Areas up to the size limits are legal but slow to fill
// under the sanitizer, so inputs that declare much are skipped: the limits
// themselves are unit-tested.
int64_t DeclaredArea(const uint8_t* d, size_t n) {
    if (n < 13) return 0;
    int64_t area = int64_t{d[6] | d[7] << 8} * (d[8] | d[9] << 8);
    size_t p = 13 + ((d[10] & 0x80) ? 3u << ((d[10] & 7) + 1) : 0);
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
            const uint8_t fields = d[p + 8];
            p += 9 + ((fields & 0x80) ? 3u << ((fields & 7) + 1) : 0) + 1;
            skipSubBlocks();
        }
    }
    return area;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (DeclaredArea(data, size) > (int64_t{1} << 18)) return 0;
    ZFuzzDecodeImage(data, size, ZImageFormat::Gif);
    CZGifFile gif;
    const int32_t frames = gif.LoadFromMemory({data, size});
    std::vector<uint8_t> surface(16 * 16 * 4);
    ZDeviceContext dc{sizeof(ZDeviceContext), ZDEVICE_CONTEXT_VERSION, surface.data(), 16, 16, 64, 0};
    for (int32_t i = 0; i < frames; ++i) gif.GetFrame(i)->Draw(dc, -3, 2, 21, -9);
    return 0;
}
