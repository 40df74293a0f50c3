// Arbitrary Tiff bytes through the image decoding entry.
#include "fuzz/ImageFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return ZFuzzDecodeImage(data, size, ZImageFormat::Tiff);
}
