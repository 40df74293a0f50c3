/*
 * Walks the chunks once from the front until both the format and the samples are found or a chunk
 * reaches past the end, and only then judges the result, the format before the samples. The
 * samples are a view into the caller's bytes, which must outlive it, and are empty after every
 * failure.
 */
#include "render/media/WaveFile.h"

#include "foundation/runtime/Result.h"

#include <cstring>

namespace {

uint32_t U32(const uint8_t* b) {
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

uint16_t U16(const uint8_t* b) {
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}

bool Is(const uint8_t* b, const char* id) {
    return std::memcmp(b, id, 4) == 0;
}

}  // namespace

int32_t ZReadWaveImage(std::span<const uint8_t> bytes, ZWaveFormat& format,
                       std::span<const uint8_t>& samples) {
    format = ZWaveFormat{};
    samples = {};
    if (bytes.size() < 12 || !Is(bytes.data(), "RIFF") || !Is(bytes.data() + 8, "WAVE")) return zr::kReadFail;
    // The form ends where its size says, or where the bytes end.
    const uint64_t formEnd = static_cast<uint64_t>(U32(bytes.data() + 4)) + 8;
    const size_t end = formEnd < bytes.size() ? static_cast<size_t>(formEnd) : bytes.size();
    const uint8_t* fmt = nullptr;
    size_t fmtSize = 0;
    bool dataFound = false, dataCut = false;
    size_t pos = 12;
    // A form size below the RIFF header leaves no room for chunks.
    while (pos < end && end - pos >= 8 && (!fmt || !dataFound)) {
        const uint8_t* header = bytes.data() + pos;
        const uint32_t size = U32(header + 4);
        const size_t body = pos + 8;
        // At least 8 bytes are left at pos, so this subtraction cannot wrap, whereas body + size
        // could where size_t has 32 bits.
        const bool fits = size <= end - body;
        if (Is(header, "fmt ") && !fmt) {
            if (!fits) break;  // a format cut short cannot be read
            fmt = bytes.data() + body;
            fmtSize = size;
        } else if (Is(header, "data") && !dataFound) {
            dataFound = true;
            // Noted rather than returned: a cut data chunk after the format gives -1, but before
            // it the walk stops with no format and the answer is -4.
            dataCut = !fits;
            if (fits) samples = bytes.subspan(body, size);
        }
        if (!fits) break;
        pos = body + size;
        if ((size & 1) != 0 && pos < end) ++pos;  // the pad byte of an odd-sized chunk
    }
    if (!fmt || fmtSize < 16) {
        // The data chunk may stand before the format, so samples can already be set here.
        samples = {};
        return zr::kReadFail;
    }
    format.formatTag = U16(fmt);
    format.channels = U16(fmt + 2);
    format.samplesPerSecond = U32(fmt + 4);
    format.averageBytesPerSecond = U32(fmt + 8);
    format.blockAlign = U16(fmt + 12);
    format.bitsPerSample = U16(fmt + 14);
    if (format.formatTag != 1) {
        samples = {};
        return zr::kReadFail;
    }
    if (!dataFound || dataCut) {
        samples = {};
        return -1;
    }
    return zr::kOk;
}
