// Movie buffers against FFmpeg's own plain loops over the same files, in the
// same run:
// - Figure_MoviePlayback: one UpdatePlayback per 40 ms of a playing,
//   looping 640 x 480 MPEG-4 movie (25 frames a second, so one new frame
//   each), against Yardstick_MovieDecodeScale, which decodes the next frame
//   and scales it to the same 512 x 512 picture. Target: at most 1.2 times.
// - Figure_GifBuild: a 200-frame 320 x 240 GIF (FFmpeg's encoder) opened
//   into composed, stretched frames, against Yardstick_GifDecodeScale,
//   FFmpeg's GIF demuxer and decoder over every frame, each scaled to the
//   same 512 x 256 picture. Target: at most 2 times.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "foundation/streams/FilePath.h"
#include "platform/TimeSource.h"
#include "render/media/MovieBuffer.h"
#include "render/media/MovieBuffer_GIF.h"
#include "tests/render/media/MovieTestSupport.h"

namespace {

// Times two movie buffers beside FFmpeg loops that do the same decoding and scaling. The input
// files are encoded once, on the first call to TheFiles(), and removed when its static object is
// destroyed at exit. Each benchmark asks for its path before its timing loop, so encoding is not
// measured. The playback pair keeps one file open and handles a frame per iteration, while the GIF
// pair opens and decodes the whole file in each.
struct Files {
    std::string mpeg4;
    std::string gif;
    Files() {
        movietest::MovieSpec movie{"mov", ".mov", AV_CODEC_ID_MPEG4, AV_PIX_FMT_YUV420P};
        movie.width = 640;
        movie.height = 480;
        movie.frames = 125;
        mpeg4 = movietest::EncodeMovie(movie);
        movietest::MovieSpec anim{"gif", ".gif", AV_CODEC_ID_GIF, AV_PIX_FMT_RGB8};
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

void Yardstick_MovieDecodeScale(benchmark::State& state) {
    const std::string& path = TheFiles().mpeg4;
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, path.c_str(), nullptr, nullptr) < 0) {
        state.SkipWithError("no movie");
        return;
    }
    avformat_find_stream_info(in, nullptr);
    const int vs = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec = avcodec_find_decoder(in->streams[vs]->codecpar->codec_id);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, in->streams[vs]->codecpar);
    // Must be set before avcodec_open2, which sets up the threads. hardware_concurrency may answer
    // 0, which the clamp turns into 1; 16 processors give 4.
    dec->thread_count = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 4);
    avcodec_open2(dec, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* f = av_frame_alloc();
    SwsContext* sws = nullptr;
    std::vector<uint8_t> out(size_t{512} * 512 * 3);
    // Leaves the next video frame in f. It asks the decoder first and feeds it a packet only when
    // no frame is ready, since one packet does not always give one frame.
    const auto next = [&] {
        while (true) {
            if (avcodec_receive_frame(dec, f) == 0) return true;
            if (av_read_frame(in, pkt) < 0) {  // the end: start over
                // The flush is needed because the packets after the seek do not continue from
                // those before it.
                av_seek_frame(in, vs, 0, AVSEEK_FLAG_BACKWARD);
                avcodec_flush_buffers(dec);
                continue;
            }
            if (pkt->stream_index == vs) avcodec_send_packet(dec, pkt);
            av_packet_unref(pkt);
        }
    };
    for (auto _ : state) {
        next();
        sws = sws_getCachedContext(sws, f->width, f->height, static_cast<AVPixelFormat>(f->format), 512, 512,
                                   AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
        // Starts at the last row and steps backwards, so the picture is stored bottom row first:
        // output row 0 begins at byte 511 x 1536 = 784,896 and row 511 at byte 0.
        uint8_t* dst[4] = {out.data() + size_t{511} * 512 * 3, nullptr, nullptr, nullptr};
        const int stride[4] = {-512 * 3, 0, 0, 0};
        sws_scale(sws, f->data, f->linesize, 0, f->height, dst, stride);
        benchmark::DoNotOptimize(out.data());
    }
    sws_freeContext(sws);
    av_frame_free(&f);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&in);
}

void Figure_MoviePlayback(benchmark::State& state) {
    CZManualClock clock;
    // Playback time moves only when the loop advances this clock. The clock is a local, so both
    // ways out of the function set the source back to null.
    ZSetTimeSource(&clock);
    CZMovieBuffer buffer;
    CZFilePath path;
    path.Set(TheFiles().mpeg4.c_str());
    if (buffer.OpenFromPath(path) != 7) {
        state.SkipWithError("no movie");
        ZSetTimeSource(nullptr);
        return;
    }
    // 125 frames of 40 ms last 5 seconds; without looping, iterations past that would time a
    // finished movie.
    buffer.SetLooping(true);
    buffer.Play();
    for (auto _ : state) {
        clock.Advance(40);
        buffer.UpdatePlayback();
        benchmark::DoNotOptimize(buffer.GetFrameBits());
    }
    buffer.Close();
    ZSetTimeSource(nullptr);
    state.counters["yardstick"] = 0;
    state.counters["limit"] = 1.2;
}

void Yardstick_GifDecodeScale(benchmark::State& state) {
    const std::string& path = TheFiles().gif;
    std::vector<uint8_t> out(size_t{512} * 256 * 3);
    for (auto _ : state) {
        // Opened anew in each iteration, as the GIF figure also starts from the path. Naming the
        // demuxer skips the probing for a format.
        AVFormatContext* in = nullptr;
        if (avformat_open_input(&in, path.c_str(), av_find_input_format("gif"), nullptr) < 0) {
            state.SkipWithError("no gif");
            return;
        }
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_GIF);
        AVCodecContext* dec = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(dec, in->streams[0]->codecpar);
        avcodec_open2(dec, codec, nullptr);
        AVPacket* pkt = av_packet_alloc();
        AVFrame* f = av_frame_alloc();
        SwsContext* sws = nullptr;
        const auto take = [&] {
            while (avcodec_receive_frame(dec, f) == 0) {
                sws = sws_getCachedContext(sws, f->width, f->height, static_cast<AVPixelFormat>(f->format), 512, 256,
                                           AV_PIX_FMT_BGR24, SWS_POINT, nullptr, nullptr, nullptr);
                uint8_t* dst[4] = {out.data() + size_t{255} * 512 * 3, nullptr, nullptr, nullptr};
                const int stride[4] = {-512 * 3, 0, 0, 0};
                sws_scale(sws, f->data, f->linesize, 0, f->height, dst, stride);
                benchmark::DoNotOptimize(out.data());
            }
        };
        while (av_read_frame(in, pkt) >= 0) {
            avcodec_send_packet(dec, pkt);
            take();
            av_packet_unref(pkt);
        }
        // A null packet marks the end of the input, so the decoder hands over any frames it still
        // holds.
        avcodec_send_packet(dec, nullptr);
        take();
        sws_freeContext(sws);
        av_frame_free(&f);
        av_packet_free(&pkt);
        avcodec_free_context(&dec);
        avformat_close_input(&in);
    }
}

void Figure_GifBuild(benchmark::State& state) {
    CZFilePath path;
    path.Set(TheFiles().gif.c_str());
    for (auto _ : state) {
        // Built inside the loop, so opening, composing and destroying are all measured. The count
        // check makes a partly read file fail instead of passing as a fast run.
        CZMovieBuffer_GIF buffer;
        if (buffer.OpenFromPath(path) != 7 || buffer.GetFrameCount() != 200) {
            state.SkipWithError("no gif");
            return;
        }
        benchmark::DoNotOptimize(buffer.GetFrameBits());
    }
    state.counters["yardstick"] = 2;
    state.counters["limit"] = 2.0;
}

}  // namespace

// Keep this order: the figures' yardstick counters, 0 and 2, are positions in it.
BENCHMARK(Yardstick_MovieDecodeScale)->Unit(benchmark::kMicrosecond);
BENCHMARK(Figure_MoviePlayback)->Unit(benchmark::kMicrosecond);
BENCHMARK(Yardstick_GifDecodeScale)->Unit(benchmark::kMillisecond);
BENCHMARK(Figure_GifBuild)->Unit(benchmark::kMillisecond);
