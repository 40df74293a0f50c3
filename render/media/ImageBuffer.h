#pragma once
// CZImageBuffer, the engine's plain image in memory, and the conversions
// around it: decoding encoded files (JPEG, PNG, GIF, BMP, TIFF) into
// bottom-up RGB or RGBA rows, resampling with a centred crop, and the PNG
// Paeth filter used on stored image data.
//
// Pixel kind, the layout code of image pixels (ZPixelKindHasAlpha is in
// scene/objects/ImageMapInterface.h): 0 none, 1 colour index, 2 RGB, 3 RGBA, 4 red,
// 5 green, 6 blue, 7 alpha, 8 luminance, 9 luminance and alpha, 10 three bytes
// without an OpenGL format, 11 and above none. Rows are stored one after the
// other, bottom row first, without padding unless a caller asks for rows
// padded to 4 bytes.
#include "scene/objects/ImageMapInterface.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class CZFilePath;

// Bytes per pixel of a kind: 3 for kinds 1, 2 and 10, 4 for 3, 2 for 9,
// 1 for 4 to 8; -1 for 0 and 11 and above (and negative codes).
constexpr int32_t ZBytesPerPixel(int32_t kind) {
    switch (kind) {
        case 1:
        case 2:
        case 10:
            return 3;
        case 3:
            return 4;
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
            return 1;
        case 9:
            return 2;
        default:
            return -1;
    }
}

// Byte arrays handed between the image helpers and their callers.
// ZNewArray stores a new array of size bytes (null when size is not positive
// or memory is short); ZDeleteArray frees it and nulls the pointer.
void ZNewArray(uint8_t*& out, size_t size);
void ZDeleteArray(uint8_t*& array);

class CZImageBuffer {
public:
    CZImageBuffer() = default;
    CZImageBuffer(const CZImageBuffer&) = delete;
    CZImageBuffer& operator=(const CZImageBuffer&) = delete;
    virtual ~CZImageBuffer();

    // Deletes the pixels; size, kind and the owns flag become 0.
    virtual void FreePixels();

    // Takes over an array made with new[] (ZNewArray). Ignored when a
    // dimension is below 1, the pixels are null or the kind is not an image
    // kind (0, 1, 11 and above); callers adopt into an empty buffer.
    void AdoptPixels(uint8_t* pixels, int32_t width, int32_t height, int32_t kind);
    // Copies width x height pixels, read and stored with a row stride of
    // width x ZBytesPerPixel(kind), rounded up to 4 with paddedRows; with
    // flip the first source row becomes the last. Ignored for the inputs
    // AdoptPixels ignores. The array held is reused when large enough.
    void CopyPixels(const uint8_t* source, int32_t width, int32_t height, int32_t kind, bool flip,
                    bool paddedRows);
    // Rescales to the new size with a centred crop to its aspect ratio
    // (ZStretchPixels): 7, 7 when the size is unchanged, -81 when a new
    // dimension is below 1, -1 without pixels or on failure (unchanged).
    [[nodiscard]] int32_t Resize(int32_t newWidth, int32_t newHeight, bool paddedRows);
    // Encodes the pixels (kind 2 or 10, rows unpadded, top row first) as a
    // JPEG into a new array (free with ZDeleteArray): 7 or -1.
    [[nodiscard]] int32_t SaveAsJpegToMemory(int32_t qualityCode, uint8_t*& outBytes, int32_t& outSize) const;
    // Writes the pixels as a JPEG file (the name must end in ".jpg"), made
    // anew and renamed onto the name (ZJpegWriteFile): 7 or -1.
    [[nodiscard]] int32_t SaveAsJpegFile(const char* fileName, int32_t qualityCode) const;

    const uint8_t* GetPixels() const { return m_pixels.get(); }
    uint8_t* GetPixels() { return m_pixels.get(); }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    int32_t GetKind() const { return m_kind; }
    bool OwnsPixels() const { return m_ownsPixels; }

protected:
    std::unique_ptr<uint8_t[]> m_pixels;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_kind = 0;
    bool m_ownsPixels = false;
};

// Decoding has nothing to start or stop: the token is 1, and shutting down
// does nothing.
uintptr_t ZGdiplusStartup();
void ZGdiplusShutdown(uintptr_t token);

// Decodes an image file (path text in UTF-8) or encoded bytes in memory,
// choosing the format by its content: 7 with a new array (ZDeleteArray) of
// bottom-up rows, the size, kind 3 (RGBA) for images with alpha or 2 (RGB),
// and the smallest and largest alpha / 255 (1 and 1 without alpha); -1 with
// the outs untouched for a missing, unknown, truncated, corrupt or oversized
// image. GIF gives its first frame through its palette, alpha 0 at its
// transparent index.
[[nodiscard]] int32_t ZLoadImageFileGdiplus(const CZFilePath& path, uint8_t*& outPixels, int32_t& outWidth,
                                            int32_t& outHeight, int32_t& outKind, float& outMinAlpha,
                                            float& outMaxAlpha);
[[nodiscard]] int32_t ZLoadImageMemoryGdiplus(int32_t size, const uint8_t* bytes, uint8_t*& outPixels,
                                              int32_t& outWidth, int32_t& outHeight, int32_t& outKind,
                                              float& outMinAlpha, float& outMaxAlpha);

// Resamples width x height pixels of any image kind (rows padded to 4 with
// paddedRows) to newWidth x newHeight into a new array (ZDeleteArray), rows
// padded the same way. The source is first cropped, centred, to the
// destination's aspect ratio, so nothing is distorted; each destination
// pixel is the area-weighted average of the source pixels it covers, each
// byte position on its own. 7, or -1 for bad sizes or kinds.
[[nodiscard]] int32_t ZStretchPixels(const uint8_t* pixels, int32_t width, int32_t height, int32_t kind,
                                     bool paddedRows, uint8_t*& outPixels, int32_t newWidth,
                                     int32_t newHeight);

// The PNG Paeth predictor.
uint8_t ZPaethPredictor(uint8_t left, uint8_t up, uint8_t upperLeft);
// PNG filter type 4 on every row in memory, in place, without filter-type
// bytes: each byte becomes its difference (mod 256) to the prediction from
// the unfiltered bytes; ZPaethUnfilterRows undoes it.
void ZPaethFilterRows(uint8_t* pixels, int32_t width, int32_t height, int32_t bytesPerPixel);
void ZPaethUnfilterRows(uint8_t* pixels, int32_t width, int32_t height, int32_t bytesPerPixel);
