// Reading a 2048 x 2048 RGB image embedded in a stream record (storage kind
// 3: Paeth-filtered rows deflated at level 9) into a texture buffer, against
// libpng decoding the same pixels stored as a PNG with the Paeth filter on
// every row at level 9, into a new array. Target: within 1.2x.
#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "foundation/IMemoryStream.h"
#include "foundation/OStream.h"
#include "host/framework/Framework.h"
#include "render/media/Image.h"
#include "render/media/TextureBuffer.h"
#include "render/media/TextureCache.h"

namespace {

constexpr int kSize = 2048;

// A photograph-like RGB picture: smooth shapes with a little noise.
const std::vector<uint8_t>& Picture() {
    static const std::vector<uint8_t> rgb = [] {
        std::vector<uint8_t> px(static_cast<size_t>(kSize) * kSize * 3);
        std::mt19937 rng(5);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                for (int c = 0; c < 3; ++c) {
                    const double v =
                        128 + 100 * std::sin((x + 40 * c) / 97.0) * std::cos((y - 30 * c) / 71.0);
                    px[(static_cast<size_t>(y) * kSize + x) * 3 + c] = static_cast<uint8_t>(v + rng() % 9);
                }
        return px;
    }();
    return rgb;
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
        out.WriteLong(kSize);
        out.WriteLong(kSize);
        out.WriteCompactLong(5, 3);
        out.WriteLong(static_cast<int32_t>(size));
        out.WriteBytes(packed.data(), static_cast<int32_t>(size));
        return out.Bytes();
    }();
    return bytes;
}

std::vector<uint8_t> EncodePaethPng() {
    std::vector<uint8_t> file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &file,
        [](png_structp p, png_bytep d, png_size_t n) {
            auto* f = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            f->insert(f->end(), d, d + n);
        },
        nullptr);
    png_set_IHDR(png, info, kSize, kSize, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    for (int y = 0; y < kSize; ++y)
        png_write_row(png, const_cast<png_bytep>(Picture().data() + size_t(y) * kSize * 3));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return file;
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
