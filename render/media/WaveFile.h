#pragma once
// Our reader of RIFF/WAVE images held in memory (the sound files of WAV
// sounds). It walks the chunks of the RIFF form, skipping every chunk it
// does not need and the pad byte after an odd-sized chunk, and checks each
// chunk's size against the bytes there before anything is taken from it.
#include "platform/audio/AudioDevice.h"

#include <cstdint>
#include <span>

// Reads the format ("fmt ") and finds the samples ("data") of a PCM
// RIFF/WAVE image: 7; -4 when the bytes are no RIFF/WAVE form, have no
// "fmt " chunk of at least 16 bytes inside them, or the format is not PCM
// (format tag 1); -1 when the "data" chunk is missing or reaches past the
// bytes. samples points into bytes.
[[nodiscard]] int32_t ZReadWaveImage(std::span<const uint8_t> bytes, ZWaveFormat& format,
                                     std::span<const uint8_t>& samples);
