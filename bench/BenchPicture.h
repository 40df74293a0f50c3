#pragma once
// The picture the image benchmarks decode, and its PNG file: one source of
// pixels so that every decoder is timed on the same content.
#include <png.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace zbench {

inline constexpr int kPictureSize = 2048;

// A photograph-like kPictureSize-square RGB picture: smooth shapes with a
// little noise, rows top-down.
inline const std::vector<uint8_t>& Picture() {
    static const std::vector<uint8_t> rgb = [] {
        std::vector<uint8_t> px(static_cast<size_t>(kPictureSize) * kPictureSize * 3);
        std::mt19937 rng(5);
        for (int y = 0; y < kPictureSize; ++y)
            for (int x = 0; x < kPictureSize; ++x)
                for (int c = 0; c < 3; ++c) {
                    const double v =
                        128 + 100 * std::sin((x + 40 * c) / 97.0) * std::cos((y - 30 * c) / 71.0);
                    px[(static_cast<size_t>(y) * kPictureSize + x) * 3 + c] =
                        static_cast<uint8_t>(v + rng() % 9);
                }
        return px;
    }();
    return rgb;
}

// The picture as a PNG file written by libpng: with libpng's own filter
// choice and level when paethLevel9 is false, else the Paeth filter on every
// row at level 9.
inline std::vector<uint8_t> EncodePicturePng(bool paethLevel9) {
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
    png_set_IHDR(png, info, kPictureSize, kPictureSize, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (paethLevel9) {
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH);
        png_set_compression_level(png, 9);
    }
    png_write_info(png, info);
    for (int y = 0; y < kPictureSize; ++y)
        png_write_row(png, const_cast<png_bytep>(Picture().data() + size_t(y) * kPictureSize * 3));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return file;
}

}  // namespace zbench
