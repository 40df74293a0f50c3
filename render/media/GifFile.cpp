/*
 * Reads GIF data into palette-indexed frames, stretches a frame onto a 32-bit device context, and
 * turns a first frame into an RGB or RGBA image. Loading walks the blocks in file order: a graphic
 * control block is held until the next image block, whose joined sub-blocks go through the LZW
 * decoder into the frame's buffer. One pixel budget is shared by the frames of a load. A frame
 * that cannot be made or decoded is left out, and a file that ends early keeps the frames before
 * that point. Frame rows run top to bottom, those of the decoded image bottom to top.
 */
#include "render/media/GifFile.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/FilePath.h"
#include "platform/images/ImageDecoder.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Codes are at most 12 bits wide, so 4096 entries let any code index the tables.
constexpr int32_t kTableSize = 4096;

// Writes the low byte first whatever the machine's byte order: 0x01020304 becomes 04 03 02 01.
void PutU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Rows in the order LZW data fills them.
class RowWalker {
public:
    RowWalker(int32_t height, bool interlaced) : m_height(height), m_interlaced(interlaced) {}
    int32_t Row() const { return m_row; }
    void Next() {
        if (!m_interlaced) {
            ++m_row;
            return;
        }
        static constexpr std::array<int32_t, 4> kStart{0, 4, 2, 1};
        static constexpr std::array<int32_t, 4> kStep{8, 8, 4, 2};
        // Height 10 gives rows 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9. The loop skips passes
        // that have no row: with height 3 the second pass would start at row 4, so row 0 is
        // followed by 2 and then 1. After the last row the value lies beyond the image, so the
        // caller must stop by its own pixel count.
        m_row += kStep[static_cast<size_t>(m_pass)];
        while (m_row >= m_height && m_pass < 3) {
            ++m_pass;
            m_row = kStart[static_cast<size_t>(m_pass)];
        }
    }

private:
    int32_t m_height;
    bool m_interlaced;
    int32_t m_row = 0;
    int32_t m_pass = 0;
};

}  // namespace

// Returns the number of bits consumed, or 0 for bad arguments or a corrupt code. Running out of
// codes is no error: the pixels written stay and the rest of the buffer is untouched. The tables
// hold a string as a link to its prefix plus its last character, so it is read back to front and
// turned round through the stack.
int32_t ZGifDecodeLzw(const uint8_t* codes, int32_t codeBytes, uint8_t* pixels, int32_t minCodeSize,
                      int32_t stride, int32_t width, int32_t height, bool interlaced) {
    if (minCodeSize < 0 || minCodeSize > 11 || width <= 0 || height <= 0 || stride < width || !pixels ||
        codeBytes < 0 || (codeBytes > 0 && !codes))
        return 0;
    const int64_t totalBits = int64_t{codeBytes} * 8;
    // Pixels still to write; this bounds the stores, so surplus codes cannot run past the last
    // row.
    int64_t remaining = int64_t{width} * height;

    std::array<uint16_t, kTableSize> prefix{};
    std::array<uint8_t, kTableSize> suffix{};
    std::array<uint8_t, kTableSize> stack{};
    const int32_t clear = 1 << minCodeSize;
    const int32_t end = clear + 1;
    for (int32_t i = 0; i < clear; ++i) suffix[static_cast<size_t>(i)] = static_cast<uint8_t>(i);

    // One bit wider than the pixel values, to make room for clear and end. With minCodeSize 2,
    // clear is 4, end is 5, the first free entry is 6 and codes start with 3 bits.
    int32_t codeSize = minCodeSize + 1;
    int32_t nextFree = clear + 2;
    int32_t prev = clear;  // data that starts without a clear code starts as after one
    uint8_t prevFirst = 0;
    int64_t bitPos = 0;

    RowWalker rows(height, interlaced);
    uint8_t* out = pixels;
    int32_t x = 0;

    while (remaining > 0) {
        if (bitPos + codeSize > totalBits) break;  // codes ran out: keep what was written
        const int64_t byte = bitPos >> 3;
        // Three bytes are enough: a code starts at most 7 bits into the first and has at most 12
        // bits, 19 together. The test above has made sure that the code's own bits exist.
        uint32_t word = codes[byte];
        if (byte + 1 < codeBytes) word |= static_cast<uint32_t>(codes[byte + 1]) << 8;
        if (byte + 2 < codeBytes) word |= static_cast<uint32_t>(codes[byte + 2]) << 16;
        const int32_t code = static_cast<int32_t>((word >> (bitPos & 7)) & ((1u << codeSize) - 1));
        bitPos += codeSize;

        if (code == end) break;
        if (code == clear) {
            codeSize = minCodeSize + 1;
            nextFree = clear + 2;
            prev = clear;
            continue;
        }
        // A code at or above the next free one extends the previous string by
        // its first character; right after a clear there is no string to
        // extend, and the image is corrupt.
        const bool extends = code >= nextFree;
        if (extends && (prev == clear || nextFree >= kTableSize)) return 0;
        const int32_t freeBefore = nextFree;

        // Unwind the string onto the stack, last character first.
        int32_t depth = 0;
        int32_t c = code;
        if (extends) {
            stack[static_cast<size_t>(depth++)] = prevFirst;
            c = prev;
        }
        // Table entries start at clear + 2 and link to lower codes, so the walk ends at a plain
        // character.
        while (c > end) {
            if (depth >= kTableSize) return 0;
            stack[static_cast<size_t>(depth++)] = suffix[static_cast<size_t>(c)];
            c = prefix[static_cast<size_t>(c)];
        }
        if (depth >= kTableSize) return 0;
        stack[static_cast<size_t>(depth++)] = static_cast<uint8_t>(c);
        const uint8_t first = static_cast<uint8_t>(c);

        // The new entry is the previous string plus this string's first character. The first code
        // after a clear adds none, and a full table stays as it is until the next clear.
        if (prev != clear && nextFree < kTableSize) {
            prefix[static_cast<size_t>(nextFree)] = static_cast<uint16_t>(prev);
            suffix[static_cast<size_t>(nextFree)] = first;
            ++nextFree;
            // With minCodeSize 2, entries 6 and 7 bring nextFree to 8, which does not fit in 3
            // bits, so the next code is read with 4.
            if (nextFree == (1 << codeSize) && codeSize < 12) ++codeSize;
        }
        // A code above the table stands for the entry just made from it.
        prev = extends ? freeBefore : code;
        prevFirst = first;

        // A string may span rows, so it is copied in runs that end at the row's edge: 5 pixels at
        // x = 6 of a width of 8 go out as 2 and 3. The top of the stack is the string's first
        // character.
        while (depth > 0 && remaining > 0) {
            if (x == 0) out = pixels + static_cast<size_t>(rows.Row()) * static_cast<size_t>(stride);
            const int32_t run = static_cast<int32_t>(std::min<int64_t>({depth, width - x, remaining}));
            for (int32_t i = 0; i < run; ++i) out[x + i] = stack[static_cast<size_t>(depth - 1 - i)];
            depth -= run;
            x += run;
            remaining -= run;
            if (x == width) {
                x = 0;
                rows.Next();
            }
        }
    }
    return static_cast<int32_t>(std::min<int64_t>(bitPos, INT32_MAX));
}

// ---------------------------------------------------------------- frames

bool CZGifFrame::Init(int32_t width, int32_t height, int32_t bits, const uint8_t* rgb, int64_t& budget) {
    // Rows are padded to a multiple of four bytes: width 5 gives a stride of 8.
    const int64_t stride = (int64_t{width} + 3) & ~int64_t{3};
    if (!ZImageSizeAllowed(stride, height) || bits < 1 || bits > 8 || stride * height > budget) return false;
    // Charged before the allocation and not given back, so a frame that later fails to decode
    // still counts against the file.
    budget -= stride * height;
    // Zeroed, so that pixels a short LZW stream does not reach hold index 0.
    m_pixels.reset(static_cast<uint8_t*>(std::calloc(static_cast<size_t>(stride * height), 1)));
    if (!m_pixels) return false;
    m_width = width;
    m_height = height;
    m_bits = bits;
    m_stride = static_cast<int32_t>(stride);
    const uint32_t colors = 1u << bits;
    m_bitmapInfo.assign(40 + colors * 4, 0);
    uint8_t* info = m_bitmapInfo.data();
    PutU32(info, 40);
    PutU32(info + 4, static_cast<uint32_t>(width));
    PutU32(info + 8, static_cast<uint32_t>(-height));  // negative: top-down rows
    info[14] = 8;                                      // bits per pixel (planes stays 0)
    PutU32(info + 32, colors);                         // colours used; BI_RGB is 0
    // Points into m_bitmapInfo, so that vector must not be resized after this.
    m_palette = info + 40;
    uint8_t* pal = info + 40;
    for (uint32_t i = 0; i < colors; ++i) {
        // Entries are blue, green, red, zero, the order of bitmap colour tables; GetColor turns
        // them back.
        pal[i * 4] = rgb[i * 3 + 2];
        pal[i * 4 + 1] = rgb[i * 3 + 1];
        pal[i * 4 + 2] = rgb[i * 3];
    }
    return true;
}

void CZGifFrame::GetColor(int32_t index, uint8_t rgb[3]) const {
    // A pixel can hold an index beyond the palette, as the LZW code size is read separately from
    // the palette size; such an index comes out black.
    if (index < 0 || index >= (1 << m_bits) || !m_palette) {
        rgb[0] = rgb[1] = rgb[2] = 0;
        return;
    }
    const uint8_t* e = m_palette + index * 4;
    rgb[0] = e[2];
    rgb[1] = e[1];
    rgb[2] = e[0];
}

void CZGifFrame::Draw(ZDeviceContext& dc, int32_t x, int32_t y, int32_t width, int32_t height) const {
    if (!dc.pixels || !m_pixels || width == 0 || height == 0 || dc.width <= 0 || dc.height <= 0 ||
        dc.stride < dc.width * 4)
        return;
    // The destination rectangle, normalised; a negative extent mirrors.
    const int64_t left = width > 0 ? x : int64_t{x} + width;
    const int64_t top = height > 0 ? y : int64_t{y} + height;
    const int64_t w = width > 0 ? width : -int64_t{width};
    const int64_t h = height > 0 ? height : -int64_t{height};
    const int64_t x0 = std::max<int64_t>(left, 0), x1 = std::min<int64_t>(left + w, dc.width);
    const int64_t y0 = std::max<int64_t>(top, 0), y1 = std::min<int64_t>(top + h, dc.height);
    if (x0 >= x1 || y0 >= y1) return;
    // All 256 entries are filled, so any pixel byte can index the table.
    std::array<uint8_t, 256 * 4> colors{};
    const int32_t count = 1 << m_bits;
    for (int32_t i = 0; i < 256; ++i) {
        uint8_t rgb[3] = {0, 0, 0};
        if (i < count) GetColor(i, rgb);
        std::memcpy(&colors[static_cast<size_t>(i) * 4], rgb, 3);
        colors[static_cast<size_t>(i) * 4 + 3] = 255;
    }
    for (int64_t dy = y0; dy < y1; ++dy) {
        // Samples at the centre of the destination row: 4 source rows drawn 2 high give 1 and 3, 2
        // drawn 4 high give 0, 0, 1, 1. Counting from the unclipped top keeps the picture in place
        // when part of it is cut off.
        int64_t sy = ((dy - top) * 2 + 1) * m_height / (2 * h);
        if (height < 0) sy = m_height - 1 - sy;
        const uint8_t* src = m_pixels.get() + sy * m_stride;
        uint8_t* dst = dc.pixels + dy * dc.stride + x0 * 4;
        for (int64_t dx = x0; dx < x1; ++dx, dst += 4) {
            int64_t sx = ((dx - left) * 2 + 1) * m_width / (2 * w);
            if (width < 0) sx = m_width - 1 - sx;
            std::memcpy(dst, &colors[static_cast<size_t>(src[sx]) * 4], 4);
        }
    }
}

// ---------------------------------------------------------------- file

namespace {

// Reads the blocks of a GIF; stops after maxFrames decoded frames.
class GifParser {
public:
    GifParser(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    // m_pos does not pass the end, so the subtraction cannot wrap. Byte and U16 make no check of
    // their own and rely on the length having been tested before.
    bool Have(size_t n) const { return m_bytes.size() - m_pos >= n; }
    uint8_t Byte() { return m_bytes[m_pos++]; }
    uint16_t U16() {
        const uint16_t v = static_cast<uint16_t>(m_bytes[m_pos] | m_bytes[m_pos + 1] << 8);
        m_pos += 2;
        return v;
    }
    // Reads a colour table of count R, G, B entries into rgb; false at the end.
    bool Palette(uint8_t* rgb, uint32_t count) {
        if (!Have(count * 3)) return false;
        std::memcpy(rgb, m_bytes.data() + m_pos, count * 3);
        m_pos += count * 3;
        return true;
    }
    // Skips data sub-blocks up to the terminator; false when the file ends first.
    bool SkipSubBlocks() {
        while (Have(1)) {
            const uint8_t n = Byte();
            if (n == 0) return true;
            if (!Have(n)) return false;
            m_pos += n;
        }
        return false;
    }
    // Joins the data sub-blocks, measured in a first pass; false when the
    // file ends inside them.
    bool JoinSubBlocks(std::vector<uint8_t>& out) {
        size_t total = 0;
        size_t p = m_pos;
        for (;;) {
            if (p >= m_bytes.size()) return false;
            const uint8_t n = m_bytes[p++];
            if (n == 0) break;
            if (m_bytes.size() - p < n) return false;
            total += n;
            p += n;
        }
        out.clear();
        out.reserve(total + 4);
        // The first pass has checked the lengths up to the terminator, so this one reads without
        // tests.
        while (const uint8_t n = Byte()) {
            out.insert(out.end(), m_bytes.begin() + static_cast<ptrdiff_t>(m_pos),
                       m_bytes.begin() + static_cast<ptrdiff_t>(m_pos + n));
            m_pos += n;
        }
        return true;
    }

private:
    std::span<const uint8_t> m_bytes;
    size_t m_pos = 0;
};

}  // namespace

int32_t CZGifFile::Load(const char* path) {
    // Old contents go first, so a null path or an unreadable file leaves an empty object.
    m_frames.clear();
    m_width = m_height = 0;
    if (!path) return 0;
    CZFilePath file;
    file.Set(path);
    size_t size = 0;
    std::unique_ptr<uint8_t[]> data;
    if (ZReadFileContents(file, size, data) != zr::kOk) return 0;
    return LoadFromMemory({data.get(), size});
}

int32_t CZGifFile::LoadFromMemory(std::span<const uint8_t> bytes, int32_t maxFrames) {
    m_frames.clear();
    m_width = m_height = 0;
    GifParser in(bytes);
    // Thirteen bytes are the signature's six and the screen descriptor's seven. Just the first two
    // letters are compared.
    if (!in.Have(13) || bytes[0] != 'G' || bytes[1] != 'I') return 0;
    for (int i = 0; i < 6; ++i) in.Byte();
    m_width = in.U16();
    m_height = in.U16();
    const uint8_t packed = in.Byte();
    in.Byte();  // background colour index
    in.Byte();  // pixel aspect ratio
    const int32_t globalBits = (packed & 7) + 1;
    std::array<uint8_t, 256 * 3> global{};
    // Without a colour table, index i shows as grey i; a table from the file overwrites as many
    // entries as it has.
    for (int32_t i = 0; i < 256; ++i)
        global[static_cast<size_t>(i) * 3] = global[static_cast<size_t>(i) * 3 + 1] =
            global[static_cast<size_t>(i) * 3 + 2] = static_cast<uint8_t>(i);
    if ((packed & 0x80) && !in.Palette(global.data(), 1u << globalBits)) return 0;

    bool haveControl = false;
    int32_t delay = 0, transparent = -1, disposal = 0;
    int64_t budget = kZMaxGifFilePixels;
    std::vector<uint8_t> codes;
    while (in.Have(1) && GetFrameCount() < maxFrames) {
        const uint8_t block = in.Byte();
        if (block == ';') break;
        if (block == '!') {
            if (!in.Have(1)) break;
            const uint8_t label = in.Byte();
            if (label == 0xF9) {
                if (!in.Have(6)) break;
                in.Byte();  // block size
                const uint8_t fields = in.Byte();
                delay = in.U16();
                const uint8_t index = in.Byte();
                in.Byte();  // terminator
                // Bit 0 tells whether the index counts, bits 2 to 4 hold the disposal: 0x09 gives
                // a transparent index and disposal 2.
                transparent = (fields & 1) ? index : -1;
                disposal = (fields >> 2) & 7;
                haveControl = true;
            } else if (!in.SkipSubBlocks()) {
                break;
            }
            continue;
        }
        // A byte that starts no known block is skipped by itself, and the search goes on at the
        // next one.
        if (block != ',') continue;
        if (!in.Have(9)) break;
        auto frame = std::unique_ptr<CZGifFrame>(new CZGifFrame());
        frame->m_left = in.U16();
        frame->m_top = in.U16();
        const int32_t width = in.U16();
        const int32_t height = in.U16();
        const uint8_t fields = in.Byte();
        int32_t bits = globalBits;
        std::array<uint8_t, 256 * 3> local{};
        const uint8_t* palette = global.data();
        if (fields & 0x80) {
            bits = (fields & 7) + 1;
            if (!in.Palette(local.data(), 1u << bits)) break;
            palette = local.data();
        }
        if (!in.Have(1)) break;
        const int32_t minCodeSize = in.Byte();
        if (!in.JoinSubBlocks(codes)) break;  // the file ends inside the image
        // The image's data is already consumed here, so after a refused frame the parser still
        // stands at the next block.
        const bool made = frame->Init(width, height, bits, palette, budget);
        if (haveControl) {
            // The file counts hundredths of a second: 7 becomes 70 milliseconds.
            frame->m_delay = delay * 10;
            frame->m_transparentIndex = transparent;
            frame->m_disposal = disposal;
        }
        // A control block serves one image, whether or not that image is kept.
        haveControl = false;
        delay = 0;
        transparent = -1;
        disposal = 0;
        if (made && ZGifDecodeLzw(codes.data(), static_cast<int32_t>(codes.size()), frame->m_pixels.get(),
                                  minCodeSize, frame->m_stride, width, height, (fields & 0x40) != 0) != 0)
            m_frames.push_back(std::move(frame));
    }
    return GetFrameCount();
}

bool ZGifScreenInProportion(int64_t width, int64_t height, int64_t framePixels, size_t byteCount) {
    if (width <= 0 || height <= 0) return false;
    // The screen may have kZGifScreenRatio times the largest of the frame's pixels, the file's
    // bytes and a fixed minimum. This limits the image that a few bytes can ask for, while small
    // screens pass whatever their frame.
    const int64_t basis = std::max({framePixels, static_cast<int64_t>(std::min<size_t>(byteCount, INT32_MAX)),
                                    kZGifScreenFloor / kZGifScreenRatio});
    return width * height <= basis * kZGifScreenRatio;
}

bool ZDecodeGifFirstFrame(std::span<const uint8_t> bytes, ZDecodedImage& out) {
    CZGifFile gif;
    if (gif.LoadFromMemory(bytes, 1) < 1) return false;
    const CZGifFrame& f = *gif.GetFrame(0);
    int64_t width = gif.GetWidth(), height = gif.GetHeight();
    // Without a full screen size the picture reaches to the frame's far corner: left 10 and width
    // 20 give 30.
    if (width == 0 || height == 0) {
        width = int64_t{f.GetLeft()} + f.GetWidth();
        height = int64_t{f.GetTop()} + f.GetHeight();
    }
    if (!ZGifScreenInProportion(width, height, int64_t{f.GetWidth()} * f.GetHeight(), bytes.size()))
        return false;
    const int32_t transparent = f.GetTransparentIndex();
    const bool alpha = transparent >= 0;
    const int channels = alpha ? 4 : 3;
    auto pixels = ZAllocImagePixels(width, height, channels);
    if (!pixels) return false;
    std::array<uint8_t, 256 * 4> colors{};
    for (int32_t i = 0; i < 256; ++i) {
        f.GetColor(i, &colors[static_cast<size_t>(i) * 4]);
        colors[static_cast<size_t>(i) * 4 + 3] = i == transparent ? 0 : 255;
    }
    // Screen pixels outside the frame take the transparent index, or index 0 when there is none;
    // the file's background colour index is not used.
    const uint8_t background = alpha ? static_cast<uint8_t>(transparent) : 0;
    for (int64_t y = 0; y < height; ++y) {
        // Screen row y (top first) is output row height - 1 - y.
        uint8_t* dst = pixels.get() + (height - 1 - y) * width * channels;
        // The loops run over the screen, so parts of the frame beyond it are cut off.
        const int64_t fy = y - f.GetTop();
        const bool inRows = fy >= 0 && fy < f.GetHeight();
        const uint8_t* src = inRows ? f.GetPixels() + fy * f.GetStride() : nullptr;
        for (int64_t x = 0; x < width; ++x, dst += channels) {
            const int64_t fx = x - f.GetLeft();
            const uint8_t index = (src && fx >= 0 && fx < f.GetWidth()) ? src[fx] : background;
            const uint8_t* c = &colors[static_cast<size_t>(index) * 4];
            dst[0] = c[0];
            dst[1] = c[1];
            dst[2] = c[2];
            if (alpha) dst[3] = c[3];
        }
    }
    // Nothing is written to out before this point, so a false return leaves it as it was.
    out.pixels = std::move(pixels);
    out.width = static_cast<int32_t>(width);
    out.height = static_cast<int32_t>(height);
    out.hasAlpha = alpha;
    ZScanAlphaRange(out);
    return true;
}
