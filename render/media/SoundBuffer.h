#pragma once
// Sound buffers: the playback of one decoded sound.
//
// IZSoundBuffer is what a sound (CZSound) and the play-sound action use.
// CZSoundBuffer plays a PCM WAV image through the sound device of the
// plug-in's window (it is the buffer that device makes, IZDeviceSoundBuffer);
// CZSoundBuffer_QT decodes an MP3 or MIDI file (or a WAV) whole into 16-bit
// PCM and plays it on the process's shared sound output.
#include "foundation/runtime/SoundDevice.h"
#include "platform/audio/AudioDevice.h"

#include <cstdint>
#include <memory>
#include <vector>

class IZSoundBuffer {
public:
    virtual ~IZSoundBuffer() = default;
    // PlayFrom(0, loop).
    virtual void Play(bool loop) = 0;
    // Starts at time (seconds), looping or not; on a playing buffer only jumps.
    virtual void PlayFrom(float time, bool loop) = 0;
    virtual void Stop() = 0;
    virtual void Pause() = 0;
    // Plays on from where it stands, unless it plays.
    virtual void Resume(bool loop) = 0;
    virtual bool IsPlaying() = 0;
    virtual void Rewind() = 0;
    // Loudness, 0 to 1.
    virtual void SetVolume(float volume) = 0;
    // Balance, -1 left to 1 right.
    virtual void SetPan(float pan) = 0;
    // Periodic service, once per tick of the update scheduler.
    virtual void ServiceTick() = 0;
    // Length in seconds.
    virtual float GetDuration() = 0;
    virtual int32_t GetSampleRate() = 0;
    virtual int32_t GetFrameCount() = 0;
    virtual int32_t GetChannelCount() = 0;
    virtual int32_t GetBitsPerSample() = 0;
    // The samples.
    virtual const void* GetData() = 0;
};

// A PCM WAV image in a static buffer of the window's sound device.
class CZSoundBuffer final : public IZSoundBuffer, public IZDeviceSoundBuffer {
public:
    CZSoundBuffer() = default;
    ~CZSoundBuffer() override { Release(); }
    CZSoundBuffer(const CZSoundBuffer&) = delete;
    CZSoundBuffer& operator=(const CZSoundBuffer&) = delete;

    // Registers the maker of these buffers with the sound devices.
    static void RegisterWithSoundDevices();

    // ---- IZDeviceSoundBuffer ---------------------------------------------------------
    // 7; -1 without a device, or when the samples are missing, cut short or
    // not playable on the device; -4 when the image is not a PCM RIFF/WAVE.
    // Nothing is held after a failure.
    [[nodiscard]] int32_t LoadWavFromMemory(int32_t size, const uint8_t* data,
                                            IZAudioDevice* device) override;
    void Release() override;

    // ---- IZSoundBuffer ---------------------------------------------------------------
    void Play(bool loop) override { PlayFrom(0.0f, loop); }
    // Nothing for a negative or non-finite time or one at or past the last
    // frame. The byte offset is computed in 64 bits.
    void PlayFrom(float time, bool loop) override;
    // Stop and pause are one: the position stays.
    void Stop() override;
    void Pause() override { Stop(); }
    void Resume(bool loop) override;
    // False when the device cannot tell.
    bool IsPlaying() override;
    void Rewind() override;
    // Clamped to [0, 1]: (v - 1) x 4000 hundredths of a decibel; a
    // non-finite volume changes nothing.
    void SetVolume(float volume) override;
    // Clamped to [-1, 1]: p x 4000; a non-finite pan changes nothing.
    void SetPan(float pan) override;
    void ServiceTick() override {}
    float GetDuration() override;
    int32_t GetSampleRate() override { return m_sampleRate; }
    int32_t GetFrameCount() override { return m_frameCount; }
    int32_t GetChannelCount() override { return m_channels; }
    int32_t GetBitsPerSample() override { return m_bitsPerSample; }
    const void* GetData() override { return m_data.empty() ? nullptr : m_data.data(); }

    int32_t GetDataSize() const { return m_dataSize; }
    const ZWaveFormat* GetFormat() const { return m_format.get(); }
    IZAudioBuffer* GetDeviceBuffer() const { return m_buffer.get(); }

private:
    int32_t m_dataSize = 0;
    std::unique_ptr<ZWaveFormat> m_format;
    std::vector<uint8_t> m_data;
    int32_t m_sampleRate = 0;
    int32_t m_frameCount = 0;
    int32_t m_channels = 0;
    int32_t m_bitsPerSample = 0;
    std::unique_ptr<IZAudioBuffer> m_buffer;
};

// An MP3, MIDI or WAV file decoded whole and played on the shared output.
// Its controls keep the units of the movie player it stands in for: times in
// 1/10000 s, volume in 1/256 (linear, silent at or below 0), balance in
// 1/128 (linear, -128 left only to 128 right only); a rate of 0 is stopped,
// and "done" means the end was reached.
class CZSoundBuffer_QT final : public IZSoundBuffer {
public:
    static constexpr int32_t kKindWav = 1;
    static constexpr int32_t kKindMp3 = 2;
    static constexpr int32_t kKindMidi = 3;
    static constexpr int32_t kTimeScale = 10000;

    CZSoundBuffer_QT() = default;
    ~CZSoundBuffer_QT() override { Close(); }
    CZSoundBuffer_QT(const CZSoundBuffer_QT&) = delete;
    CZSoundBuffer_QT& operator=(const CZSoundBuffer_QT&) = delete;

    // Decodes the file (kind 1 WAV, 2 MP3, 3 MIDI) and makes its buffer on
    // the shared output: 7; -1 when the bytes cannot be decoded or played;
    // -9999 without the decoder (or, for MIDI, the sound font). Another kind
    // answers 7 without a sound for no bytes, else -1.
    [[nodiscard]] int32_t Open(int32_t size, const uint8_t* bytes, int32_t kind);
    void Close();
    bool HasMovie() const { return m_movie != nullptr; }

    void Play(bool loop) override { PlayFrom(0.0f, loop); }
    void PlayFrom(float time, bool loop) override;
    void Stop() override;
    void Pause() override;
    void Resume(bool loop) override;
    // The rate is not 0 and the end was not reached; false without a sound
    // (a sound that failed to open never plays, so whatever waits for its
    // end does not wait for ever).
    bool IsPlaying() override;
    void Rewind() override;
    // v x 256 truncated to 16 bits; not clamped.
    void SetVolume(float volume) override;
    // p x 128 truncated; not clamped.
    void SetPan(float pan) override;
    // Restarts a looping sound that reached its end.
    void ServiceTick() override;
    float GetDuration() override { return m_duration; }
    int32_t GetSampleRate() override { return m_sampleRate; }
    int32_t GetFrameCount() override { return m_frameCount; }
    int32_t GetChannelCount() override { return m_channels; }
    int32_t GetBitsPerSample() override { return m_bitsPerSample; }
    const void* GetData() override { return m_data && !m_data->empty() ? m_data->data() : nullptr; }

    // The movie player's controls.
    int32_t GetMovieRate() const { return m_rate; }
    bool IsMovieDone();
    int16_t GetMovieVolume() const { return m_volume; }
    int16_t GetMovieBalance() const { return m_balance; }
    // The current time in 1/10000 s.
    int64_t GetMovieTime();

private:
    void StopMovie();
    void GoToBeginningOfMovie();
    void SetMovieTime(int64_t value);
    void SetMovieRate(int32_t rate);
    void MoviesTask();
    void ApplyGains();

    float m_duration = 0.0f;
    std::unique_ptr<IZAudioDevice> m_output;
    std::unique_ptr<IZAudioBuffer> m_movie;
    uint8_t m_loop = 0;
    // The decoded samples, shared with the output's buffer.
    std::shared_ptr<const std::vector<uint8_t>> m_data;
    int32_t m_sampleRate = 0;
    int32_t m_frameCount = 0;
    int32_t m_channels = 0;
    int32_t m_bitsPerSample = 0;
    int32_t m_blockAlign = 0;
    int32_t m_rate = 0;
    bool m_done = false;
    int16_t m_volume = 256;
    int16_t m_balance = 0;
};
