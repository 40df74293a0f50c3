/*
 * Builds sound data in memory for code that needs known input. Sine makes interleaved samples,
 * which go on either as raw bytes through Bytes, with Pcm describing their format, or through
 * EncodeMp3 as a compressed file. The functions share no state, so the caller must pass the same
 * channel count and rate at each stage.
 */
#pragma once
// Sound material made in code, without any test framework (the benchmarks
// use it too): PCM formats, sines, and MP3 files made by FFmpeg's
// libmp3lame encoder.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include "platform/audio/AudioDevice.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

namespace audiotest {

inline ZWaveFormat Pcm(uint16_t channels, uint32_t rate, uint16_t bits) {
    ZWaveFormat f;
    f.channels = channels;
    f.samplesPerSecond = rate;
    f.bitsPerSample = bits;
    // Two channels of 16 bits give 4 bytes per frame, and at 44100 Hz that makes 176400 bytes per
    // second.
    f.blockAlign = static_cast<uint16_t>(channels * bits / 8);
    f.averageBytesPerSecond = rate * f.blockAlign;
    return f;
}

// Interleaved 16-bit samples of a sine per channel.
inline std::vector<int16_t> Sine(size_t frames, int channels, double rate, double hz, double amplitude) {
    // Channel c sounds at (c + 1) times hz, so the channels can be told apart. The amplitude must
    // stay within 0 to 1 to fit 16 bits.
    std::vector<int16_t> out(frames * channels);
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out[i * channels + c] = static_cast<int16_t>(
                std::lround(amplitude * 32767 * std::sin(2 * M_PI * hz * (c + 1) * i / rate)));
    return out;
}

inline std::span<const uint8_t> Bytes(const std::vector<int16_t>& s) {
    // This is a view and not a copy, so the vector must outlive it.
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size() * 2};
}

// An MP3 file (MPEG audio frames one after another) of the samples,
// encoded by libmp3lame through FFmpeg at 128 kbit/s.
inline std::vector<uint8_t> EncodeMp3(const std::vector<int16_t>& interleaved, int channels, int rate) {
    std::vector<uint8_t> file;
    const AVCodec* codec = avcodec_find_encoder_by_name("libmp3lame");
    // A missing encoder, or one that will not open, gives an empty result.
    if (!codec) return file;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->sample_fmt = AV_SAMPLE_FMT_S16P;
    c->sample_rate = rate;
    c->bit_rate = 128000;
    av_channel_layout_default(&c->ch_layout, channels);
    if (avcodec_open2(c, codec, nullptr) < 0) {
        avcodec_free_context(&c);
        return file;
    }
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    const size_t frames = interleaved.size() / channels;
    auto drain = [&] {
        while (avcodec_receive_packet(c, packet) == 0) {
            file.insert(file.end(), packet->data, packet->data + packet->size);
            av_packet_unref(packet);
        }
    };
    // frame_size is set by avcodec_open2. The last block may be shorter.
    for (size_t at = 0; at < frames; at += c->frame_size) {
        const int n = static_cast<int>(std::min<size_t>(c->frame_size, frames - at));
        frame->nb_samples = n;
        frame->format = c->sample_fmt;
        frame->sample_rate = rate;
        av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
        av_frame_get_buffer(frame, 0);
        for (int ch = 0; ch < channels; ++ch) {
            auto* dst = reinterpret_cast<int16_t*>(frame->data[ch]);
            // The encoder wants one plane per channel, so the samples are separated here.
            for (int i = 0; i < n; ++i) dst[i] = interleaved[(at + i) * channels + ch];
        }
        avcodec_send_frame(c, frame);
        av_frame_unref(frame);
        drain();
    }
    // A null frame ends the input and releases the packets that the encoder still holds back.
    avcodec_send_frame(c, nullptr);
    drain();
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&c);
    return file;
}

}  // namespace audiotest
