/*
 * Encodes pictures as PNG, animations as GIF and sound as WAV, in memory, and writes finished
 * bytes to disk. The encoders append to a growing vector through the Put helpers, which fix the
 * byte order: big-endian for PNG, little-endian for GIF and WAV. zlib supplies the compression and
 * checksums of PNG, while GifCodeWriter packs the codes of one GIF frame.
 */
#include "tools/samples/MediaFiles.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zsamples {

namespace {

void Put32BE(std::vector<uint8_t>& out, uint32_t v) {
    // The shift is signed so that the loop can end at -8.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
// Only the low 16 bits are kept.
void Put16LE(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32LE(std::vector<uint8_t>& out, uint32_t v) {
    Put16LE(out, v & 0xFFFF);
    Put16LE(out, v >> 16);
}
void PutText(std::vector<uint8_t>& out, const char* text) {
    for (; *text; ++text) out.push_back(static_cast<uint8_t>(*text));
}

// The length counts the data alone, but the checksum covers kind and data, so start is taken after
// the length is written. Empty data still makes a chunk of 12 bytes.
void PngChunk(std::vector<uint8_t>& out, const char* kind, const std::vector<uint8_t>& data) {
    Put32BE(out, static_cast<uint32_t>(data.size()));
    const size_t start = out.size();
    PutText(out, kind);
    out.insert(out.end(), data.begin(), data.end());
    Put32BE(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// LSB-first bit packing into GIF sub-blocks.
class GifCodeWriter {
public:
    // New bits go above those still waiting, so code must have no bits set beyond its width.
    // Putting 4, 1 and 2 at 3 bits each makes 4 + 8 + 128 = 140: byte 0x8C goes out and one bit
    // waits.
    void Put(uint32_t code, int bits) {
        m_acc |= code << m_count;
        m_count += bits;
        while (m_count >= 8) {
            m_bytes.push_back(static_cast<uint8_t>(m_acc));
            m_acc >>= 8;
            m_count -= 8;
        }
    }
    // Pads the last byte with zero bits, then cuts the bytes into blocks whose length fits one
    // byte: 300 bytes become blocks of 255 and 45. The closing 0 ends the data.
    void Finish(std::vector<uint8_t>& out) {
        if (m_count > 0) m_bytes.push_back(static_cast<uint8_t>(m_acc));
        for (size_t at = 0; at < m_bytes.size(); at += 255) {
            const size_t n = std::min<size_t>(255, m_bytes.size() - at);
            out.push_back(static_cast<uint8_t>(n));
            out.insert(out.end(), m_bytes.begin() + static_cast<ptrdiff_t>(at),
                       m_bytes.begin() + static_cast<ptrdiff_t>(at + n));
        }
        out.push_back(0);
    }

private:
    std::vector<uint8_t> m_bytes;
    uint32_t m_acc = 0;
    // Bits waiting in m_acc, 0 to 7 between calls.
    int m_count = 0;
};

}  // namespace

// Pixels run row by row from the top and must number at least width * height. The result is empty
// if compression fails.
std::vector<uint8_t> ZPngBytes(int32_t width, int32_t height, const std::vector<ZRgb>& pixels) {
    std::vector<uint8_t> raw;
    for (int32_t y = 0; y < height; ++y) {
        raw.push_back(0);  // filter: none
        for (int32_t x = 0; x < width; ++x) {
            const ZRgb& p =
                pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
            raw.insert(raw.end(), p.begin(), p.end());
        }
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK)
        return {};
    // compress2 replaced the capacity in packedSize with the real size; the unused tail must not
    // reach the chunk.
    packed.resize(packedSize);

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    Put32BE(header, static_cast<uint32_t>(width));
    Put32BE(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter set, no interlace
    PngChunk(out, "IHDR", header);
    PngChunk(out, "IDAT", packed);
    PngChunk(out, "IEND", {});
    return out;
}

std::vector<uint8_t> ZGifBytes(int32_t width, int32_t height, const std::vector<ZRgb>& palette,
                               const std::vector<std::vector<uint8_t>>& frames, int32_t delay) {
    std::vector<uint8_t> out;
    PutText(out, "GIF89a");
    Put16LE(out, static_cast<uint32_t>(width));
    Put16LE(out, static_cast<uint32_t>(height));
    out.push_back(0xF1);  // a global table of 4 colours, 8 bits per primary
    out.push_back(0);     // background index
    out.push_back(0);     // aspect
    // The header promises exactly 4 colours, so a short palette is filled with black and extra
    // entries are dropped.
    for (size_t i = 0; i < 4; ++i) {
        const ZRgb c = i < palette.size() ? palette[i] : ZRgb{0, 0, 0};
        out.insert(out.end(), c.begin(), c.end());
    }
    // Loop for ever.
    out.insert(out.end(), {0x21, 0xFF, 0x0B});
    PutText(out, "NETSCAPE2.0");
    out.insert(out.end(), {0x03, 0x01, 0x00, 0x00, 0x00});
    for (const std::vector<uint8_t>& frame : frames) {
        out.insert(out.end(), {0x21, 0xF9, 0x04, 0x04});  // control: keep the frame, no transparency
        // GIF counts the delay in hundredths of a second, so 10 means 0.1 s.
        Put16LE(out, static_cast<uint32_t>(delay));
        out.insert(out.end(), {0x00, 0x00});
        out.push_back(0x2C);  // the image: the whole picture, no local table
        Put16LE(out, 0);
        Put16LE(out, 0);
        Put16LE(out, static_cast<uint32_t>(width));
        Put16LE(out, static_cast<uint32_t>(height));
        out.push_back(0);
        out.push_back(2);  // minimum code size: 2 bits (clear 4, end 5, codes of 3 bits)
        // Every index as a literal code, with a clear code before each pair,
        // so the table never grows to the fourth bit.
        GifCodeWriter codes;
        for (size_t i = 0; i < frame.size(); ++i) {
            if (i % 2 == 0) codes.Put(4, 3);
            // The mask keeps an index from being read as the clear or end code: 5 becomes 1. A
            // frame {1, 2, 3} gives the codes 4 1 2 4 3 5, 18 bits in 3 bytes.
            codes.Put(frame[i] & 3u, 3);
        }
        codes.Put(5, 3);
        codes.Finish(out);
    }
    out.push_back(0x3B);
    return out;
}

std::vector<uint8_t> ZWavBytes(int32_t rate, const std::vector<float>& samples) {
    std::vector<uint8_t> out;
    const auto dataBytes = static_cast<uint32_t>(samples.size() * 2);
    PutText(out, "RIFF");
    // The size leaves out the first 8 bytes of the 44-byte header: 3 samples give 6 data bytes and
    // a size of 42.
    Put32LE(out, 36 + dataBytes);
    PutText(out, "WAVEfmt ");
    Put32LE(out, 16);
    Put16LE(out, 1);  // PCM
    Put16LE(out, 1);  // mono
    Put32LE(out, static_cast<uint32_t>(rate));
    Put32LE(out, static_cast<uint32_t>(rate) * 2);
    Put16LE(out, 2);
    Put16LE(out, 16);
    PutText(out, "data");
    Put32LE(out, dataBytes);
    for (float s : samples) {
        // Clamping first keeps the product within int16_t. 0.5 becomes 16384, and -1 becomes
        // -32767, stored as 01 80.
        const auto v = static_cast<int16_t>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f));
        Put16LE(out, static_cast<uint16_t>(v));
    }
    return out;
}

bool ZWriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that the file is closed even after a short write; it can also fail
    // itself when buffered bytes are flushed.
    return std::fclose(f) == 0 && ok;
}

}  // namespace zsamples
