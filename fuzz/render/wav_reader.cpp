// Feeds arbitrary bytes to our RIFF/WAVE reader and, as a sound device's
// buffer, loads them into a mixer (each buffer converted once to the mix
// format), then plays and mixes a little of what loaded.
#include "platform/audio/AudioDevice.h"
#include "render/media/SoundBuffer.h"
#include "render/media/WaveFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZWaveFormat format;
    std::span<const uint8_t> samples;
    if (ZReadWaveImage({data, size}, format, samples) == 7 && !samples.empty()) {
        // The samples lie inside the input.
        if (samples.data() < data || samples.data() + samples.size() > data + size) __builtin_trap();
    }
    auto mixer = std::make_shared<CZAudioMixer>();
    CZMixerAudioDevice device(mixer);
    CZSoundBuffer buffer;
    if (buffer.LoadWavFromMemory(static_cast<int32_t>(size), data, &device) == 7) {
        buffer.SetVolume(0.7f);
        buffer.SetPan(-0.4f);
        buffer.PlayFrom(buffer.GetDuration() / 3, true);
        std::vector<float> out(512 * 2);
        mixer->Mix(out.data(), 512);
        buffer.Pause();
        buffer.Rewind();
        (void)buffer.IsPlaying();
    }
    return 0;
}
