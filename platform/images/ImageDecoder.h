#pragma once
// Decoding of encoded image files (JPEG, PNG, TIFF and BMP) into plain
// 8-bit RGB or RGBA rows, the service the engine's image buffers load from.
//
// Every decoder delivers the image's bottom row first (as OpenGL and
// bottom-up bitmaps expect), rows without padding, 3 bytes per pixel (R, G,
// B) for opaque formats and 4 (R, G, B, A) when the format carries alpha
// (an alpha channel, a PNG transparency chunk, a bitmap alpha mask), with the
// smallest and largest alpha byte of the pixels.
//
// Sizes are checked before any pixel memory is allocated: an image wider or
// higher than kZMaxImageSide or with more than kZMaxImagePixels pixels is
// refused like a corrupt file. The GIF decoder of the media layer holds its
// frames to the same limits.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

// The largest image side and pixel count any decoder accepts (8192 x 8192
// pixels: 256 MB as RGBA).
inline constexpr int64_t kZMaxImageSide = 65535;
inline constexpr int64_t kZMaxImagePixels = int64_t{1} << 26;

// True when width x height is a size a decoder may allocate for.
constexpr bool ZImageSizeAllowed(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= kZMaxImageSide && height <= kZMaxImageSide &&
           width * height <= kZMaxImagePixels;
}

enum class ZImageFormat { Unknown, Jpeg, Png, Gif, Bmp, Tiff };

// The format named by the first bytes of an encoded file (its signature).
ZImageFormat ZDetectImageFormat(std::span<const uint8_t> bytes);

struct ZDecodedImage {
    std::unique_ptr<uint8_t[]> pixels;  // height rows, bottom row first
    int32_t width = 0;
    int32_t height = 0;
    bool hasAlpha = false;   // 4 bytes per pixel when set, else 3
    uint8_t minAlpha = 255;  // 255 and 255 without alpha
    uint8_t maxAlpha = 255;
};

// Each answers true with the image filled in, or false (the image untouched)
// for a truncated, corrupt or oversized file.
bool ZDecodeJpeg(std::span<const uint8_t> bytes, ZDecodedImage& out);
bool ZDecodePng(std::span<const uint8_t> bytes, ZDecodedImage& out);
bool ZDecodeTiff(std::span<const uint8_t> bytes, ZDecodedImage& out);
// Windows bitmaps: core (12-byte) and info (40 to 124-byte) headers; 1, 4
// and 8-bit palettes, 16, 24 and 32 bits with or without bit-field masks,
// RLE4 and RLE8; bottom-up or top-down rows. 32-bit pixels have alpha only
// when a mask names it.
bool ZDecodeBmp(std::span<const uint8_t> bytes, ZDecodedImage& out);

// Allocates width x height x bytesPerPixel bytes after ZImageSizeAllowed;
// null when the size is refused or memory is short.
std::unique_ptr<uint8_t[]> ZAllocImagePixels(int64_t width, int64_t height, int32_t bytesPerPixel);

// Sets minAlpha and maxAlpha from the alpha bytes of an RGBA image
// (255 and 255 when it has none).
void ZScanAlphaRange(ZDecodedImage& image);
