// Movie buffers against FFmpeg's own plain loops over the same files. Each
// figure times its yardstick in the same iterations and reports the median
// of the iterations' ratios (the counter "ratio"): the machine's decoder
// threads share their cores with other work, and runs seconds apart differ
// by more than the targets allow.
// - Figure_MoviePlayback: 25 UpdatePlayback calls, one per 40 ms, of a
//   playing, looping 640 x 480 MPEG-4 movie (25 frames a second, so one new
//   frame each), against the plain loop decoding the next 25 frames and
//   scaling each to the same 512 x 512 picture. Target: at most 1.2 times.
// - Figure_GifBuild: a 200-frame 320 x 240 GIF (FFmpeg's encoder) opened
//   into composed, stretched frames, against FFmpeg's GIF demuxer and
//   decoder over every frame, each scaled to the same 512 x 256 picture and
//   kept, as the buffer keeps its frames (in one fresh block per build from
//   the same allocator the buffer takes its block from). Target: at most 2
//   times.
// Yardstick_* time the plain loops on their own, for reference.
#include "foundation/memory/BulkAllocator.h"
#include "foundation/streams/FilePath.h"
#include "platform/system/TimeSource.h"
#include "render/media/MovieBuffer.h"
#include "render/media/MovieBuffer_GIF.h"
#include "tests/render/media/MovieTestSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Files {
    std::string mpeg4;
    std::string gif;
    Files() {
        movietest::MovieRecipe movie{"mov", ".mov", AV_CODEC_ID_MPEG4, AV_PIX_FMT_YUV420P};
        movie.width = 640;
        movie.height = 480;
        movie.frames = 125;
        mpeg4 = movietest::EncodeMovie(movie);
        movietest::MovieRecipe anim{"gif", ".gif", AV_CODEC_ID_GIF, AV_PIX_FMT_RGB8};
        anim.frames = 200;
        gif = movietest::EncodeMovie(anim);
    }
    ~Files() {
        std::remove(mpeg4.c_str());
        std::remove(gif.c_str());
    }
};

const Files& TheFiles() {
    static const Files files;
    return files;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// FFmpeg's plain loop: the next frame of the movie (starting over at the
// end), scaled to 512 x 512, BGR, bottom row first.
class PlainMovieLoop {
public:
    bool Open(const std::string& path) {
        if (avformat_open_input(&m_in, path.c_str(), nullptr, nullptr) < 0) return false;
        avformat_find_stream_info(m_in, nullptr);
        m_stream = av_find_best_stream(m_in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const AVCodec* codec = avcodec_find_decoder(m_in->streams[m_stream]->codecpar->codec_id);
        m_dec = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(m_dec, m_in->streams[m_stream]->codecpar);
        m_dec->thread_count = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 4);
        return avcodec_open2(m_dec, codec, nullptr) >= 0;
    }
    ~PlainMovieLoop() {
        sws_freeContext(m_sws);
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        avcodec_free_context(&m_dec);
        avformat_close_input(&m_in);
    }
    void Next() {
        while (avcodec_receive_frame(m_dec, m_frame) != 0) {
            if (av_read_frame(m_in, m_packet) < 0) {
                av_seek_frame(m_in, m_stream, 0, AVSEEK_FLAG_BACKWARD);
                avcodec_flush_buffers(m_dec);
                continue;
            }
            if (m_packet->stream_index == m_stream) avcodec_send_packet(m_dec, m_packet);
            av_packet_unref(m_packet);
        }
        movietest::ScaleBottomUp(m_sws, m_frame, 512, 512, SWS_BILINEAR, m_out.data());
        benchmark::DoNotOptimize(m_out.data());
    }

private:
    AVFormatContext* m_in = nullptr;
    int m_stream = -1;
    AVCodecContext* m_dec = nullptr;
    AVPacket* m_packet = av_packet_alloc();
    AVFrame* m_frame = av_frame_alloc();
    SwsContext* m_sws = nullptr;
    std::vector<uint8_t> m_out = std::vector<uint8_t>(size_t{512} * 512 * 3);
};

constexpr int kFramesPerIteration = 25;

void Yardstick_MovieDecodeScale(benchmark::State& state) {
    PlainMovieLoop plain;
    if (!plain.Open(TheFiles().mpeg4)) {
        state.SkipWithError("no movie");
        return;
    }
    for (auto _ : state)
        for (int i = 0; i < kFramesPerIteration; ++i) plain.Next();
}

void Figure_MoviePlayback(benchmark::State& state) {
    PlainMovieLoop plain;
    CZManualClock clock;
    ZSetTimeSource(&clock);
    CZMovieBuffer buffer;
    CZFilePath path;
    path.Set(TheFiles().mpeg4.c_str());
    if (!plain.Open(TheFiles().mpeg4) || buffer.OpenFromPath(path) != 7) {
        state.SkipWithError("no movie");
        ZSetTimeSource(nullptr);
        return;
    }
    buffer.SetLooping(true);
    buffer.Play();
    std::vector<double> ratios;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kFramesPerIteration; ++i) {
            clock.Advance(40);
            buffer.UpdatePlayback();
            benchmark::DoNotOptimize(buffer.GetFrameBits());
        }
        const auto t1 = Clock::now();
        for (int i = 0; i < kFramesPerIteration; ++i) plain.Next();
        const auto t2 = Clock::now();
        ratios.push_back(Seconds(t0, t1) / Seconds(t1, t2));
    }
    buffer.Close();
    ZSetTimeSource(nullptr);
    state.counters["ratio"] = Median(ratios);
    state.counters["limit"] = 1.2;
    state.SetLabel("Yardstick_MovieDecodeScale, in the same iterations");
}

// FFmpeg's GIF decoder over every frame, each scaled and kept.
bool PlainGifBuild(const std::string& path) {
    constexpr size_t kFrameBytes = size_t{512} * 256 * 3;
    constexpr size_t kBytes = kFrameBytes * 200;
    std::unique_ptr<uint8_t[], ZBulkBlockFree> kept(static_cast<uint8_t*>(zbulk::Allocate(kBytes)),
                                                    ZBulkBlockFree{kBytes});
    size_t count = 0;
    SwsContext* sws = nullptr;
    movietest::ForEachDecodedFrame(path, AVMEDIA_TYPE_VIDEO, "gif", [&](AVFrame* f, double) {
        movietest::ScaleBottomUp(sws, f, 512, 256, SWS_POINT, kept.get() + kFrameBytes * count++);
        return count < 200;
    });
    sws_freeContext(sws);
    benchmark::DoNotOptimize(kept.get());
    return count == 200;
}

bool GifBuild(const CZFilePath& path) {
    CZMovieBuffer_GIF buffer;
    const bool built = buffer.OpenFromPath(path) == 7 && buffer.GetFrameCount() == 200;
    benchmark::DoNotOptimize(buffer.GetFrameBits());
    return built;
}

void Yardstick_GifDecodeScale(benchmark::State& state) {
    for (auto _ : state)
        if (!PlainGifBuild(TheFiles().gif)) {
            state.SkipWithError("no gif");
            return;
        }
}

void Figure_GifBuild(benchmark::State& state) {
    CZFilePath path;
    path.Set(TheFiles().gif.c_str());
    std::vector<double> ratios;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const bool ours = GifBuild(path);
        const auto t1 = Clock::now();
        const bool plain = PlainGifBuild(TheFiles().gif);
        const auto t2 = Clock::now();
        if (!ours || !plain) {
            state.SkipWithError("no gif");
            return;
        }
        ratios.push_back(Seconds(t0, t1) / Seconds(t1, t2));
    }
    state.counters["ratio"] = Median(ratios);
    state.counters["limit"] = 2.0;
    state.SetLabel("Yardstick_GifDecodeScale, in the same iterations");
}

}  // namespace

BENCHMARK(Yardstick_MovieDecodeScale)->Unit(benchmark::kMillisecond);
BENCHMARK(Figure_MoviePlayback)->Unit(benchmark::kMillisecond);
BENCHMARK(Yardstick_GifDecodeScale)->Unit(benchmark::kMillisecond);
BENCHMARK(Figure_GifBuild)->Unit(benchmark::kMillisecond);
