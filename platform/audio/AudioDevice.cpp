#include "platform/audio/AudioDevice.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <dlfcn.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "platform/system/TimeSource.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {
class CZNullAudioBuffer final : public IZAudioBuffer {
public:
    CZNullAudioBuffer(const ZWaveFormat& format, std::span<const uint8_t> samples)
        : m_size(samples.size()),
          m_blockAlign(format.blockAlign),
          m_bytesPerSecond(static_cast<uint64_t>(format.samplesPerSecond) * format.blockAlign) {}

    bool GetStatus(uint32_t& status) override {
        Advance();
        status = (m_playing ? kStatusPlaying : 0) | (m_playing && m_looping ? kStatusLooping : 0);
        return true;
    }
    bool Play(bool loop) override {
        Advance();
        m_looping = loop;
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
        Advance();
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
    bool SetChannelGains(float left, float right) override {
        return std::isfinite(left) && std::isfinite(right) && left >= 0.0f && right >= 0.0f;
    }
    int32_t GetVolume() const override { return m_volume; }
    int32_t GetPan() const override { return m_pan; }
    uint32_t GetSize() const override { return static_cast<uint32_t>(m_size); }

private:
    // Brings the position up to the clock: a sound that reached its end
    // stops there and returns to the start, a looping one wraps.
    void Advance() {
        if (!m_playing) return;
        const uint32_t elapsed = ZNowMilliseconds() - m_startTime;
        uint64_t bytes = static_cast<uint64_t>(elapsed) * m_bytesPerSecond / 1000;
        bytes -= bytes % m_blockAlign;
        const uint64_t size = m_size;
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

    size_t m_size;  // bytes of samples: nothing is heard, so none are kept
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

bool ZIsPlayableWaveFormat(const ZWaveFormat& f) {
    const bool bitsOk =
        f.bitsPerSample == 8 || f.bitsPerSample == 16 || f.bitsPerSample == 24 || f.bitsPerSample == 32;
    return f.formatTag == 1 && f.channels >= 1 && f.channels <= 8 && bitsOk &&
           f.blockAlign == f.channels * f.bitsPerSample / 8 && f.samplesPerSecond >= 100 &&
           f.samplesPerSecond <= 200000;
}

std::unique_ptr<IZAudioBuffer> CZNullAudioDevice::CreateBuffer(const ZWaveFormat& format,
                                                               std::span<const uint8_t> samples) {
    if (!ZIsPlayableWaveFormat(format) || samples.empty() || samples.size() > 0x0FFFFFFF) return nullptr;
    return std::make_unique<CZNullAudioBuffer>(format, samples);
}

// ---------------------------------------------------------------------------
// The mixer

struct CZAudioMixer::Voice {
    // The samples at kRate: converted float stereo, or 16-bit as given
    // (pcmChannels 1 or 2), held by pcmOwner.
    std::vector<float> frames;
    std::shared_ptr<const void> pcmOwner;
    const int16_t* pcm = nullptr;
    uint16_t pcmChannels = 0;
    size_t frameCount = 0;
    uint32_t sourceRate = 0;
    uint32_t sourceBlock = 0;
    uint32_t sourceBytes = 0;
    size_t position = 0;  // in frames of the mix
    bool playing = false;
    bool looping = false;
    float gainLeft = 1.0f;
    float gainRight = 1.0f;

    // A streaming voice: its stream, the stream's format, the stream frame
    // read next and, when it needs converting, the converter with the mix
    // frames it made since the last jump (its position is the jump's frame
    // plus as many stream frames).
    IZAudioStream* stream = nullptr;
    uint16_t streamChannels = 0;
    int64_t streamNext = 0;
    int64_t streamJump = 0;
    uint64_t streamMixed = 0;
    SwrContext* swr = nullptr;
    std::vector<int16_t> streamScratch;
    std::vector<float> streamConverted;
};

namespace {

// A DirectSound attenuation in hundredths of a decibel as a linear gain.
double GainOf(int32_t hundredthsDb) {
    return std::pow(10.0, hundredthsDb / 2000.0);
}

AVSampleFormat SampleFormatOf(uint16_t bits) {
    switch (bits) {
        case 8:
            return AV_SAMPLE_FMT_U8;
        case 16:
            return AV_SAMPLE_FMT_S16;
        default:
            return AV_SAMPLE_FMT_S32;  // 24-bit samples are widened to 32 first
    }
}

// The samples as float stereo at the mix rate; empty when they cannot be
// converted.
std::vector<float> ConvertToMix(const ZWaveFormat& format, std::span<const uint8_t> samples) {
    const size_t inFrames = samples.size() / format.blockAlign;
    if (inFrames == 0 || inFrames > INT32_MAX) return {};
    std::vector<uint8_t> widened;
    const uint8_t* in = samples.data();
    if (format.bitsPerSample == 24) {
        // Packed 24-bit samples have no resampler format: widen to 32 bits.
        const size_t count = inFrames * format.channels;
        widened.resize(count * 4);
        for (size_t i = 0; i < count; ++i) {
            widened[i * 4] = 0;
            std::memcpy(&widened[i * 4 + 1], samples.data() + i * 3, 3);
        }
        in = widened.data();
    }
    const int outChannels = format.channels == 1 ? 1 : 2;
    AVChannelLayout inLayout{}, outLayout{};
    av_channel_layout_default(&inLayout, format.channels);
    av_channel_layout_default(&outLayout, outChannels);
    SwrContext* swr = nullptr;
    std::vector<float> out;
    if (swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_FLT, CZAudioMixer::kRate, &inLayout,
                            SampleFormatOf(format.bitsPerSample), static_cast<int>(format.samplesPerSecond),
                            0, nullptr) == 0 &&
        swr_init(swr) == 0) {
        // Converted straight into the stereo frames; a mono sound lands in
        // their second half and is then spread over both sides.
        const int64_t capacity = swr_get_out_samples(swr, static_cast<int>(inFrames)) + 64;
        out.resize(static_cast<size_t>(capacity) * 2);
        float* target = out.data() + (outChannels == 1 ? capacity : 0);
        auto* outPtr = reinterpret_cast<uint8_t*>(target);
        const int n = swr_convert(swr, &outPtr, static_cast<int>(capacity), &in, static_cast<int>(inFrames));
        int total = n;
        if (n >= 0) {
            outPtr = reinterpret_cast<uint8_t*>(target + static_cast<size_t>(n) * outChannels);
            const int tail = swr_convert(swr, &outPtr, static_cast<int>(capacity - n), nullptr, 0);
            total = tail >= 0 ? n + tail : -1;
        }
        if (total > 0 && outChannels == 1) {
            // Reading ahead of writing: frame i is read from capacity + i
            // before 2i and 2i + 1 (never past it) are written.
            for (int64_t i = 0; i < total; ++i) {
                const float v = target[i];
                out[static_cast<size_t>(i) * 2] = v;
                out[static_cast<size_t>(i) * 2 + 1] = v;
            }
        }
        out.resize(total > 0 ? static_cast<size_t>(total) * 2 : 0);
    }
    swr_free(&swr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    return out;
}

// Adds run frames of samples (Channels 1 or 2) to the stereo mix at the
// gains. 16-bit samples are turned to float here: the gains carry the
// 1 / 32768 (exact: a power of two), so a sample adds what it would have
// added converted beforehand.
template <int Channels, typename T>
void AddFrames(float* o, const T* in, size_t run, float gl, float gr) {
    for (size_t i = 0; i < run; ++i) {
        o[i * 2] += static_cast<float>(in[i * Channels]) * gl;
        o[i * 2 + 1] += static_cast<float>(in[i * Channels + Channels - 1]) * gr;
    }
}

void AddPcm(float* o, const int16_t* in, int channels, size_t run, float gl, float gr) {
    constexpr float kScale = 1.0f / 32768.0f;
    if (channels == 1)
        AddFrames<1>(o, in, run, gl * kScale, gr * kScale);
    else
        AddFrames<2>(o, in, run, gl * kScale, gr * kScale);
}

}  // namespace

// A buffer of a mixer. Every call brings the output up to date first.
class CZMixerBuffer final : public IZAudioBuffer {
public:
    CZMixerBuffer(std::shared_ptr<CZAudioMixer> mixer, const ZWaveFormat& format, CZAudioMixer::Voice voice,
                  uint32_t bytes)
        : m_mixer(std::move(mixer)), m_voice(std::move(voice)) {
        m_voice.sourceRate = format.samplesPerSecond;
        m_voice.sourceBlock = format.blockAlign;
        m_voice.sourceBytes = bytes;
        std::lock_guard lock(m_mixer->m_mutex);
        m_mixer->CatchUp();
        m_mixer->m_voices.push_back(&m_voice);
    }
    ~CZMixerBuffer() override {
        std::lock_guard lock(m_mixer->m_mutex);
        m_mixer->CatchUp();
        auto& voices = m_mixer->m_voices;
        voices.erase(std::remove(voices.begin(), voices.end(), &m_voice), voices.end());
    }

    bool GetStatus(uint32_t& status) override {
        auto lock = Sync();
        status = (m_voice.playing ? kStatusPlaying : 0) |
                 (m_voice.playing && m_voice.looping ? kStatusLooping : 0);
        return true;
    }
    bool Play(bool loop) override {
        auto lock = Sync();
        m_voice.looping = loop;
        m_voice.playing = m_voice.frameCount > 0;
        return true;
    }
    bool Stop() override {
        auto lock = Sync();
        m_voice.playing = false;
        return true;
    }
    bool SetCurrentPosition(uint32_t byteOffset) override {
        auto lock = Sync();
        if (byteOffset >= m_voice.sourceBytes) return false;
        const uint64_t frame = byteOffset / m_voice.sourceBlock;
        // Rounded up, so that reading the position back gives the same frame
        // wherever the mix has at least as many frames as the source.
        const uint64_t mixFrame = (frame * CZAudioMixer::kRate + m_voice.sourceRate - 1) / m_voice.sourceRate;
        m_voice.position = std::min<size_t>(static_cast<size_t>(mixFrame), m_voice.frameCount - 1);
        return true;
    }
    bool GetCurrentPosition(uint32_t& byteOffset) override {
        auto lock = Sync();
        const uint64_t frame =
            static_cast<uint64_t>(m_voice.position) * m_voice.sourceRate / CZAudioMixer::kRate;
        byteOffset = static_cast<uint32_t>(
            std::min<uint64_t>(frame * m_voice.sourceBlock, m_voice.sourceBytes - m_voice.sourceBlock));
        return true;
    }
    bool SetVolume(int32_t volume) override {
        if (volume < kVolumeSilent || volume > 0) return false;
        auto lock = Sync();
        m_volume = volume;
        ApplyDecibels();
        return true;
    }
    bool SetPan(int32_t pan) override {
        if (pan < kPanLeft || pan > kPanRight) return false;
        auto lock = Sync();
        m_pan = pan;
        ApplyDecibels();
        return true;
    }
    bool SetChannelGains(float left, float right) override {
        if (!std::isfinite(left) || !std::isfinite(right) || left < 0.0f || right < 0.0f) return false;
        auto lock = Sync();
        m_voice.gainLeft = left;
        m_voice.gainRight = right;
        return true;
    }
    int32_t GetVolume() const override { return m_volume; }
    int32_t GetPan() const override { return m_pan; }
    uint32_t GetSize() const override { return m_voice.sourceBytes; }

private:
    // Takes the mixer's lock with the output brought up to date.
    std::unique_lock<std::recursive_mutex> Sync() {
        std::unique_lock lock(m_mixer->m_mutex);
        m_mixer->CatchUp();
        return lock;
    }
    void ApplyDecibels() {
        const double volume = GainOf(m_volume);
        m_voice.gainLeft = static_cast<float>(volume * (m_pan > 0 ? GainOf(-m_pan) : 1.0));
        m_voice.gainRight = static_cast<float>(volume * (m_pan < 0 ? GainOf(m_pan) : 1.0));
    }

    std::shared_ptr<CZAudioMixer> m_mixer;
    CZAudioMixer::Voice m_voice;
    int32_t m_volume = 0;
    int32_t m_pan = 0;
};

// A streaming buffer of a mixer.
class CZMixerStreamBuffer final : public IZAudioStreamBuffer {
public:
    CZMixerStreamBuffer(std::shared_ptr<CZAudioMixer> mixer, uint32_t rate, uint16_t channels,
                        std::shared_ptr<IZAudioStream> stream)
        : m_mixer(std::move(mixer)), m_stream(std::move(stream)) {
        m_voice.stream = m_stream.get();
        m_voice.sourceRate = rate;
        m_voice.streamChannels = channels;
        std::lock_guard lock(m_mixer->m_mutex);
        m_mixer->CatchUp();
        m_mixer->m_voices.push_back(&m_voice);
    }
    ~CZMixerStreamBuffer() override {
        {
            std::lock_guard lock(m_mixer->m_mutex);
            m_mixer->CatchUp();
            auto& voices = m_mixer->m_voices;
            voices.erase(std::remove(voices.begin(), voices.end(), &m_voice), voices.end());
        }
        swr_free(&m_voice.swr);
    }

    void Play() override {
        auto lock = Sync();
        m_voice.playing = true;
    }
    void Stop() override {
        auto lock = Sync();
        m_voice.playing = false;
    }
    bool IsPlaying() override {
        auto lock = Sync();
        return m_voice.playing;
    }
    void SetPosition(int64_t frame) override {
        auto lock = Sync();
        m_voice.streamNext = m_voice.streamJump = frame;
        m_voice.streamMixed = 0;
        // The converter's history belongs to the samples before the jump.
        swr_free(&m_voice.swr);
    }
    int64_t GetPosition() override {
        auto lock = Sync();
        if (!m_voice.swr) return m_voice.streamNext;
        return m_voice.streamJump +
               static_cast<int64_t>(m_voice.streamMixed * m_voice.sourceRate / CZAudioMixer::kRate);
    }
    bool SetChannelGains(float left, float right) override {
        if (!std::isfinite(left) || !std::isfinite(right) || left < 0.0f || right < 0.0f) return false;
        auto lock = Sync();
        m_voice.gainLeft = left;
        m_voice.gainRight = right;
        return true;
    }

private:
    std::unique_lock<std::recursive_mutex> Sync() {
        std::unique_lock lock(m_mixer->m_mutex);
        m_mixer->CatchUp();
        return lock;
    }

    std::shared_ptr<CZAudioMixer> m_mixer;
    std::shared_ptr<IZAudioStream> m_stream;
    CZAudioMixer::Voice m_voice;
};

std::unique_ptr<IZAudioStreamBuffer> CZAudioMixer::CreateStreamBuffer(
    const std::shared_ptr<CZAudioMixer>& mixer, uint32_t rate, uint16_t channels,
    std::shared_ptr<IZAudioStream> stream) {
    if (!mixer || !stream || rate < 100 || rate > 200000 || channels < 1 || channels > 8) return nullptr;
    return std::make_unique<CZMixerStreamBuffer>(mixer, rate, channels, std::move(stream));
}

void CZAudioMixer::MixStream(Voice& v, float* out, size_t frames) {
    constexpr size_t kPiece = 4096;  // stream frames read at a time
    if (v.sourceRate == kRate && v.streamChannels <= 2) {
        // Read and added as they are.
        v.streamScratch.resize(kPiece * v.streamChannels);
        for (size_t done = 0; done < frames;) {
            const size_t run = std::min(kPiece, frames - done);
            v.stream->ReadFrames(v.streamNext, v.streamScratch.data(), static_cast<int32_t>(run));
            AddPcm(out + done * 2, v.streamScratch.data(), v.streamChannels, run, v.gainLeft, v.gainRight);
            v.streamNext += static_cast<int64_t>(run);
            done += run;
        }
        return;
    }
    // Converted to float stereo at the mix rate as it goes: the converter
    // keeps what it was given beyond the frames asked for.
    if (!v.swr) {
        AVChannelLayout inLayout{}, outLayout{};
        av_channel_layout_default(&inLayout, v.streamChannels);
        av_channel_layout_default(&outLayout, v.streamChannels == 1 ? 1 : 2);
        if (swr_alloc_set_opts2(&v.swr, &outLayout, AV_SAMPLE_FMT_FLT, kRate, &inLayout, AV_SAMPLE_FMT_S16,
                                static_cast<int>(v.sourceRate), 0, nullptr) != 0 ||
            swr_init(v.swr) != 0)
            swr_free(&v.swr);
        av_channel_layout_uninit(&inLayout);
        av_channel_layout_uninit(&outLayout);
        if (!v.swr) return;  // silent: nothing can convert this stream
    }
    const int outChannels = v.streamChannels == 1 ? 1 : 2;
    v.streamConverted.resize(kPiece * outChannels);
    int idle = 0;
    for (size_t done = 0; done < frames;) {
        const int want = static_cast<int>(std::min(kPiece, frames - done));
        auto* target = reinterpret_cast<uint8_t*>(v.streamConverted.data());
        // What the converter holds first, then more of the stream.
        // (An input of no frames, not a null one: null would flush it.)
        static const int16_t kNothing[8] = {};
        const auto* nothing = reinterpret_cast<const uint8_t*>(kNothing);
        int got = swr_convert(v.swr, &target, want, &nothing, 0);
        if (got == 0) {
            const int64_t need = (static_cast<int64_t>(want) * v.sourceRate + kRate - 1) / kRate + 1;
            v.streamScratch.resize(static_cast<size_t>(need) * v.streamChannels);
            v.stream->ReadFrames(v.streamNext, v.streamScratch.data(), static_cast<int32_t>(need));
            v.streamNext += need;
            const auto* in = reinterpret_cast<const uint8_t*>(v.streamScratch.data());
            got = swr_convert(v.swr, &target, want, &in, static_cast<int>(need));
        }
        // A converter that gives nothing for a whole read leaves the rest silent.
        if (got < 0 || (got == 0 && ++idle > 4)) return;
        if (outChannels == 1)
            AddFrames<1>(out + done * 2, v.streamConverted.data(), static_cast<size_t>(got), v.gainLeft,
                         v.gainRight);
        else
            AddFrames<2>(out + done * 2, v.streamConverted.data(), static_cast<size_t>(got), v.gainLeft,
                         v.gainRight);
        v.streamMixed += static_cast<uint64_t>(got);
        done += static_cast<size_t>(got);
    }
}

CZAudioMixer::CZAudioMixer() = default;
CZAudioMixer::~CZAudioMixer() = default;

namespace {

// Samples the mix adds as they are: 16-bit mono or stereo at the mix rate.
bool IsMixedAsGiven(const ZWaveFormat& format) {
    return format.bitsPerSample == 16 && format.samplesPerSecond == CZAudioMixer::kRate &&
           format.channels <= 2;
}

}  // namespace

std::unique_ptr<IZAudioBuffer> CZAudioMixer::CreateBuffer(const std::shared_ptr<CZAudioMixer>& mixer,
                                                          const ZWaveFormat& format,
                                                          std::span<const uint8_t> samples) {
    if (!mixer || !ZIsPlayableWaveFormat(format) || samples.empty() || samples.size() > 0x3FFFFFFF)
        return nullptr;
    if (IsMixedAsGiven(format))
        return CreateSharedBuffer(
            mixer, format, std::make_shared<const std::vector<uint8_t>>(samples.begin(), samples.end()));
    // Whole sample frames only.
    samples = samples.first(samples.size() - samples.size() % format.blockAlign);
    // At most kMaxSeconds are converted: a small file of a low rate would
    // otherwise claim gigabytes once at the mix rate.
    const uint64_t maxFrames = static_cast<uint64_t>(kMaxSeconds) * format.samplesPerSecond;
    const std::span<const uint8_t> converted =
        samples.first(std::min<uint64_t>(samples.size(), maxFrames * format.blockAlign));
    std::vector<float> frames = ConvertToMix(format, converted);
    if (frames.empty()) return nullptr;
    CZAudioMixer::Voice voice;
    voice.frameCount = frames.size() / 2;
    voice.frames = std::move(frames);
    return std::make_unique<CZMixerBuffer>(mixer, format, std::move(voice),
                                           static_cast<uint32_t>(samples.size()));
}

std::unique_ptr<IZAudioBuffer> CZAudioMixer::CreateSharedBuffer(
    const std::shared_ptr<CZAudioMixer>& mixer, const ZWaveFormat& format,
    std::shared_ptr<const std::vector<uint8_t>> samples) {
    if (!samples) return nullptr;
    if (!mixer || !ZIsPlayableWaveFormat(format) || samples->empty() || samples->size() > 0x3FFFFFFF)
        return nullptr;
    if (!IsMixedAsGiven(format)) return CreateBuffer(mixer, format, *samples);
    // Whole sample frames, at most kMaxSeconds of them.
    const size_t frames =
        std::min<size_t>(samples->size() / format.blockAlign, static_cast<size_t>(kMaxSeconds) * kRate);
    if (frames == 0) return nullptr;
    CZAudioMixer::Voice voice;
    voice.pcm = reinterpret_cast<const int16_t*>(samples->data());
    voice.pcmChannels = format.channels;
    voice.frameCount = frames;
    const auto bytes = static_cast<uint32_t>(samples->size() - samples->size() % format.blockAlign);
    voice.pcmOwner = std::move(samples);
    return std::make_unique<CZMixerBuffer>(mixer, format, std::move(voice), bytes);
}

void CZAudioMixer::Mix(float* out, size_t frames) {
    std::lock_guard lock(m_mutex);
    MixLocked(out, frames);
}

uint64_t CZAudioMixer::GetMixedFrames() const {
    std::lock_guard lock(m_mutex);
    return m_mixedFrames;
}

void CZAudioMixer::MixLocked(float* out, size_t frames) {
    std::fill(out, out + frames * 2, 0.0f);
    for (Voice* v : m_voices) {
        if (v->stream) {
            if (v->playing) MixStream(*v, out, frames);
            continue;
        }
        size_t done = 0;
        while (done < frames && v->playing) {
            const size_t run = std::min(frames - done, v->frameCount - v->position);
            float* o = out + done * 2;
            if (v->pcm)
                AddPcm(o, v->pcm + v->position * v->pcmChannels, v->pcmChannels, run, v->gainLeft,
                       v->gainRight);
            else
                AddFrames<2>(o, v->frames.data() + v->position * 2, run, v->gainLeft, v->gainRight);
            done += run;
            v->position += run;
            if (v->position >= v->frameCount) {
                // The end: a looping buffer starts again, another stops at the start.
                v->position = 0;
                v->playing = v->looping;
            }
        }
    }
    m_mixedFrames += frames;
}

// ---------------------------------------------------------------------------
// The file output

namespace {

class CZFileAudioMixer final : public CZAudioMixer {
public:
    static constexpr uint32_t kHeaderBytes = 58;
    static constexpr int32_t kLeapMs = 24 * 3600 * 1000;

    CZFileAudioMixer(std::FILE* file)
        : m_file(file), m_source(&ZGetTimeSource()), m_last(m_source->NowMilliseconds()) {
        WriteHeader();
    }
    ~CZFileAudioMixer() override {
        {
            std::lock_guard lock(Mutex());
            CatchUp();
        }
        std::fclose(m_file);
    }

protected:
    void CatchUp() override {
        // The file follows the engine's clock as it runs. When the clock is
        // replaced (a host installs its own, or removes it), goes back or
        // leaps a day or more, counting starts again from its new reading:
        // the span between two clocks is no time that passed, and would be
        // hours of samples.
        const IZTimeSource* source = &ZGetTimeSource();
        const uint32_t now = source->NowMilliseconds();
        const auto step = static_cast<int32_t>(now - m_last);
        if (source == m_source && step > 0 && step < kLeapMs) m_elapsedMs += static_cast<uint32_t>(step);
        m_source = source;
        m_last = now;
        const uint64_t due = m_elapsedMs * kRate / 1000;
        uint64_t written = GetMixedFrames();
        if (due <= written) return;
        constexpr size_t kChunk = 4096;
        std::vector<float> block(kChunk * 2);
        while (written < due) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, due - written));
            Mix(block.data(), n);
            if (std::fwrite(block.data(), sizeof(float) * 2, n, m_file) != n) break;
            written += n;
        }
        WriteHeader();
    }

private:
    static void Put32(uint8_t* at, uint32_t v) {
        for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
    }
    static void Put16(uint8_t* at, uint32_t v) {
        at[0] = static_cast<uint8_t>(v);
        at[1] = static_cast<uint8_t>(v >> 8);
    }
    // RIFF/WAVE, a float format chunk, the frame count ("fact") and the data
    // chunk's header, sized for what is written so far.
    void WriteHeader() {
        const uint64_t frames = std::min<uint64_t>(GetMixedFrames(), (0xFFFFFFFFu - kHeaderBytes) / 8);
        const uint32_t dataBytes = static_cast<uint32_t>(frames * 8);
        uint8_t h[kHeaderBytes] = {};
        std::memcpy(h, "RIFF", 4);
        Put32(h + 4, kHeaderBytes - 8 + dataBytes);
        std::memcpy(h + 8, "WAVEfmt ", 8);
        Put32(h + 16, 18);
        Put16(h + 20, 3);  // IEEE float
        Put16(h + 22, 2);
        Put32(h + 24, kRate);
        Put32(h + 28, kRate * 8);
        Put16(h + 32, 8);
        Put16(h + 34, 32);
        Put16(h + 36, 0);
        std::memcpy(h + 38, "fact", 4);
        Put32(h + 42, 4);
        Put32(h + 46, static_cast<uint32_t>(frames));
        std::memcpy(h + 50, "data", 4);
        Put32(h + 54, dataBytes);
        const long end = std::ftell(m_file);
        std::fseek(m_file, 0, SEEK_SET);
        std::fwrite(h, 1, sizeof h, m_file);
        std::fseek(m_file, end > static_cast<long>(kHeaderBytes) ? end : kHeaderBytes, SEEK_SET);
        std::fflush(m_file);
    }

    std::FILE* m_file;
    const IZTimeSource* m_source;
    uint32_t m_last;
    uint64_t m_elapsedMs = 0;
};

// ---------------------------------------------------------------------------
// The OpenAL Soft output

class CZOpenALMixer final : public CZAudioMixer {
public:
    CZOpenALMixer(ALCdevice* device, ALCcontext* context) : m_device(device), m_context(context) {}
    ~CZOpenALMixer() override {
        if (m_thread.joinable()) {
            {
                std::lock_guard lock(m_wakeMutex);
                m_stop = true;
            }
            m_wake.notify_all();
            m_thread.join();
        }
        if (m_source) {
            alcMakeContextCurrent(m_context);
            alSourceStop(m_source);
            alSourcei(m_source, AL_BUFFER, 0);
            alDeleteSources(1, &m_source);
            alDeleteBuffers(kZOpenALBlockCount, m_buffers);
        }
        alcMakeContextCurrent(nullptr);
        if (m_context) alcDestroyContext(m_context);
        alcCloseDevice(m_device);
    }

    bool Start(bool thread) {
        if (!alcMakeContextCurrent(m_context)) return false;
        alGetError();
        alGenSources(1, &m_source);
        if (alGetError() != AL_NO_ERROR) {
            m_source = 0;
            return false;
        }
        alGenBuffers(kZOpenALBlockCount, m_buffers);
        if (alGetError() != AL_NO_ERROR) {
            alDeleteSources(1, &m_source);
            m_source = 0;
            return false;
        }
        // The mix goes out as it is: no spatialising, no resampling.
        alSourcei(m_source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
        alSourcei(m_source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcef(m_source, AL_GAIN, 1.0f);
        m_free.assign(m_buffers, m_buffers + kZOpenALBlockCount);
        if (thread) m_thread = std::thread([this] { Run(); });
        return true;
    }

    int64_t Pump() {
        std::lock_guard lock(m_alMutex);
        alcMakeContextCurrent(m_context);
        ALint processed = 0;
        alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
        while (processed-- > 0) {
            ALuint b = 0;
            alSourceUnqueueBuffers(m_source, 1, &b);
            m_free.push_back(b);
        }
        int64_t queued = 0;
        std::vector<float> block(kZOpenALBlockFrames * 2);
        while (!m_free.empty()) {
            const ALuint b = m_free.back();
            m_free.pop_back();
            Mix(block.data(), kZOpenALBlockFrames);
            alBufferData(b, AL_FORMAT_STEREO_FLOAT32, block.data(),
                         static_cast<ALsizei>(block.size() * sizeof(float)), static_cast<ALsizei>(kRate));
            alSourceQueueBuffers(m_source, 1, &b);
            queued += kZOpenALBlockFrames;
        }
        ALint state = 0;
        alGetSourcei(m_source, AL_SOURCE_STATE, &state);
        if (state != AL_PLAYING) alSourcePlay(m_source);
        return queued;
    }

private:
    void Run() {
        // A quarter of a block's time between refills keeps the queue full.
        const auto period = std::chrono::microseconds(1000000ull * kZOpenALBlockFrames / kRate / 4);
        std::unique_lock lock(m_wakeMutex);
        while (!m_stop) {
            lock.unlock();
            Pump();
            lock.lock();
            m_wake.wait_for(lock, period, [this] { return m_stop; });
        }
    }

    ALCdevice* m_device;
    ALCcontext* m_context;
    ALuint m_source = 0;
    ALuint m_buffers[kZOpenALBlockCount] = {};
    std::vector<ALuint> m_free;
    std::mutex m_alMutex;
    std::thread m_thread;
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    bool m_stop = false;
};

// The process's output, shared by every device while any of them lives.
std::mutex g_outputMutex;
std::weak_ptr<CZAudioMixer> g_output;
std::string g_outputFile;
bool g_outputFileSet = false;

std::string OutputFile() {
    if (!g_outputFileSet) {
        const char* env = std::getenv("VARNEL_AUDIO_FILE");
        g_outputFile = env ? env : "";
        g_outputFileSet = true;
    }
    return g_outputFile;
}

}  // namespace

std::shared_ptr<CZAudioMixer> ZCreateFileAudioMixer(const char* path) {
    if (!path || !*path) return nullptr;
    std::FILE* file = std::fopen(path, "wb+");
    if (!file) return nullptr;
    return std::make_shared<CZFileAudioMixer>(file);
}

std::shared_ptr<CZAudioMixer> ZCreateOpenALMixer(void* alcDevice, const int* contextAttributes, bool thread) {
    auto* device = static_cast<ALCdevice*>(alcDevice);
    if (!device) return nullptr;
    ALCcontext* context = alcCreateContext(device, contextAttributes);
    if (!context) {
        alcCloseDevice(device);
        return nullptr;
    }
    auto mixer = std::make_shared<CZOpenALMixer>(device, context);
    if (!mixer->Start(thread)) return nullptr;
    return mixer;
}

int64_t ZPumpOpenALMixer(CZAudioMixer& mixer) {
    auto* openAL = dynamic_cast<CZOpenALMixer*>(&mixer);
    return openAL ? openAL->Pump() : -1;
}

void ZSetAudioOutputFile(const char* path) {
    std::lock_guard lock(g_outputMutex);
    g_outputFile = path ? path : "";
    g_outputFileSet = true;
}

namespace {

void QuietAlsaError(const char*, int, const char*, int, const char*, ...) {}

// While OpenAL Soft opens the sound card, ALSA (which it loads) prints a
// line to standard error for every step of its configuration that finds
// no card. Its own switch, snd_lib_error_set_handler, quiets it for the
// open; the default handler is back afterwards, so that what ALSA says of
// a card that plays is heard. Nothing when ALSA is not installed.
class CZQuietAlsa {
public:
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    CZQuietAlsa() {
        m_library = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
        if (m_library)
            m_setHandler = reinterpret_cast<int (*)(Handler)>(dlsym(m_library, "snd_lib_error_set_handler"));
        if (m_setHandler) m_setHandler(QuietAlsaError);
    }
    ~CZQuietAlsa() {
        if (m_setHandler) m_setHandler(nullptr);
        if (m_library) dlclose(m_library);
    }
    CZQuietAlsa(const CZQuietAlsa&) = delete;
    CZQuietAlsa& operator=(const CZQuietAlsa&) = delete;

private:
    void* m_library = nullptr;
    int (*m_setHandler)(Handler) = nullptr;
};

// The sound card through OpenAL Soft, or null with the reason in `why`.
// OpenAL Soft logs its errors to standard error (without a sound card,
// several lines naming each backend it tried); our one line says what
// matters, so its log is off unless the user set its level.
std::shared_ptr<CZAudioMixer> OpenSoundCard(std::string& why) {
    setenv("ALSOFT_LOGLEVEL", "0", 0);
    ALCdevice* device = nullptr;
    {
        CZQuietAlsa quiet;
        device = alcOpenDevice(nullptr);
    }
    if (!device) {
        why = "no sound device could be opened";
        return nullptr;
    }
    std::shared_ptr<CZAudioMixer> mixer = ZCreateOpenALMixer(device, nullptr, true);
    if (!mixer) why = "the sound device cannot play";
    return mixer;
}

}  // namespace

std::unique_ptr<IZAudioDevice> ZCreateAudioDevice() {
    std::lock_guard lock(g_outputMutex);
    std::shared_ptr<CZAudioMixer> mixer = g_output.lock();
    if (!mixer) {
        const std::string file = OutputFile();
        if (!file.empty()) {
            mixer = ZCreateFileAudioMixer(file.c_str());
        } else {
            std::string why;
            mixer = OpenSoundCard(why);
            // Said once a process: the sounds play on, silent (the null device).
            static bool told = false;
            if (!mixer && !told) {
                told = true;
                std::fprintf(stderr, "sound: off (%s)\n", why.c_str());
                std::fflush(stderr);
            }
        }
        g_output = mixer;
    }
    if (!mixer) return std::make_unique<CZNullAudioDevice>();
    return std::make_unique<CZMixerAudioDevice>(std::move(mixer));
}
