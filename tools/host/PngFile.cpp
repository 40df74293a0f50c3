/*
 * Checks an RGBA surface's size against its buffer, then has libpng encode it row by row into a
 * newly opened file. WritePng owns the file and the row table while WriteRows does just the libpng
 * work, so a longjmp out of libpng skips no destructor. A failure after the file is opened deletes
 * it and sets why.
 */
#include "tools/host/PngFile.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace vhost {
namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// libpng reports its errors by longjmp: this frame holds nothing with a destructor.
bool WriteRows(FILE* file, const png_const_bytep* rows, int32_t width, int32_t height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Volatile, because a local changed after setjmp has no certain value once a longjmp has come
    // back here.
    volatile bool ok = false;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                     PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        png_write_rows(png, const_cast<png_bytepp>(rows), static_cast<png_uint_32>(height));
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    return ok;
}

}  // namespace

bool WritePng(const std::string& path, std::span<const uint8_t> pixels, int32_t width, int32_t height,
              int32_t stride, std::string& why) {
    if (width <= 0 || height <= 0 || stride < width * 4) {
        why = "no surface to write";
        return false;
    }
    // The last row needs no padding after it: 2 x 3 pixels at stride 12 need 12 * 2 + 8 = 32
    // bytes, not 36.
    if (pixels.size() <
        static_cast<size_t>(stride) * static_cast<size_t>(height - 1) + static_cast<size_t>(width) * 4) {
        why = "the surface is smaller than its size says";
        return false;
    }
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        why = "cannot write " + path;
        return false;
    }
    std::vector<png_const_bytep> rows(static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y)
        rows[static_cast<size_t>(y)] = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(stride);
    const bool ok = WriteRows(file.get(), rows.data(), width, height);
    // The deleter drops fclose's result, so this flush is what shows that buffered bytes could not
    // be written.
    const bool flushed = ok && std::fflush(file.get()) == 0;
    file.reset();
    if (!flushed) {
        std::remove(path.c_str());
        why = "cannot write " + path;
    }
    return flushed;
}

bool WritePng(const std::string& path, const Window& window, std::string& why) {
    return WritePng(path, window.Pixels(), window.Width(), window.Height(), window.Width() * 4, why);
}

}  // namespace vhost
