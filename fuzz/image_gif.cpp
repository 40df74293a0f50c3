// Arbitrary GIF bytes through the image decoding entry (the first frame) and
// the GIF decoder's memory entry (every frame, drawn into a small surface).
#include <vector>

#include "fuzz/ImageFuzz.h"
#include "render/media/GifFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZFuzzDecodeImage(data, size, ZImageFormat::Gif);
    if (size > (1u << 22)) return 0;
    CZGifFile gif;
    const int32_t frames = gif.LoadFromMemory({data, size});
    std::vector<uint8_t> surface(16 * 16 * 4);
    ZDeviceContext dc{sizeof(ZDeviceContext), ZDEVICE_CONTEXT_VERSION, surface.data(), 16, 16, 64, 0};
    for (int32_t i = 0; i < frames; ++i) gif.GetFrame(i)->Draw(dc, -3, 2, 21, -9);
    return 0;
}
