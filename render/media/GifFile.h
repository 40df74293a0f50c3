#pragma once
// The GIF decoder: CZGifFile reads a GIF file (or its bytes) block by block
// and keeps each image as an 8-bit palette picture (CZGifFrame) with its
// delay, its place on the logical screen, its transparent index and its
// disposal method; ZGifDecodeLzw is the variable-length LZW of GIF89a.
//
// Every frame is held to the decoders' size limit (ZImageSizeAllowed) before
// its pixels are allocated, and the frames of one file together to
// kZMaxGifFilePixels (counting frames that then fail to decode), so a small
// file cannot claim memory without bound; a frame over either is dropped like
// a corrupt one.
#include "platform/windows/DeviceContext.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

struct ZDecodedImage;

// Palette indexes (bytes) all frames of one GIF may allocate together: four
// images of the largest size.
inline constexpr int64_t kZMaxGifFilePixels = int64_t{4} << 26;
class CZFilePath;

class CZGifFrame {
public:
    CZGifFrame(const CZGifFrame&) = delete;
    CZGifFrame& operator=(const CZGifFrame&) = delete;

    // Stretches the whole picture over the rectangle (x, y, width, height)
    // of the surface (top-down rows), nearest neighbour, each pixel its
    // palette colour with alpha 255; clipped to the surface. A negative width
    // or height mirrors the picture, as GDI does.
    void Draw(ZDeviceContext& dc, int32_t x, int32_t y, int32_t width, int32_t height) const;

    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    // Colour-table size bits (1 to 8); the palette has 1 << bits entries.
    int32_t GetBits() const { return m_bits; }
    // Height rows of GetStride() bytes, top row first, one palette index per byte.
    const uint8_t* GetPixels() const { return m_pixels.get(); }
    int32_t GetStride() const { return m_stride; }
    // Palette entries of four bytes: blue, green, red, 0.
    const uint8_t* GetPalette() const { return m_palette; }
    // The 40-byte bitmap info header followed by the palette.
    std::span<const uint8_t> GetBitmapInfo() const { return m_bitmapInfo; }
    int32_t GetDelay() const { return m_delay; }  // milliseconds, 0 without a control extension
    int32_t GetLeft() const { return m_left; }
    int32_t GetTop() const { return m_top; }
    int32_t GetTransparentIndex() const { return m_transparentIndex; }  // -1 for none
    int32_t GetDisposal() const { return m_disposal; }                  // 0 to 7 as stored
    // The palette colour of an index as R, G, B; black beyond the palette.
    void GetColor(int32_t index, uint8_t rgb[3]) const;

private:
    friend class CZGifFile;
    CZGifFrame() = default;
    // Sets up the bitmap info, the palette (rgb holds 1 << bits entries of
    // R, G, B) and zeroed pixel rows, taking their bytes from the file's
    // budget; false when the size is refused.
    bool Init(int32_t width, int32_t height, int32_t bits, const uint8_t* rgb, int64_t& budget);

    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_bits = 0;
    // Zeroed by calloc, so pages a short image never writes are never touched.
    struct FreeDeleter {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t[], FreeDeleter> m_pixels;
    const uint8_t* m_palette = nullptr;  // inside m_bitmapInfo
    int32_t m_stride = 0;
    int32_t m_delay = 0;
    std::vector<uint8_t> m_bitmapInfo;
    int32_t m_left = 0;
    int32_t m_top = 0;
    int32_t m_transparentIndex = -1;
    int32_t m_disposal = 0;
};

class CZGifFile {
public:
    CZGifFile() = default;
    CZGifFile(const CZGifFile&) = delete;
    CZGifFile& operator=(const CZGifFile&) = delete;

    // Reads a whole file (UTF-8 path) or encoded bytes: the number of frames
    // decoded; 0 when the file cannot be read or is not a GIF. Frames that
    // fail to decode are left out; a file that ends inside a block keeps the
    // frames complete so far. Frames of an earlier load are dropped first.
    // LoadFromMemory stops after maxFrames decoded frames.
    int32_t Load(const char* path);
    int32_t LoadFromMemory(std::span<const uint8_t> bytes, int32_t maxFrames = INT32_MAX);

    int32_t GetWidth() const { return m_width; }  // logical screen
    int32_t GetHeight() const { return m_height; }
    int32_t GetFrameCount() const { return static_cast<int32_t>(m_frames.size()); }
    const CZGifFrame* GetFrame(int32_t i) const {
        return i >= 0 && i < GetFrameCount() ? m_frames[static_cast<size_t>(i)].get() : nullptr;
    }

private:
    int32_t m_width = 0;
    int32_t m_height = 0;
    std::vector<std::unique_ptr<CZGifFrame>> m_frames;
};

// Decodes GIF LZW codes (least significant bit first) into palette indexes:
// width x height pixels in rows of stride bytes, top row first, in the
// GIF89a interlace order when interlaced. Answers the number of code bits
// consumed, or 0 for a corrupt image (a code beyond the next free one, or the
// next free one right after a clear; a minimum code size outside 1 to 11).
// A full code table stops growing until the next clear code. Codes that run
// out before the end code keep the pixels written so far and are never read
// past.
int32_t ZGifDecodeLzw(const uint8_t* codes, int32_t codeBytes, uint8_t* pixels, int32_t minCodeSize,
                      int32_t stride, int32_t width, int32_t height, bool interlaced);

// A logical screen is composed only when it stands in proportion to what the
// file holds: at most kZGifScreenRatio times the larger of the frame's pixels
// and the file's bytes, or kZGifScreenFloor pixels whatever they are. A few
// bytes that declare a screen of tens of millions of pixels around a small
// frame would otherwise cost hundreds of megabytes of background.
inline constexpr int64_t kZGifScreenRatio = 16;
inline constexpr int64_t kZGifScreenFloor = int64_t{1} << 20;
bool ZGifScreenInProportion(int64_t width, int64_t height, int64_t framePixels, size_t byteCount);

// The first frame of a GIF over its logical screen as RGB (or RGBA when the
// frame has a transparent index: alpha 0 there), bottom row first; the screen
// outside the frame holds the transparent index, else index 0. False when no
// frame decodes or the screen is over the size limit or out of proportion
// (ZGifScreenInProportion), as for a corrupt file.
bool ZDecodeGifFirstFrame(std::span<const uint8_t> bytes, ZDecodedImage& out);
