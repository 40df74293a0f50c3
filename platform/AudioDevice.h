#pragma once
// Sound output: a device that makes static buffers of PCM samples, each
// with its own play position, looping, volume and pan (the operations the
// engine's WAV sounds use). Until a sound backend is built in, the device is
// the null device: it keeps time as a real one would (a sound plays for its
// length on the engine's clock and then stops) but outputs nothing.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// The PCM wave format of a buffer, as a WAV file's "fmt " chunk gives it.
struct ZWaveFormat {
    uint16_t formatTag = 1;  // 1 = PCM
    uint16_t channels = 0;
    uint32_t samplesPerSecond = 0;
    uint32_t averageBytesPerSecond = 0;
    uint16_t blockAlign = 0;  // bytes per sample frame
    uint16_t bitsPerSample = 0;
    std::vector<uint8_t> extra;  // bytes after the 16-byte core, if any
};

class IZAudioBuffer {
public:
    static constexpr uint32_t kStatusPlaying = 0x1;
    static constexpr uint32_t kStatusLooping = 0x4;
    static constexpr int32_t kVolumeSilent = -10000;  // hundredths of a decibel
    static constexpr int32_t kPanLeft = -10000;
    static constexpr int32_t kPanRight = 10000;

    virtual ~IZAudioBuffer() = default;
    // Every operation answers false when the device refuses it.
    virtual bool GetStatus(uint32_t& status) = 0;
    // Plays from the current position, to the end or, looping, for ever.
    virtual bool Play(bool loop) = 0;
    // Stops; the position stays where playback was.
    virtual bool Stop() = 0;
    // Position in bytes from the start of the samples.
    virtual bool SetCurrentPosition(uint32_t byteOffset) = 0;
    virtual bool GetCurrentPosition(uint32_t& byteOffset) = 0;
    // Attenuation in hundredths of a decibel: 0 full volume, -10000 silent.
    virtual bool SetVolume(int32_t volume) = 0;
    // Balance in hundredths of a decibel: -10000 left only, 0 centre, 10000 right only.
    virtual bool SetPan(int32_t pan) = 0;
    virtual int32_t GetVolume() const = 0;
    virtual int32_t GetPan() const = 0;
    virtual uint32_t GetSize() const = 0;
};

class IZAudioDevice {
public:
    virtual ~IZAudioDevice() = default;
    // A static buffer holding a copy of the samples, stopped at position 0,
    // full volume, centred. Null when the device cannot play the format or
    // there are no samples.
    virtual std::unique_ptr<IZAudioBuffer> CreateBuffer(const ZWaveFormat& format,
                                                        std::span<const uint8_t> samples) = 0;
};

// True for formats a device can play: PCM, 1 to 8 channels of 8, 16, 24 or
// 32 bits, a block of channels x bits / 8 bytes, 100 to 200000 frames a second.
bool ZIsPlayableWaveFormat(const ZWaveFormat& format);

// Plays nothing, but keeps each buffer's position moving on the engine's
// clock (ZNowMilliseconds) while it plays.
class CZNullAudioDevice final : public IZAudioDevice {
public:
    std::unique_ptr<IZAudioBuffer> CreateBuffer(const ZWaveFormat& format,
                                                std::span<const uint8_t> samples) override;
};

// The device the engine plays through: null when no sound output can be
// opened at all.
std::unique_ptr<IZAudioDevice> ZCreateAudioDevice();
