#pragma once
// Movies made at test time by FFmpeg's own encoders and muxers, and the
// plain FFmpeg decode loop the movie buffers (and their benchmarks) are
// checked against: every frame of a stream decoded in order; video frames
// scaled to the frame size, bottom row first; the first sound track decoded
// whole to 16-bit samples.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace movietest {

struct MovieRecipe {
    const char* muxer;
    const char* extension;
    AVCodecID video;
    AVPixelFormat pixelFormat;
    AVCodecID audio = AV_CODEC_ID_NONE;
    AVSampleFormat sampleFormat = AV_SAMPLE_FMT_S16;
    int width = 320;
    int height = 240;
    int fps = 25;
    int frames = 50;
    int sampleRate = 44100;
    const char* movflags = nullptr;  // "+faststart" puts the header first
};

// The colour of a frame pixel: top left red, top right green, bottom left
// blue, bottom right a grey that changes with the frame (so frames differ),
// and a bar that moves across the top half.
inline void QuadrantColour(int x, int y, int w, int h, int frame, uint8_t rgb[3]) {
    const bool right = x >= w / 2;
    const bool bottom = y >= h / 2;
    if (!bottom && !right) {
        rgb[0] = 255, rgb[1] = 0, rgb[2] = 0;
    } else if (!bottom) {
        rgb[0] = 0, rgb[1] = 255, rgb[2] = 0;
    } else if (!right) {
        rgb[0] = 0, rgb[1] = 0, rgb[2] = 255;
    } else {
        const uint8_t g = static_cast<uint8_t>(32 + (frame * 37) % 192);
        rgb[0] = rgb[1] = rgb[2] = g;
    }
    const int bar = (frame * 8) % w;
    if (!bottom && x >= bar && x < bar + 8) rgb[0] = rgb[1] = rgb[2] = 255;
}

// A signal that differs at every instant: two sines, left and right apart.
inline int16_t ToneSample(int64_t n, int channel, int rate) {
    const double t = static_cast<double>(n) / rate;
    const double f = channel == 0 ? 440.0 : 660.0;
    return static_cast<int16_t>(9000 * std::sin(2 * M_PI * f * t) +
                                5000 * std::sin(2 * M_PI * 97.0 * t * (1 + t)));
}

inline std::string TempPath(const char* extension) {
    char name[] = "/tmp/varnel-movie-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    std::remove(name);
    return std::string(name) + extension;
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fseek(f, 0, SEEK_END);
        bytes.resize(static_cast<size_t>(std::ftell(f)));
        std::fseek(f, 0, SEEK_SET);
        if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
        std::fclose(f);
    }
    return bytes;
}

// Encodes the movie into a new temporary file; "" when FFmpeg lacks an
// encoder or muxer.
inline std::string EncodeMovie(const MovieRecipe& recipe) {
    av_log_set_level(AV_LOG_ERROR);
    const std::string path = TempPath(recipe.extension);
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, recipe.muxer, path.c_str()) < 0) return "";
    const AVCodec* vcodec = avcodec_find_encoder(recipe.video);
    if (!vcodec) return "";
    AVStream* vs = avformat_new_stream(out, nullptr);
    AVCodecContext* venc = avcodec_alloc_context3(vcodec);
    venc->width = recipe.width;
    venc->height = recipe.height;
    venc->pix_fmt = recipe.pixelFormat;
    venc->time_base = {1, recipe.fps};
    venc->framerate = {recipe.fps, 1};
    venc->gop_size = 10;
    venc->max_b_frames = recipe.video == AV_CODEC_ID_H264 ? 2 : 0;
    venc->bit_rate = 2'000'000;
    if (recipe.video == AV_CODEC_ID_MJPEG) venc->color_range = AVCOL_RANGE_JPEG;
    if (out->oformat->flags & AVFMT_GLOBALHEADER) venc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* vopts = nullptr;
    if (recipe.video == AV_CODEC_ID_H264) av_dict_set(&vopts, "preset", "ultrafast", 0);
    if (avcodec_open2(venc, vcodec, &vopts) < 0) return "";
    av_dict_free(&vopts);
    avcodec_parameters_from_context(vs->codecpar, venc);
    vs->time_base = venc->time_base;

    AVCodecContext* aenc = nullptr;
    AVStream* as = nullptr;
    if (recipe.audio != AV_CODEC_ID_NONE) {
        const AVCodec* acodec = avcodec_find_encoder(recipe.audio);
        if (!acodec) return "";
        as = avformat_new_stream(out, nullptr);
        aenc = avcodec_alloc_context3(acodec);
        aenc->sample_rate = recipe.sampleRate;
        aenc->sample_fmt = recipe.sampleFormat;
        av_channel_layout_default(&aenc->ch_layout, 2);
        aenc->bit_rate = 192000;
        aenc->time_base = {1, recipe.sampleRate};
        if (out->oformat->flags & AVFMT_GLOBALHEADER) aenc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // Without noise substitution: the decoder fills such bands from a
        // random generator that runs on from wherever decoding started, so
        // a decode after a jump could not equal the continuous one.
        AVDictionary* aopts = nullptr;
        if (recipe.audio == AV_CODEC_ID_AAC) av_dict_set(&aopts, "aac_pns", "0", 0);
        const int opened = avcodec_open2(aenc, acodec, &aopts);
        av_dict_free(&aopts);
        if (opened < 0) return "";
        avcodec_parameters_from_context(as->codecpar, aenc);
        as->time_base = aenc->time_base;
    }
    if (avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return "";
    AVDictionary* mopts = nullptr;
    if (recipe.movflags) av_dict_set(&mopts, "movflags", recipe.movflags, 0);
    if (avformat_write_header(out, &mopts) < 0) return "";
    av_dict_free(&mopts);

    AVPacket* pkt = av_packet_alloc();
    const auto drain = [&](AVCodecContext* enc, AVStream* st) {
        while (avcodec_receive_packet(enc, pkt) == 0) {
            av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
            pkt->stream_index = st->index;
            av_interleaved_write_frame(out, pkt);
        }
    };
    SwsContext* sws =
        sws_getContext(recipe.width, recipe.height, AV_PIX_FMT_RGB24, recipe.width, recipe.height,
                       recipe.pixelFormat, SWS_BILINEAR, nullptr, nullptr, nullptr);
    std::vector<uint8_t> rgb(static_cast<size_t>(recipe.width) * recipe.height * 3);
    AVFrame* frame = av_frame_alloc();
    frame->format = recipe.pixelFormat;
    frame->width = recipe.width;
    frame->height = recipe.height;
    av_frame_get_buffer(frame, 0);
    AVFrame* sound = nullptr;
    int64_t samplesDone = 0;
    if (aenc) {
        sound = av_frame_alloc();
        sound->format = aenc->sample_fmt;
        av_channel_layout_copy(&sound->ch_layout, &aenc->ch_layout);
        sound->sample_rate = aenc->sample_rate;
        sound->nb_samples = aenc->frame_size > 0 ? aenc->frame_size : 1024;
        av_frame_get_buffer(sound, 0);
    }
    for (int i = 0; i < recipe.frames; ++i) {
        for (int y = 0; y < recipe.height; ++y)
            for (int x = 0; x < recipe.width; ++x)
                QuadrantColour(x, y, recipe.width, recipe.height, i,
                               rgb.data() + (static_cast<size_t>(y) * recipe.width + x) * 3);
        av_frame_make_writable(frame);
        const uint8_t* src[1] = {rgb.data()};
        const int srcStride[1] = {recipe.width * 3};
        sws_scale(sws, src, srcStride, 0, recipe.height, frame->data, frame->linesize);
        frame->pts = i;
        avcodec_send_frame(venc, frame);
        drain(venc, vs);
        // Sound up to the end of this video frame.
        const int64_t until = static_cast<int64_t>(i + 1) * recipe.sampleRate / recipe.fps;
        while (aenc && samplesDone < until) {
            av_frame_make_writable(sound);
            for (int s = 0; s < sound->nb_samples; ++s)
                for (int c = 0; c < 2; ++c) {
                    const int16_t v = ToneSample(samplesDone + s, c, recipe.sampleRate);
                    if (aenc->sample_fmt == AV_SAMPLE_FMT_S16)
                        reinterpret_cast<int16_t*>(sound->data[0])[s * 2 + c] = v;
                    else if (aenc->sample_fmt == AV_SAMPLE_FMT_FLTP)
                        reinterpret_cast<float*>(sound->data[c])[s] = v / 32768.0f;
                }
            sound->pts = samplesDone;
            samplesDone += sound->nb_samples;
            avcodec_send_frame(aenc, sound);
            drain(aenc, as);
        }
    }
    avcodec_send_frame(venc, nullptr);
    drain(venc, vs);
    if (aenc) {
        avcodec_send_frame(aenc, nullptr);
        drain(aenc, as);
    }
    av_write_trailer(out);
    avio_closep(&out->pb);
    av_frame_free(&frame);
    av_frame_free(&sound);
    av_packet_free(&pkt);
    sws_freeContext(sws);
    avcodec_free_context(&venc);
    avcodec_free_context(&aenc);
    avformat_free_context(out);
    return path;
}

struct DecodedFrame {
    double time = 0;
    std::vector<uint8_t> bgr;  // bottom row first
};

// FFmpeg's plain decode loop: every frame of the first stream of a type
// (AVMEDIA_TYPE_*) in a movie file, in order, handed to take(frame, time)
// with its time from the container's start; take answers false to stop. A
// named demuxer is forced and its header alone describes the streams;
// otherwise the file is probed. False when the file, the stream or its
// decoder cannot be opened.
template <typename Take>
bool ForEachDecodedFrame(const std::string& path, AVMediaType type, const char* demuxer, Take&& take) {
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, path.c_str(), demuxer ? av_find_input_format(demuxer) : nullptr, nullptr) <
        0)
        return false;
    if (!demuxer) avformat_find_stream_info(in, nullptr);
    const int index = av_find_best_stream(in, type, -1, -1, nullptr, 0);
    const AVCodec* codec =
        index >= 0 ? avcodec_find_decoder(in->streams[index]->codecpar->codec_id) : nullptr;
    AVCodecContext* dec = codec ? avcodec_alloc_context3(codec) : nullptr;
    bool opened = dec && avcodec_parameters_to_context(dec, in->streams[index]->codecpar) >= 0;
    if (opened) {
        dec->pkt_timebase = in->streams[index]->time_base;
        opened = avcodec_open2(dec, codec, nullptr) >= 0;
    }
    if (!opened) {
        avcodec_free_context(&dec);
        avformat_close_input(&in);
        return false;
    }
    const double start =
        in->start_time != AV_NOPTS_VALUE ? static_cast<double>(in->start_time) / AV_TIME_BASE : 0;
    const double timeBase = av_q2d(in->streams[index]->time_base);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* f = av_frame_alloc();
    bool going = true;
    const auto drain = [&] {
        while (going && avcodec_receive_frame(dec, f) == 0)
            going = take(f, static_cast<double>(f->best_effort_timestamp) * timeBase - start);
    };
    while (going && av_read_frame(in, pkt) >= 0) {
        if (pkt->stream_index == index) {
            avcodec_send_packet(dec, pkt);
            drain();
        }
        av_packet_unref(pkt);
    }
    avcodec_send_packet(dec, nullptr);
    drain();
    av_frame_free(&f);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&in);
    return true;
}

// Scales a decoded picture to width x height into rows of exactly width x 3
// bytes, blue, green, red, bottom row first, with the scaler's flags
// (SWS_BILINEAR smooth, SWS_POINT nearest); sws is the caller's cached
// context.
inline void ScaleBottomUp(SwsContext*& sws, const AVFrame* f, int width, int height, int flags,
                          uint8_t* out) {
    sws = sws_getCachedContext(sws, f->width, f->height, static_cast<AVPixelFormat>(f->format), width, height,
                               AV_PIX_FMT_BGR24, flags, nullptr, nullptr, nullptr);
    uint8_t* dst[4] = {out + static_cast<size_t>(height - 1) * width * 3, nullptr, nullptr, nullptr};
    const int dstStride[4] = {-width * 3, 0, 0, 0};
    sws_scale(sws, f->data, f->linesize, 0, f->height, dst, dstStride);
}

// Every video frame of a movie file in order, scaled to width x height
// (bilinear, BGR, bottom row first); times from the container's start.
inline std::vector<DecodedFrame> DecodeVideo(const std::string& path, int width, int height) {
    std::vector<DecodedFrame> frames;
    SwsContext* sws = nullptr;
    ForEachDecodedFrame(path, AVMEDIA_TYPE_VIDEO, nullptr, [&](AVFrame* f, double time) {
        DecodedFrame d;
        d.time = time;
        d.bgr.resize(static_cast<size_t>(width) * height * 3);
        ScaleBottomUp(sws, f, width, height, SWS_BILINEAR, d.bgr.data());
        frames.push_back(std::move(d));
        return true;
    });
    sws_freeContext(sws);
    return frames;
}

// The frame shown at t: the last whose time is at or before it (the first
// before them all).
inline const DecodedFrame& FrameAt(const std::vector<DecodedFrame>& frames, double t) {
    size_t best = 0;
    for (size_t i = 0; i < frames.size(); ++i)
        if (frames[i].time <= t + 1e-6) best = i;
    return frames[best];
}

// The largest difference of any byte, and the mean.
struct Difference {
    int max = 0;
    double mean = 0;
};
inline Difference Compare(const uint8_t* a, const uint8_t* b, size_t n) {
    Difference d;
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const int e = std::abs(int{a[i]} - int{b[i]});
        d.max = std::max(d.max, e);
        sum += e;
    }
    d.mean = n ? sum / static_cast<double>(n) : 0;
    return d;
}

struct DecodedSound {
    int rate = 0;
    int channels = 0;
    int64_t first = 0;             // sample frame of samples[0] from the container's start
    std::vector<int16_t> samples;  // interleaved
};

// The first sound track decoded in order, as 16-bit samples.
inline DecodedSound DecodeSound(const std::string& path) {
    DecodedSound out;
    SwrContext* swr = nullptr;
    ForEachDecodedFrame(path, AVMEDIA_TYPE_AUDIO, nullptr, [&](AVFrame* f, double time) {
        if (!swr) {
            out.rate = f->sample_rate;
            out.channels = f->ch_layout.nb_channels;
            out.first = std::llround(time * out.rate);
            swr_alloc_set_opts2(&swr, &f->ch_layout, AV_SAMPLE_FMT_S16, f->sample_rate, &f->ch_layout,
                                static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
            swr_init(swr);
        }
        const size_t at = out.samples.size();
        out.samples.resize(at + static_cast<size_t>(f->nb_samples) * out.channels);
        uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(out.samples.data() + at)};
        const int got = swr_convert(swr, dst, f->nb_samples, const_cast<const uint8_t**>(f->extended_data),
                                    f->nb_samples);
        out.samples.resize(at + static_cast<size_t>(std::max(got, 0)) * out.channels);
        return true;
    });
    swr_free(&swr);
    return out;
}

}  // namespace movietest
