#pragma once
// Sound output: a device that makes static buffers of PCM samples, each
// with its own play position, looping, volume and pan (the operations the
// engine's sounds use). A real device mixes its buffers (CZAudioMixer) into
// the sound card through OpenAL Soft, or into a WAV file up to the engine's
// clock; the null device keeps time as a real one would (a sound plays for
// its length on the engine's clock and then stops) but outputs nothing.
#include <cstdint>
#include <memory>
#include <mutex>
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
    // Linear gains of the left and right output channels (0 silent, 1 as
    // recorded), replacing what volume and pan set; the next SetVolume or
    // SetPan replaces them again. Non-finite or negative gains are refused.
    virtual bool SetChannelGains(float left, float right) = 0;
    virtual int32_t GetVolume() const = 0;
    virtual int32_t GetPan() const = 0;
    virtual uint32_t GetSize() const = 0;
};

// Samples a streaming buffer pulls as its output plays them.
class IZAudioStream {
public:
    virtual ~IZAudioStream() = default;
    // Fills count sample frames (interleaved signed 16-bit, the buffer's
    // channel count) from sample frame first of the stream on; frames the
    // stream cannot give are silence. Called with the output's lock held,
    // on the output's thread or on the thread whose buffer call brought the
    // output up to date, never on two threads at once.
    virtual void ReadFrames(int64_t first, int16_t* out, int32_t count) = 0;
};

// A buffer that plays an endless stream of samples (silence where the
// stream has none) from a position, at a gain per output channel.
class IZAudioStreamBuffer {
public:
    virtual ~IZAudioStreamBuffer() = default;
    virtual void Play() = 0;
    // Stops; the position stays where playback was.
    virtual void Stop() = 0;
    virtual bool IsPlaying() = 0;
    // The next frame played is sample frame frame of the stream.
    virtual void SetPosition(int64_t frame) = 0;
    // The sample frame of the stream the output has reached.
    virtual int64_t GetPosition() = 0;
    // Linear gains of the left and right output channels (0 silent, 1 as
    // recorded); non-finite or negative gains are refused.
    virtual bool SetChannelGains(float left, float right) = 0;
};

class IZAudioDevice {
public:
    virtual ~IZAudioDevice() = default;
    // A static buffer holding a copy of the samples, stopped at position 0,
    // full volume, centred. Null when the device cannot play the format or
    // there are no samples.
    virtual std::unique_ptr<IZAudioBuffer> CreateBuffer(const ZWaveFormat& format,
                                                        std::span<const uint8_t> samples) = 0;
    // As CreateBuffer, for samples the caller shares with the buffer: a
    // device that can play them as they are keeps them without a copy.
    virtual std::unique_ptr<IZAudioBuffer> CreateSharedBuffer(
        const ZWaveFormat& format, std::shared_ptr<const std::vector<uint8_t>> samples) {
        return samples ? CreateBuffer(format, *samples) : nullptr;
    }
    // A stopped streaming buffer at position 0, full volume, pulling samples
    // of the rate (100 to 200000 frames a second) and channel count (1 to 8)
    // from the stream. Null when the device plays no streams (the null
    // device: nothing would be heard) or the format is not playable.
    virtual std::unique_ptr<IZAudioStreamBuffer> CreateStreamBuffer(uint32_t rate, uint16_t channels,
                                                                    std::shared_ptr<IZAudioStream> stream) {
        (void)rate, (void)channels, (void)stream;
        return nullptr;
    }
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

// ---------------------------------------------------------------------------
// The mixer behind the real devices.
//
// A buffer of 16-bit samples at the mix rate, mono or stereo, is mixed as it
// is, each sample turned to float as it is added (a shared one is not even
// copied). Any other buffer is converted once, when it is made, to the mix
// format (32-bit float stereo at kRate frames a second; more than two
// channels are folded to two). Mono plays the same on both sides. A
// streaming buffer is read as it plays and, when its rate or channels differ
// from the mix, converted as it goes. The mix adds every playing
// buffer with DirectSound's laws: a volume v (hundredths of a decibel, 0 to
// -10000) scales by 10^(v / 2000); a pan p > 0 scales the left channel by
// 10^(-p / 2000), p < 0 the right by 10^(p / 2000).
//
// Buffers hold their mixer (and so its output) alive. One lock guards the
// mixer and all its buffers: the output's thread mixes under it and every
// buffer call takes it.
class CZAudioMixer {
public:
    static constexpr uint32_t kRate = 44100;
    // Longest sound a buffer holds (twenty minutes); a longer one plays
    // its first kMaxSeconds.
    static constexpr uint32_t kMaxSeconds = 1200;

    CZAudioMixer();
    virtual ~CZAudioMixer();
    CZAudioMixer(const CZAudioMixer&) = delete;
    CZAudioMixer& operator=(const CZAudioMixer&) = delete;

    // A buffer of the mixer, as IZAudioDevice::CreateBuffer.
    static std::unique_ptr<IZAudioBuffer> CreateBuffer(const std::shared_ptr<CZAudioMixer>& mixer,
                                                       const ZWaveFormat& format,
                                                       std::span<const uint8_t> samples);
    // As IZAudioDevice::CreateSharedBuffer.
    static std::unique_ptr<IZAudioBuffer> CreateSharedBuffer(
        const std::shared_ptr<CZAudioMixer>& mixer, const ZWaveFormat& format,
        std::shared_ptr<const std::vector<uint8_t>> samples);
    // As IZAudioDevice::CreateStreamBuffer.
    static std::unique_ptr<IZAudioStreamBuffer> CreateStreamBuffer(const std::shared_ptr<CZAudioMixer>& mixer,
                                                                   uint32_t rate, uint16_t channels,
                                                                   std::shared_ptr<IZAudioStream> stream);
    // Writes the next frames of the mix (interleaved left, right) and moves
    // every playing buffer on by as much.
    void Mix(float* out, size_t frames);
    // Frames mixed so far.
    uint64_t GetMixedFrames() const;

    std::recursive_mutex& Mutex() const { return m_mutex; }

protected:
    // Runs under the lock before every buffer call; an output that renders
    // on demand brings the mix up to its clock here.
    virtual void CatchUp() {}

private:
    friend class CZMixerBuffer;
    friend class CZMixerStreamBuffer;
    struct Voice;
    void MixLocked(float* out, size_t frames);
    static void MixStream(Voice& v, float* out, size_t frames);

    mutable std::recursive_mutex m_mutex;
    std::vector<Voice*> m_voices;
    uint64_t m_mixedFrames = 0;
};

// A device whose buffers join one mixer.
class CZMixerAudioDevice final : public IZAudioDevice {
public:
    explicit CZMixerAudioDevice(std::shared_ptr<CZAudioMixer> mixer) : m_mixer(std::move(mixer)) {}
    std::unique_ptr<IZAudioBuffer> CreateBuffer(const ZWaveFormat& format,
                                                std::span<const uint8_t> samples) override {
        return CZAudioMixer::CreateBuffer(m_mixer, format, samples);
    }
    std::unique_ptr<IZAudioBuffer> CreateSharedBuffer(
        const ZWaveFormat& format, std::shared_ptr<const std::vector<uint8_t>> samples) override {
        return CZAudioMixer::CreateSharedBuffer(m_mixer, format, std::move(samples));
    }
    std::unique_ptr<IZAudioStreamBuffer> CreateStreamBuffer(uint32_t rate, uint16_t channels,
                                                            std::shared_ptr<IZAudioStream> stream) override {
        return CZAudioMixer::CreateStreamBuffer(m_mixer, rate, channels, std::move(stream));
    }
    const std::shared_ptr<CZAudioMixer>& GetMixer() const { return m_mixer; }

private:
    std::shared_ptr<CZAudioMixer> m_mixer;
};

// A mixer that writes its mix as a WAV file (32-bit float stereo at kRate)
// up to the engine's clock (ZNowMilliseconds): the file starts when the
// mixer is made and grows whenever a buffer is used, and when the mixer
// goes. The header is kept valid after every write. Null when the file
// cannot be created.
std::shared_ptr<CZAudioMixer> ZCreateFileAudioMixer(const char* path);

// A mixer feeding one streaming source of OpenAL Soft on an open device
// (ALCdevice*; the mixer closes it, a loopback device too), made with the
// given context attributes (zero-terminated, or null). With a thread, the
// thread keeps the source's queue full; without one, ZPumpOpenALMixer
// does. Null (the device closed) when no context or source can be made.
std::shared_ptr<CZAudioMixer> ZCreateOpenALMixer(void* alcDevice, const int* contextAttributes, bool thread);
// Refills the source's queue from the mix and keeps it playing; the frames
// queued, or -1 for a mixer that is not an OpenAL one.
int64_t ZPumpOpenALMixer(CZAudioMixer& mixer);
// Frames of each block the OpenAL source queues, and blocks in its queue.
inline constexpr uint32_t kZOpenALBlockFrames = 1024;
inline constexpr uint32_t kZOpenALBlockCount = 4;

// Where ZCreateAudioDevice sends sound from now on: a WAV file at path, or
// (null or empty) the sound card. A process starts with the file named by
// the environment variable VARNEL_AUDIO_FILE, if any. A mixer already open
// stays as it is until its last device and buffer are gone.
void ZSetAudioOutputFile(const char* path);

// The device the engine plays through. Every device of the process shares
// one output: the WAV file when one is set, else the sound card through
// OpenAL Soft (one device and one streaming source for the process); the
// null device when neither can be opened.
std::unique_ptr<IZAudioDevice> ZCreateAudioDevice();
