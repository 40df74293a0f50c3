// Windows bitmap files, read field by field (little-endian).
#include "platform/images/ImageDecoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace {

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;
// Like kBiBitfields, with a fourth mask for alpha.
constexpr uint32_t kBiAlphaBitfields = 6;

uint16_t U16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
// Each byte is widened to unsigned first; shifted by 24 as an int, a byte of 128 or more would
// reach the sign bit.
uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// One channel of a bit-field pixel: the masked bits scaled to 0-255.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;

    explicit Channel(uint32_t m = 0) : mask(m) {
        // An absent channel keeps max 0, which Get answers with 0. It must leave here: countr_zero
        // of 0 is 32, and a 32-bit value may not be shifted by that much.
        if (mask == 0) return;
        shift = std::countr_zero(mask);
        // The mask 0x7C00 gives shift 10 and max 31.
        max = mask >> shift;
    }
    uint8_t Get(uint32_t pixel) const {
        if (max == 0) return 0;
        const uint32_t v = (pixel & mask) >> shift;
        // With max 31 a value of 31 gives 255 and 16 gives 16 × 255 / 31 = 131, rounded down. The
        // product is taken in 64 bits because a wide mask times 255 passes 32.
        return static_cast<uint8_t>(max == 255 ? v : static_cast<uint64_t>(v) * 255 / max);
    }
};

// What ZDecodeBmp has read from the headers, handed to the two row decoders. data is a view into
// the caller's bytes, not a copy.
struct Bitmap {
    int32_t width = 0;
    int32_t height = 0;  // always positive
    bool topDown = false;
    int bitCount = 0;
    uint32_t compression = kBiRgb;
    Channel red, green, blue, alpha;
    std::array<uint8_t, 256 * 3> palette{};  // R, G, B; unused entries black
    std::span<const uint8_t> data;           // from the pixel offset to the end
};

// Writes the row y counted in file order (the first row stored is row 0)
// at its place in the bottom-up output.
uint8_t* OutRow(const Bitmap& bmp, uint8_t* pixels, int32_t fileRow, int channels) {
    // In a top-down file of 4 rows, stored row 0 goes to output row 3.
    const int32_t y = bmp.topDown ? bmp.height - 1 - fileRow : fileRow;
    return pixels + static_cast<size_t>(y) * static_cast<size_t>(bmp.width) * channels;
}

void PutIndex(const Bitmap& bmp, uint8_t* out, unsigned index) {
    // The index must be below 256, which holds because palette depths stop at 8 bits.
    std::memcpy(out, &bmp.palette[index * 3], 3);
}

bool DecodeUncompressed(const Bitmap& bmp, uint8_t* pixels, int channels) {
    // Rows are padded to 32 bits: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 words, 16
    // bytes.
    const uint64_t stride = (static_cast<uint64_t>(bmp.width) * bmp.bitCount + 31) / 32 * 4;
    // Checked once for the whole image, since the loops below read without looking at the end of
    // the data.
    if (stride * static_cast<uint64_t>(bmp.height) > bmp.data.size()) return false;
    for (int32_t r = 0; r < bmp.height; ++r) {
        const uint8_t* in = bmp.data.data() + stride * r;
        uint8_t* out = OutRow(bmp, pixels, r, channels);
        for (int32_t x = 0; x < bmp.width; ++x, out += channels) {
            switch (bmp.bitCount) {
                case 1:
                    // The leftmost pixel is in the highest bit, so x = 0 shifts by 7 and x = 7 by
                    // 0.
                    PutIndex(bmp, out, (in[x >> 3] >> (7 - (x & 7))) & 1);
                    break;
                case 4:
                    // Even columns take the high half of the byte, odd ones the low half.
                    PutIndex(bmp, out, (in[x >> 1] >> ((x & 1) ? 0 : 4)) & 15);
                    break;
                case 8:
                    PutIndex(bmp, out, in[x]);
                    break;
                case 24:
                    // The file stores blue, green, red; the output is red, green, blue.
                    out[0] = in[x * 3 + 2];
                    out[1] = in[x * 3 + 1];
                    out[2] = in[x * 3];
                    break;
                default: {
                    // Only 16 and 32 bits arrive here, both read through the channel masks. An
                    // alpha mask is accepted at these depths alone, so no other case has a fourth
                    // byte to write.
                    const uint32_t p = bmp.bitCount == 16 ? U16(in + x * 2) : U32(in + x * 4);
                    out[0] = bmp.red.Get(p);
                    out[1] = bmp.green.Get(p);
                    out[2] = bmp.blue.Get(p);
                    if (channels == 4) out[3] = bmp.alpha.Get(p);
                }
            }
        }
    }
    return true;
}

// RLE8 and RLE4: runs and absolute stretches of palette indexes, row ends,
// deltas and the end of the bitmap. Pixels the codes skip keep index 0;
// runs that pass the row's end are cut there. Data that ends before the
// bitmap's end mark with rows still to fill is a truncated file.
bool DecodeRle(const Bitmap& bmp, uint8_t* pixels) {
    // Filled beforehand because deltas, early row ends and an early end mark leave pixels that no
    // code writes.
    for (int32_t r = 0; r < bmp.height; ++r) {
        uint8_t* row = OutRow(bmp, pixels, r, 3);
        for (int32_t x = 0; x < bmp.width; ++x) PutIndex(bmp, row + x * 3, 0);
    }
    const bool four = bmp.compression == kBiRle4;
    const uint8_t* p = bmp.data.data();
    const uint8_t* end = p + bmp.data.size();
    int32_t x = 0, row = 0;
    const auto put = [&](unsigned index) {
        // Pixels outside the bitmap are dropped here, but x still advances. Nothing wraps into the
        // next row: only an end of line or a delta changes row.
        if (x < bmp.width && row < bmp.height) PutIndex(bmp, OutRow(bmp, pixels, row, 3) + x * 3, index);
        ++x;
    };
    while (row < bmp.height) {
        if (end - p < 2) return false;
        const unsigned count = p[0];
        const unsigned value = p[1];
        p += 2;
        if (count > 0) {
            // In RLE4 the two halves of the value alternate: count 5 with value 0x12 gives 1, 2,
            // 1, 2, 1.
            for (unsigned i = 0; i < count && x < bmp.width; ++i)
                put(four ? ((i & 1) ? value & 15 : value >> 4) : value);
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++row;
        } else if (value == 1) {  // end of bitmap
            // An end mark before the last row is accepted; the remaining rows keep index 0.
            return true;
        } else if (value == 2) {  // delta
            if (end - p < 2) return false;
            // A delta moves right and onwards in file order, and can leave the bitmap. The checks
            // in put and in the loop conditions deal with that.
            x += p[0];
            row += p[1];
            p += 2;
        } else {  // absolute stretch, padded to a 16-bit boundary
            // Five RLE4 pixels take 3 bytes, padded to 4.
            const size_t bytes = four ? (value + 1) / 2 : value;
            const size_t padded = (bytes + 1) & ~size_t{1};
            if (static_cast<size_t>(end - p) < bytes) return false;
            for (unsigned i = 0; i < value; ++i) put(four ? ((i & 1) ? p[i / 2] & 15 : p[i / 2] >> 4) : p[i]);
            // Only the pixel bytes are required, so a stretch at the very end of the data may lack
            // its padding byte. The minimum keeps p from passing end.
            p += std::min(padded, static_cast<size_t>(end - p));
        }
    }
    return true;
}

}  // namespace

bool ZDecodeBmp(std::span<const uint8_t> bytes, ZDecodedImage& out) {
    // 26 bytes are the 14-byte file header and the smallest information header, 12 bytes.
    if (bytes.size() < 26 || bytes[0] != 'B' || bytes[1] != 'M') return false;
    const uint8_t* b = bytes.data();
    const uint32_t pixelOffset = U32(b + 10);
    const uint32_t headerSize = U32(b + 14);
    // The subtraction cannot wrap after the size check above. From here on, fields inside
    // headerSize can be read without further checks.
    if (headerSize < 12 || headerSize > bytes.size() - 14) return false;
    Bitmap bmp;
    const uint8_t* h = b + 14;
    int paletteEntrySize = 4;
    uint32_t colorsUsed = 0;
    bool alphaMask = false;
    size_t paletteStart = 14 + headerSize;
    // The 12-byte header has unsigned 16-bit sizes and palette entries of three bytes. It has no
    // compression field, so such a file is read as uncompressed and bottom-up.
    if (headerSize == 12) {
        bmp.width = U16(h + 4);
        bmp.height = U16(h + 6);
        bmp.bitCount = U16(h + 10);
        paletteEntrySize = 3;
        if (bmp.bitCount > 8 && bmp.bitCount != 24) return false;
    } else {
        if (headerSize < 40) return false;
        const auto w = static_cast<int32_t>(U32(h + 4));
        const auto hh = static_cast<int32_t>(U32(h + 8));
        // A negative height marks top-down rows and is negated below, which INT32_MIN does not
        // allow.
        if (w <= 0 || hh == 0 || hh == INT32_MIN) return false;
        bmp.width = w;
        bmp.topDown = hh < 0;
        bmp.height = hh < 0 ? -hh : hh;
        bmp.bitCount = U16(h + 14);
        bmp.compression = U32(h + 16);
        colorsUsed = U32(h + 32);
        if (bmp.compression == kBiBitfields || bmp.compression == kBiAlphaBitfields) {
            // The masks follow a 40-byte header and sit inside longer ones.
            const size_t maskBytes = bmp.compression == kBiAlphaBitfields ? 16 : 12;
            // The masks start at h + 40 in both layouts. After a 40-byte header they lie outside
            // it, so the file length is checked (54 is 14 + 40) and the palette start moves behind
            // them.
            if (headerSize == 40) {
                if (bytes.size() < 54 + maskBytes) return false;
                paletteStart += maskBytes;
            } else if (headerSize < 40 + maskBytes) {
                return false;
            }
            bmp.red = Channel(U32(h + 40));
            bmp.green = Channel(U32(h + 44));
            bmp.blue = Channel(U32(h + 48));
            // With three masks declared, a fourth is read only if the header is long enough to
            // contain it. A zero alpha mask leaves the image with three channels.
            if (maskBytes == 16 || headerSize >= 56) {
                bmp.alpha = Channel(U32(h + 52));
                alphaMask = bmp.alpha.mask != 0;
            }
            if (bmp.bitCount != 16 && bmp.bitCount != 32) return false;
        } else if (bmp.compression == kBiRgb) {
            if (bmp.bitCount == 16) {
                // Without masks in the file, 16-bit pixels are five bits per channel with the top
                // bit ignored; 32-bit pixels below ignore their top byte in the same way.
                bmp.red = Channel(0x7C00);
                bmp.green = Channel(0x03E0);
                bmp.blue = Channel(0x001F);
            } else if (bmp.bitCount == 32) {
                bmp.red = Channel(0x00FF0000);
                bmp.green = Channel(0x0000FF00);
                bmp.blue = Channel(0x000000FF);
            }
        } else if (bmp.compression == kBiRle8) {
            if (bmp.bitCount != 8) return false;
        } else if (bmp.compression == kBiRle4) {
            if (bmp.bitCount != 4) return false;
        } else {
            return false;  // JPEG or PNG inside a bitmap, or unknown
        }
    }
    // Still needed after the branches above: the uncompressed ones let depths such as 0 or 2
    // through.
    if (bmp.bitCount != 1 && bmp.bitCount != 4 && bmp.bitCount != 8 && bmp.bitCount != 16 &&
        bmp.bitCount != 24 && bmp.bitCount != 32)
        return false;
    // Comes before the allocation, as the sizes are whatever the file claims.
    if (!ZImageSizeAllowed(bmp.width, bmp.height)) return false;
    if (bmp.bitCount <= 8) {
        const uint32_t maxColors = 1u << bmp.bitCount;
        // An 8-bit file with a 40-byte header and its pixels at offset 118 has 64 bytes between
        // the two, so 16 of the 256 possible entries are read.
        uint32_t count = (colorsUsed == 0 || colorsUsed > maxColors) ? maxColors : colorsUsed;
        // Writers that leave the colour count 0 may store fewer entries than
        // the depth allows: read those that fit before the pixels (the rest stay black).
        if (pixelOffset > paletteStart)
            count = std::min<uint32_t>(
                count, static_cast<uint32_t>((pixelOffset - paletteStart) / paletteEntrySize));
        for (uint32_t i = 0; i < count; ++i) {
            const size_t at = paletteStart + static_cast<size_t>(i) * paletteEntrySize;
            // Only the three colour bytes have to be present; the fourth byte of an entry is not
            // used.
            if (at + 3 > bytes.size()) return false;
            bmp.palette[i * 3] = b[at + 2];
            bmp.palette[i * 3 + 1] = b[at + 1];
            bmp.palette[i * 3 + 2] = b[at];
        }
    }
    if (pixelOffset >= bytes.size()) return false;
    bmp.data = bytes.subspan(pixelOffset);
    // RLE files have no alpha mask, so they get three channels, which DecodeRle relies on.
    const int channels = alphaMask ? 4 : 3;
    auto pixels = ZAllocImagePixels(bmp.width, bmp.height, channels);
    if (!pixels) return false;
    const bool rle = bmp.compression == kBiRle8 || bmp.compression == kBiRle4;
    if (!(rle ? DecodeRle(bmp, pixels.get()) : DecodeUncompressed(bmp, pixels.get(), channels))) return false;
    // out is first touched here, so a failed decode leaves the caller's image as it was.
    out.pixels = std::move(pixels);
    out.width = bmp.width;
    out.height = bmp.height;
    out.hasAlpha = alphaMask;
    ZScanAlphaRange(out);
    return true;
}
