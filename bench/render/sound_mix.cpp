// The sound mixer and the MP3 decoding behind sounds, each against a plain
// loop measured in the same rounds (the median of the rounds' ratios):
// - 32 looping buffers mixed for 10 s of output (in the 1024-frame blocks
//   the OpenAL output asks for), against a plain loop summing the same
//   gained samples. Target: within 1.5x.
// - Opening a 3-minute MP3 as a sound's buffer (decoded whole to 16-bit
//   samples, which the mix then plays as they are), against FFmpeg's plain
//   decode-and-resample loop of the same file. Target: within 1.2x.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}
#include "bench/Interleaved.h"
#include "platform/audio/AudioDevice.h"
#include "render/media/SoundBuffer.h"
#include "tests/platform/AudioFixtures.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kBuffers = 32;
constexpr size_t kSeconds = 10;
constexpr size_t kOutFrames = kSeconds * CZAudioMixer::kRate;
constexpr size_t kBlock = 1024;

// Buffers of 0.5 to 1.5 s of 16-bit stereo noise.
const std::vector<std::vector<int16_t>>& Sources() {
    static const std::vector<std::vector<int16_t>> sources = [] {
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> sample(-20000, 20000);
        std::vector<std::vector<int16_t>> out(kBuffers);
        for (int b = 0; b < kBuffers; ++b) {
            out[b].resize((22050 + b * 1378) * 2);
            for (auto& s : out[b]) s = static_cast<int16_t>(sample(rng));
        }
        return out;
    }();
    return sources;
}

float GainOf(int b) {
    return static_cast<float>(std::pow(10.0, -(b * 60) / 2000.0));
}

// The same samples as floats, summed with their gains, wrapping at the end.
struct ZPlainMix {
    ZPlainMix() {
        for (const auto& s : Sources()) {
            std::vector<float> f(s.size());
            for (size_t i = 0; i < s.size(); ++i) f[i] = s[i] / 32768.0f;
            data.push_back(std::move(f));
        }
    }
    void TenSeconds() {
        std::vector<size_t> pos(kBuffers, 0);
        for (size_t done = 0; done < kOutFrames; done += kBlock) {
            std::fill(out.begin(), out.end(), 0.0f);
            for (int b = 0; b < kBuffers; ++b) {
                const float g = GainOf(b);
                const float* in = data[b].data();
                const size_t n = data[b].size() / 2;
                // In runs up to the buffer's end, so that each run is one
                // straight loop the compiler vectorises.
                size_t p = pos[b];
                for (size_t i = 0; i < kBlock;) {
                    const size_t run = std::min(kBlock - i, n - p);
                    float* dst = out.data() + i * 2;
                    const float* src = in + p * 2;
                    for (size_t k = 0; k < run * 2; ++k) dst[k] += src[k] * g;
                    i += run;
                    p += run;
                    if (p == n) p = 0;
                }
                pos[b] = p;
            }
            benchmark::DoNotOptimize(out.data());
        }
    }
    std::vector<std::vector<float>> data;
    std::vector<float> out = std::vector<float>(kBlock * 2);
};

// Each round mixes 10 s through the mixer, then through the plain loop; the
// mix runs on the calling thread, so both are timed by its processor time.
void Mixer32BuffersFor10Seconds(benchmark::State& state) {
    auto mixer = std::make_shared<CZAudioMixer>();
    std::vector<std::unique_ptr<IZAudioBuffer>> buffers;
    for (int b = 0; b < kBuffers; ++b) {
        const auto& s = Sources()[b];
        buffers.push_back(
            CZAudioMixer::CreateBuffer(mixer, audiotest::Pcm(2, 44100, 16), audiotest::Bytes(s)));
        buffers.back()->SetVolume(-b * 60);
    }
    ZPlainMix plain;
    std::vector<float> out(kBlock * 2);
    zbench::ZRounds rounds;
    for (auto _ : state) {
        const double ours = zbench::ThreadSecondsOf([&] {
            for (auto& b : buffers) {
                b->SetCurrentPosition(0);
                b->Play(true);
            }
            for (size_t done = 0; done < kOutFrames; done += kBlock) {
                mixer->Mix(out.data(), kBlock);
                benchmark::DoNotOptimize(out.data());
            }
        });
        const double theirs = zbench::ThreadSecondsOf([&] { plain.TenSeconds(); });
        state.SetIterationTime(ours);
        rounds.Add(ours, theirs);
    }
    zbench::ReportRatio(state, rounds, 1.5, "a plain loop summing the same gained samples, same rounds");
}
BENCHMARK(Mixer32BuffersFor10Seconds)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

// ---- MP3 ----------------------------------------------------------------------------

const std::vector<uint8_t>& Mp3() {
    static const std::vector<uint8_t> mp3 = [] {
        // Three minutes of a stereo chord with a little noise.
        const size_t frames = 180 * 44100;
        std::vector<int16_t> pcm(frames * 2);
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> noise(-0.02, 0.02);
        for (size_t i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c)
                pcm[i * 2 + c] =
                    static_cast<int16_t>(9000 * (std::sin(2 * M_PI * 220 * (c + 1) * i / 44100.0) +
                                                 std::sin(2 * M_PI * 277 * i / 44100.0)) +
                                         32767 * noise(rng));
        return audiotest::EncodeMp3(pcm, 2, 44100);
    }();
    return mp3;
}

const std::string& Mp3Path() {
    static const std::string path = [] {
        std::string p = "/tmp/varnel_bench_sound_mix.mp3";
        FILE* f = std::fopen(p.c_str(), "wb");
        if (f) {
            std::fwrite(Mp3().data(), 1, Mp3().size(), f);
            std::fclose(f);
        }
        return p;
    }();
    return path;
}

// FFmpeg's plain decode-and-resample loop of the file; false when it cannot
// be opened.
bool FFmpegDecodeAndResample() {
    const std::string& path = Mp3Path();
    {
        std::vector<int16_t> out;
        AVFormatContext* fmt = nullptr;
        if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return false;
        avformat_find_stream_info(fmt, nullptr);
        const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (index < 0) {
            avformat_close_input(&fmt);
            return false;
        }
        const AVCodec* codec = avcodec_find_decoder(fmt->streams[index]->codecpar->codec_id);
        AVCodecContext* c = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(c, fmt->streams[index]->codecpar);
        avcodec_open2(c, codec, nullptr);
        // Room for the length the file states, as a careful loop would make.
        if (fmt->duration > 0)
            out.reserve(static_cast<size_t>(fmt->duration * 1.02 / AV_TIME_BASE * c->sample_rate + 4410) *
                        c->ch_layout.nb_channels);
        AVPacket* p = av_packet_alloc();
        AVFrame* f = av_frame_alloc();
        SwrContext* swr = nullptr;
        auto take = [&] {
            while (avcodec_receive_frame(c, f) == 0) {
                if (!swr) {
                    swr_alloc_set_opts2(&swr, &f->ch_layout, AV_SAMPLE_FMT_S16, f->sample_rate, &f->ch_layout,
                                        static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
                    swr_init(swr);
                }
                const size_t at = out.size();
                out.resize(at + static_cast<size_t>(f->nb_samples + 64) * 2);
                auto* dst = reinterpret_cast<uint8_t*>(out.data() + at);
                const int n = swr_convert(swr, &dst, f->nb_samples + 64,
                                          const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
                out.resize(at + static_cast<size_t>(n) * 2);
                av_frame_unref(f);
            }
        };
        while (av_read_frame(fmt, p) >= 0) {
            if (p->stream_index == index && avcodec_send_packet(c, p) >= 0) take();
            av_packet_unref(p);
        }
        avcodec_send_packet(c, nullptr);
        take();
        benchmark::DoNotOptimize(out.data());
        swr_free(&swr);
        av_frame_free(&f);
        av_packet_free(&p);
        avcodec_free_context(&c);
        avformat_close_input(&fmt);
    }
    return true;
}

// Each round opens the MP3 as a sound's buffer, then runs FFmpeg's loop over
// the same file; both are timed by the wall clock (the open joins the
// output's mix).
void OpenThreeMinuteMp3(benchmark::State& state) {
    const std::vector<uint8_t>& mp3 = Mp3();
    Mp3Path();
    // A real output (a file that keeps nothing): the buffer joins the mix
    // as it would for the sound card.
    ZSetAudioOutputFile("/dev/null");
    zbench::ZRounds rounds;
    for (auto _ : state) {
        int32_t result = 0;
        const double ours = zbench::Seconds([&] {
            CZSoundBuffer_QT buffer;
            result = buffer.Open(static_cast<int32_t>(mp3.size()), mp3.data(), CZSoundBuffer_QT::kKindMp3);
            benchmark::DoNotOptimize(buffer.GetData());
        });
        bool decoded = false;
        const double theirs = zbench::Seconds([&] { decoded = FFmpegDecodeAndResample(); });
        if (result != 7 || !decoded) {
            state.SkipWithError("the MP3 did not open on both sides");
            break;
        }
        state.SetIterationTime(ours);
        rounds.Add(ours, theirs);
    }
    ZSetAudioOutputFile(nullptr);
    if (state.error_occurred()) return;
    zbench::ReportRatio(state, rounds, 1.2,
                        "FFmpeg's plain decode-and-resample loop of the file, same rounds");
}
BENCHMARK(OpenThreeMinuteMp3)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace
