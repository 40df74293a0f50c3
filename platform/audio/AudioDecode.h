#pragma once
// Decoding of compressed sounds held in memory into 16-bit PCM: MP3 through
// FFmpeg, MIDI rendered by FluidSynth with the General MIDI sound font.
//
// Both read only the bytes they are given: the MP3 decoder reads through a
// byte source of ours with the mp3 demuxer alone and opens no file, URL or
// other demuxer; the MIDI renderer runs offline, timed by the samples it
// writes. Both stop at a cap (kZMaxDecodedSeconds unless the process sets
// a lower one): a sound can claim hours (a MIDI tempo of 16 s a beat) that
// would fill memory.
#include "platform/audio/AudioDevice.h"

#include <cstdint>
#include <span>
#include <vector>

// About twenty minutes.
inline constexpr double kZMaxDecodedSeconds = 1200.0;
// The cap the decoders use when given none (a negative maxSeconds):
// kZMaxDecodedSeconds until set; values are kept within 0 and it.
void ZSetMaxDecodedSeconds(double seconds);
double ZGetMaxDecodedSeconds();

struct ZDecodedAudio {
    ZWaveFormat format;            // PCM, 16 bits, 1 or 2 channels
    std::vector<uint8_t> samples;  // interleaved, little-endian
    bool capped = false;           // the cap cut the sound short

    uint32_t FrameCount() const { return format.blockAlign ? samples.size() / format.blockAlign : 0; }
};

// The sound of an MP3 file: 7; -1 when the bytes hold no decodable MP3
// audio; -9999 when this build has no MP3 demuxer or decoder.
[[nodiscard]] int32_t ZDecodeMp3(std::span<const uint8_t> bytes, ZDecodedAudio& out,
                                 double maxSeconds = -1.0);

// The sound of a standard MIDI file (stereo at 44100 frames a second): 7;
// -1 when the bytes are no playable MIDI file; -9999 when the synthesiser
// or its sound font is missing.
[[nodiscard]] int32_t ZRenderMidi(std::span<const uint8_t> bytes, ZDecodedAudio& out,
                                  double maxSeconds = -1.0);

// The General MIDI sound font the renderer loads, once per process: every
// MIDI sound, one at a time, renders on a synthesiser of its own that
// borrows the loaded font.
const char* ZMidiSoundFontPath();
// How many times the process has loaded the sound font (0 or 1).
int32_t ZMidiSoundFontLoads();
// Frames a second of rendered MIDI.
inline constexpr uint32_t kZMidiRate = 44100;
