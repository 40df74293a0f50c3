#pragma once
// Small encoders for the media files the samples carry or link: an RGB PNG,
// an animated GIF of a few flat-coloured frames and a 16-bit PCM WAV. They
// write the plain forms every decoder reads (PNG rows unfiltered; GIF codes
// kept at three bits by a clear code after every second pixel).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zsamples {

using ZRgb = std::array<uint8_t, 3>;

// An 8-bit RGB PNG of width x height pixels, row by row from the top.
std::vector<uint8_t> ZPngBytes(int32_t width, int32_t height, const std::vector<ZRgb>& pixels);

// A looping GIF89a: every frame fills the whole picture with indices into
// the palette (at most four colours) and shows for delay hundredths of a second.
std::vector<uint8_t> ZGifBytes(int32_t width, int32_t height, const std::vector<ZRgb>& palette,
                               const std::vector<std::vector<uint8_t>>& frames, int32_t delay);

// A mono 16-bit PCM WAV of the samples (-1 to 1) at the rate.
std::vector<uint8_t> ZWavBytes(int32_t rate, const std::vector<float>& samples);

// Writes the bytes into the file; false when it cannot.
bool ZWriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace zsamples
