// Reading a 2048 x 2048 RGB image embedded in a stream record (storage kind
// 3: Paeth-filtered rows deflated at level 9) into a texture buffer, against
// libpng decoding the same pixels stored as a PNG with the Paeth filter on
// every row at level 9, into a new array. Target: within 1.2x.
#include "bench/BenchPicture.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "framework/hub/Framework.h"
#include "render/media/Image.h"
#include "render/media/TextureBuffer.h"
#include "render/media/TextureCache.h"

#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kSize = zbench::kPictureSize;
using zbench::Picture;

std::vector<uint8_t> EncodePaethPng() {
    return zbench::EncodePicturePng(true);
}

CZFramework& Framework() {
    static CZFramework* framework = [] {
        auto* fw = new CZFramework(false, false);
        fw->Build();
        return fw;
    }();
    return *framework;
}

// The pixel data block of the picture: Paeth-filtered rows deflated at
// level 9, as the engine writes them.
const std::vector<uint8_t>& Record() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> filtered = Picture();
        ZPaethFilterRows(filtered.data(), kSize, kSize, 3);
        uLongf size = compressBound(filtered.size());
        std::vector<uint8_t> packed(size);
        compress2(packed.data(), &size, filtered.data(), filtered.size(), 9);
        CZOMemoryStream out;
        // The bench's own setup: a failure here shows in what it times.
        (void)out.WriteLong(kSize);
        (void)out.WriteLong(kSize);
        (void)out.WriteCompactLong(5, 3);
        (void)out.WriteLong(static_cast<int32_t>(size));
        (void)out.WriteBytes(packed.data(), static_cast<int32_t>(size));
        return out.Bytes();
    }();
    return bytes;
}

const std::vector<uint8_t>& Png() {
    static const auto b = EncodePaethPng();
    return b;
}

// Benchmark 0: the yardstick.
void Yardstick_LibpngPaeth(benchmark::State& state) {
    const auto& bytes = Png();
    for (auto _ : state) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) state.SkipWithError("png");
        image.format = PNG_FORMAT_RGB;
        std::unique_ptr<uint8_t[]> out(new uint8_t[PNG_IMAGE_SIZE(image)]);
        if (!png_image_finish_read(&image, nullptr, out.get(), 0, nullptr)) state.SkipWithError("png");
        benchmark::DoNotOptimize(out.get());
    }
}
BENCHMARK(Yardstick_LibpngPaeth)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Benchmark 1: the record read into a texture buffer (and the buffer given
// back with the image).
void ImageRecordToTextureBuffer(benchmark::State& state) {
    const auto& bytes = Record();
    for (auto _ : state) {
        CZImage image;
        image.SetFramework(&Framework());
        CZIMemoryStream in(bytes.data(), bytes.size());
        in.SetVersion(5, 0, 7, 0);
        if (image.ReadPixelData(in, 2, 1.0f, 1.0f) != 7 || !image.HasPixels()) state.SkipWithError("read");
        benchmark::DoNotOptimize(image.GetBuffer());
    }
    state.counters["yardstick"] = 0;
    state.counters["limit"] = 1.2;
}
BENCHMARK(ImageRecordToTextureBuffer)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
