/*
 * Simulates sound output with buffers that hold samples and work out where playback would be. No
 * timer or thread moves a position: playing, stopping, seeking and the position and status queries
 * call Advance, which derives it from the clock and a stored origin, a start time paired with a
 * start position. Starting a stopped buffer or seeking renews that origin.
 */
#include "platform/AudioDevice.h"

#include "platform/TimeSource.h"

namespace {
class CZNullAudioBuffer final : public IZAudioBuffer {
public:
    CZNullAudioBuffer(const ZWaveFormat& format, std::span<const uint8_t> samples)
        : m_samples(samples.begin(), samples.end()),
          m_blockAlign(format.blockAlign),
          m_bytesPerSecond(static_cast<uint64_t>(format.samplesPerSecond) * format.blockAlign) {}

    bool GetStatus(uint32_t& status) override {
        Advance();
        // The looping bit shows only during playback, so a stopped buffer answers 0 even if its
        // last Play asked to loop.
        status = (m_playing ? kStatusPlaying : 0) | (m_playing && m_looping ? kStatusLooping : 0);
        return true;
    }
    bool Play(bool loop) override {
        Advance();
        m_looping = loop;
        // Only a stopped buffer takes a new origin here, at m_position: where Stop or a seek left
        // it, or 0 after a natural end.
        if (!m_playing) {
            m_playing = true;
            m_startTime = ZNowMilliseconds();
            m_startPosition = m_position;
        }
        return true;
    }
    bool Stop() override {
        Advance();
        m_playing = false;
        return true;
    }
    bool SetCurrentPosition(uint32_t byteOffset) override {
        if (byteOffset >= GetSize()) return false;
        // Must come before the new start time: a sound whose end has already passed is marked
        // stopped here, while a fresh origin would keep it playing.
        Advance();
        // Rounds down to a whole frame: with 4-byte frames, offset 10 becomes 8.
        m_position = byteOffset - byteOffset % m_blockAlign;
        m_startTime = ZNowMilliseconds();
        m_startPosition = m_position;
        return true;
    }
    bool GetCurrentPosition(uint32_t& byteOffset) override {
        Advance();
        byteOffset = m_position;
        return true;
    }
    bool SetVolume(int32_t volume) override {
        if (volume < kVolumeSilent || volume > 0) return false;
        m_volume = volume;
        return true;
    }
    bool SetPan(int32_t pan) override {
        if (pan < kPanLeft || pan > kPanRight) return false;
        m_pan = pan;
        return true;
    }
    int32_t GetVolume() const override { return m_volume; }
    int32_t GetPan() const override { return m_pan; }
    uint32_t GetSize() const override { return static_cast<uint32_t>(m_samples.size()); }

private:
    // Brings the position up to the clock: a sound that reached its end
    // stops there and returns to the start, a looping one wraps.
    void Advance() {
        if (!m_playing) return;
        // Unsigned subtraction stays right when the 32-bit clock value wraps between the two
        // readings.
        const uint32_t elapsed = ZNowMilliseconds() - m_startTime;
        // Counting from the fixed origin keeps the rounding from accumulating: at 44100 bytes a
        // second and 2-byte frames, 15 ms gives 661, then 660.
        uint64_t bytes = static_cast<uint64_t>(elapsed) * m_bytesPerSecond / 1000;
        bytes -= bytes % m_blockAlign;
        const uint64_t size = m_samples.size();
        const uint64_t at = m_startPosition + bytes;
        if (at < size) {
            m_position = static_cast<uint32_t>(at);
        } else if (m_looping) {
            m_position = static_cast<uint32_t>(at % size);
        } else {
            m_position = 0;
            m_playing = false;
        }
    }

    std::vector<uint8_t> m_samples;
    uint32_t m_blockAlign;
    uint64_t m_bytesPerSecond;
    bool m_playing = false;
    bool m_looping = false;
    uint32_t m_position = 0;
    uint32_t m_startPosition = 0;
    uint32_t m_startTime = 0;
    int32_t m_volume = 0;
    int32_t m_pan = 0;
};
}  // namespace

// Acceptance guarantees a blockAlign of at least 1, which the buffer divides by.
bool ZIsPlayableWaveFormat(const ZWaveFormat& f) {
    const bool bitsOk =
        f.bitsPerSample == 8 || f.bitsPerSample == 16 || f.bitsPerSample == 24 || f.bitsPerSample == 32;
    return f.formatTag == 1 && f.channels >= 1 && f.channels <= 8 && bitsOk &&
           f.blockAlign == f.channels * f.bitsPerSample / 8 && f.samplesPerSecond >= 100 &&
           f.samplesPerSecond <= 200000;
}

std::unique_ptr<IZAudioBuffer> CZNullAudioDevice::CreateBuffer(const ZWaveFormat& format,
                                                               std::span<const uint8_t> samples) {
    // The size cap also lets GetSize and the positions fit in 32 bits.
    if (!ZIsPlayableWaveFormat(format) || samples.empty() || samples.size() > 0x0FFFFFFF) return nullptr;
    return std::make_unique<CZNullAudioBuffer>(format, samples);
}

std::unique_ptr<IZAudioDevice> ZCreateAudioDevice() {
    return std::make_unique<CZNullAudioDevice>();
}
