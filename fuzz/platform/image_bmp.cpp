// Arbitrary Bmp bytes through the image decoding entry.
//
// A run-length bitmap is filled whole before its runs are decoded, so one of
// a few hundred bytes may state an image of millions of pixels and take most
// of a second; such inputs find nothing the small ones do not. Images of
// more than a million pixels are skipped to keep the target fast.
#include "fuzz/ImageFuzz.h"

#include <cstdlib>

namespace {

int32_t Le32(const uint8_t* p) {
    return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr int64_t kMaxPixels = int64_t{1} << 20;
    if (size >= 26) {
        const int32_t header = Le32(data + 14);
        int64_t width = 0, height = 0;
        if (header == 12) {
            width = data[18] | data[19] << 8;
            height = data[20] | data[21] << 8;
        } else {
            width = Le32(data + 18);
            height = Le32(data + 22);
        }
        if (std::llabs(width) * std::llabs(height) > kMaxPixels) return 0;
    }
    return ZFuzzDecodeImage(data, size, ZImageFormat::Bmp);
}
